#pragma once
// Plain render loops with the arithmetic of the player's render loops and none
// of their bookkeeping: no states, no bound checks, no crossings. Kept in their
// own translation unit so that they are compiled like the module, as functions
// the benchmark calls.
#include <cstdint>

namespace kestrel::bench {

// Copies n frames starting at `frames` to both outputs, each as one block copy:
// the fastest copy there is, so any bookkeeping of the module shows.
void CopyMonoFrames(const float* frames, float* left_out, float* right_out, std::int32_t n);
// Copies n frames of each channel.
void CopyStereoFrames(const float* left_frames, const float* right_frames, float* left_out,
                      float* right_out, std::int32_t n);

// Steps a 32.32 position by `step` (two's complement: a negative step travels
// backward) and interpolates linearly with the top 23 bits of the fraction as
// the weight. Returns the position after n samples.
std::uint64_t StepMonoFrames(const float* frames, std::uint64_t position, std::uint64_t step,
                             float* left_out, float* right_out, std::int32_t n);
std::uint64_t StepStereoFrames(const float* frames, std::int32_t right_offset,
                               std::uint64_t position, std::uint64_t step, float* left_out,
                               float* right_out, std::int32_t n);

// Per-sample rate: the position is an extended-precision frame count relative to
// `frames`, moved by rate_in[i] * step_factor after each sample; floor comes from
// the x87 rounding mode, set toward minus infinity for the loop. Returns the
// position after n samples.
long double ModMonoFrames(const float* frames, long double position, long double step_factor,
                          const float* rate_in, float* left_out, float* right_out,
                          std::int32_t n);
long double ModStereoFrames(const float* frames, std::int32_t right_offset, long double position,
                            long double step_factor, const float* rate_in, float* left_out,
                            float* right_out, std::int32_t n);

}  // namespace kestrel::bench
