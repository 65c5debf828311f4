#pragma once
// The fixed-step renderer's run without index checks, four samples per pass
// with SSE2. Each lane does the scalar loop's operations in the scalar loop's
// order (the 32.32 position in 64-bit integer lanes, the 23-bit weight from
// the fraction's bits, a + (b - a) w in double, rounded once to float), so the
// output has exactly the scalar loop's bits.
#include <emmintrin.h>

#include <cstdint>

#include "sample_player/fixed_point.h"
#include "sample_player/interpolation.h"

namespace kestrel::sample_player {

namespace step_detail {

// Frames i and i + 1 of a channel, as the low two floats.
inline __m128i FramePair(const float* channel, std::int32_t frame) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(channel + frame));
}

struct FourFrames {
  __m128 a;  // frame i of each lane
  __m128 b;  // frame i + 1 of each lane
};

inline FourFrames GatherPairs(const float* channel, std::int32_t i0, std::int32_t i1,
                              std::int32_t i2, std::int32_t i3) {
  const __m128 pairs01 =
      _mm_castsi128_ps(_mm_unpacklo_epi64(FramePair(channel, i0), FramePair(channel, i1)));
  const __m128 pairs23 =
      _mm_castsi128_ps(_mm_unpacklo_epi64(FramePair(channel, i2), FramePair(channel, i3)));
  return {_mm_shuffle_ps(pairs01, pairs23, _MM_SHUFFLE(2, 0, 2, 0)),
          _mm_shuffle_ps(pairs01, pairs23, _MM_SHUFFLE(3, 1, 3, 1))};
}

// a + (b - a) w for the four lanes, each in double and rounded once to float.
inline __m128 InterpolateFour(const FourFrames& frames, __m128d weight_low, __m128d weight_high) {
  const __m128d a_low = _mm_cvtps_pd(frames.a);
  const __m128d b_low = _mm_cvtps_pd(frames.b);
  const __m128d a_high = _mm_cvtps_pd(_mm_movehl_ps(frames.a, frames.a));
  const __m128d b_high = _mm_cvtps_pd(_mm_movehl_ps(frames.b, frames.b));
  const __m128d low = _mm_add_pd(a_low, _mm_mul_pd(_mm_sub_pd(b_low, a_low), weight_low));
  const __m128d high = _mm_add_pd(a_high, _mm_mul_pd(_mm_sub_pd(b_high, a_high), weight_high));
  return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
}

inline std::int32_t Lane(__m128i values, int lane) {
  switch (lane) {
    case 0: return _mm_cvtsi128_si32(values);
    case 1: return _mm_cvtsi128_si32(_mm_shuffle_epi32(values, _MM_SHUFFLE(1, 1, 1, 1)));
    case 2: return _mm_cvtsi128_si32(_mm_shuffle_epi32(values, _MM_SHUFFLE(2, 2, 2, 2)));
    default: return _mm_cvtsi128_si32(_mm_shuffle_epi32(values, _MM_SHUFFLE(3, 3, 3, 3)));
  }
}

// A position in the low lane, built from its 32-bit halves, which move
// straight from integer registers (a 64-bit load would wait for the halves'
// stores).
inline __m128i PositionLane(Position position) {
  return _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(position)),
                            _mm_cvtsi32_si128(static_cast<int>(position >> 32)));
}

inline Position LowLanePosition(__m128i positions) {
  const std::uint32_t low = static_cast<std::uint32_t>(_mm_cvtsi128_si32(positions));
  const std::uint32_t high = static_cast<std::uint32_t>(
      _mm_cvtsi128_si32(_mm_shuffle_epi32(positions, _MM_SHUFFLE(1, 1, 1, 1))));
  return (static_cast<Position>(high) << 32) | low;
}

}  // namespace step_detail

// One sample per position position, position +- step, ...: frames i and i + 1
// of each channel interpolated with the top 23 bits of the fraction. Every
// frame read must lie inside the channel: the caller has checked the run.
// right is only read when kStereo; the mono run writes its output to both.
// Returns the position after the last sample's step.
template <bool kStereo, bool kForward>
__attribute__((always_inline)) inline Position InterpolateUncheckedRun(
    const float* left, const float* right, Position position, std::uint64_t step,
    float* left_out, float* right_out, std::uint32_t sample_frames) {
  using namespace step_detail;
  const std::uint32_t grouped = sample_frames & ~3u;
  if (grouped > 0) {
    const __m128i origin = PositionLane(position);
    const __m128i step_lane =
        kForward ? PositionLane(step) : _mm_sub_epi64(_mm_setzero_si128(), PositionLane(step));
    const __m128i two_steps = _mm_add_epi64(step_lane, step_lane);
    const __m128i two_steps_pair = _mm_unpacklo_epi64(two_steps, two_steps);
    __m128i positions01 = _mm_unpacklo_epi64(origin, _mm_add_epi64(origin, step_lane));
    __m128i positions23 = _mm_add_epi64(positions01, two_steps_pair);
    const __m128i advance = _mm_add_epi64(two_steps_pair, two_steps_pair);
    const __m128i one_bits = _mm_set1_epi32(0x3F800000);
    const __m128 one = _mm_set1_ps(1.0f);
    for (std::uint32_t j = 0; j < grouped; j += 4) {
      const __m128 words01 = _mm_castsi128_ps(positions01);
      const __m128 words23 = _mm_castsi128_ps(positions23);
      const __m128i fractions =
          _mm_castps_si128(_mm_shuffle_ps(words01, words23, _MM_SHUFFLE(2, 0, 2, 0)));
      const __m128i frames =
          _mm_castps_si128(_mm_shuffle_ps(words01, words23, _MM_SHUFFLE(3, 1, 3, 1)));
      const __m128 weight = _mm_sub_ps(
          _mm_castsi128_ps(_mm_or_si128(_mm_srli_epi32(fractions, 9), one_bits)), one);
      const __m128d weight_low = _mm_cvtps_pd(weight);
      const __m128d weight_high = _mm_cvtps_pd(_mm_movehl_ps(weight, weight));
      const std::int32_t i0 = Lane(frames, 0);
      const std::int32_t i1 = Lane(frames, 1);
      const std::int32_t i2 = Lane(frames, 2);
      const std::int32_t i3 = Lane(frames, 3);
      const __m128 left_four =
          InterpolateFour(GatherPairs(left, i0, i1, i2, i3), weight_low, weight_high);
      _mm_storeu_ps(left_out + j, left_four);
      if (kStereo) {
        _mm_storeu_ps(right_out + j, InterpolateFour(GatherPairs(right, i0, i1, i2, i3),
                                                     weight_low, weight_high));
      } else {
        _mm_storeu_ps(right_out + j, left_four);
      }
      positions01 = _mm_add_epi64(positions01, advance);
      positions23 = _mm_add_epi64(positions23, advance);
    }
    position = LowLanePosition(positions01);
  }
  for (std::uint32_t j = grouped; j < sample_frames; ++j) {
    const std::int32_t frame = FramePart(position);
    const double weight = FractionWeight(FractionPart(position));
    const float out = Interpolate(left[frame], left[frame + 1], weight);
    left_out[j] = out;
    right_out[j] = kStereo ? Interpolate(right[frame], right[frame + 1], weight) : out;
    position = kForward ? position + step : position - step;
  }
  return position;
}

}  // namespace kestrel::sample_player
