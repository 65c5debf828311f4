#pragma once
// Interpolation of a run whose frames and weights are already known, one
// frame index and one double weight per sample, four samples per pass with
// SSE2. Each lane does Interpolate's operations in its order (a + (b - a) w
// in double, rounded once to float), so the output has exactly its bits.
#include <emmintrin.h>

#include <cstdint>

#include "sample_player/interpolation.h"
#include "sample_player/step_interpolation_sse2.h"

namespace kestrel::sample_player {

// Sample k reads frames frames[k] and frames[k] + 1 of each channel, which
// must lie inside it, with weight weights[k].
// right is only read when kStereo; the mono run writes its output to both.
template <bool kStereo>
__attribute__((always_inline)) inline void InterpolateIndexedRun(
    const float* left, const float* right, const std::int32_t* frames, const double* weights,
    float* left_out, float* right_out, std::uint32_t sample_frames) {
  using namespace step_detail;
  const std::uint32_t grouped = sample_frames & ~3u;
  for (std::uint32_t k = 0; k < grouped; k += 4) {
    const __m128d weight_low = _mm_loadu_pd(weights + k);
    const __m128d weight_high = _mm_loadu_pd(weights + k + 2);
    const std::int32_t i0 = frames[k];
    const std::int32_t i1 = frames[k + 1];
    const std::int32_t i2 = frames[k + 2];
    const std::int32_t i3 = frames[k + 3];
    const __m128 left_four =
        InterpolateFour(GatherPairs(left, i0, i1, i2, i3), weight_low, weight_high);
    _mm_storeu_ps(left_out + k, left_four);
    if (kStereo) {
      _mm_storeu_ps(right_out + k,
                    InterpolateFour(GatherPairs(right, i0, i1, i2, i3), weight_low, weight_high));
    } else {
      _mm_storeu_ps(right_out + k, left_four);
    }
  }
  for (std::uint32_t k = grouped; k < sample_frames; ++k) {
    const std::int32_t frame = frames[k];
    const float out = Interpolate(left[frame], left[frame + 1], weights[k]);
    left_out[k] = out;
    right_out[k] = kStereo ? Interpolate(right[frame], right[frame + 1], weights[k]) : out;
  }
}

}  // namespace kestrel::sample_player
