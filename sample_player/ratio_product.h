#pragma once
// The playback ratio is a product of the rate, the root pitch and the
// record's rate factor; its sign bit gives the direction of travel, also
// where it is NaN.
#include <cmath>
#include <cstdint>

#include "host_frame/number_conversion.h"
#include "sample_player/fixed_point.h"

namespace kestrel::sample_player {

// rate * factor, except that a NaN rate is the product whatever the factor.
// Where both are NaN the processor keeps one of them by operand order, which
// the compiler is free to choose; this keeps the rate's sign either way.
template <class Real>
inline Real ProductKeepingRateNaN(Real rate, Real factor) {
  return std::isnan(rate) ? rate : rate * factor;
}

// The 32.32 step of a ratio's magnitude: round(|ratio| 2^32), NaN 0, and no
// longer than kBeyondAnySampleFrames, so that a position plus a step never wraps.
inline constexpr double kFracUnitsPerFrame = 4294967296.0;

inline std::uint64_t StepOfRatio(double abs_ratio) {
  constexpr std::uint64_t kLongestStep = static_cast<std::uint64_t>(kBeyondAnySampleFrames) << 32;
  const std::uint64_t step = RoundTo<std::uint64_t>(abs_ratio * kFracUnitsPerFrame);
  return step < kLongestStep ? step : kLongestStep;
}

}  // namespace kestrel::sample_player
