#pragma once
// Plain loops over the 14 envelope curves: output = S + D c(p), p advanced by
// `step` after every sample, intermediate values in double, one loop per shape.
// No segment count-down, no stage decisions, no statuses.
#include <cstdint>

namespace kestrel::bench {

inline constexpr int kCurveShapeCount = 14;
inline constexpr int kStepShape = 13;

// Writes n samples of `shape` from progress `progress` and returns the progress
// after them (unchanged for Step, which writes S).
float RenderCurve(int shape, float start_level, float delta, float progress, float step,
                  float* out, std::int32_t n);

}  // namespace kestrel::bench
