// The per-sample rate renderer ("High" accuracy while the rate streams): the
// rate input is read at every sample, the position is held in extended
// precision relative to the region's low bound, the weight is the full
// fraction, and every sample is tested for a crossing on the sign of its step,
// except where its frame lies in a window inside the region, where none can be.
#include <emmintrin.h>

#include <cmath>
#include <cstdint>

#include "sample_player/extended_precision.h"
#include "sample_player/fixed_point.h"
#include "sample_player/indexed_interpolation_sse2.h"
#include "sample_player/interpolation.h"
#include "sample_player/module.h"
#include "sample_player/playback_skeleton.h"
#include "sample_player/position_chain_x87.h"
#include "sample_player/ratio_product.h"
#include "sample_player/reads_inside_sample.h"

namespace kestrel::sample_player {

namespace {

constexpr long double kTwoPow31 = 2147483648.0L;
constexpr long double kTwoPowMinus31 = 1.0L / 2147483648.0L;

struct ModRegion {
  std::int32_t low_bound;
  std::int32_t high_bound;
  std::uint32_t loop_fraction;
};

struct ModStretch {
  std::uint32_t rendered_frames;
  bool crossed;
  bool forward;          // the crossing step's sign bit was clear
  float crossing_rate;   // the rate input at the crossing sample
  std::int64_t frame;    // integer part of the position after the last step
  std::uint32_t fraction_bits;  // crossing: floor(f 2^31) 2; else round(f 2^31) 2 (carried)
};

// The unchecked window for frames counted from the low bound.
struct RelativeWindow {
  std::uint32_t first_from_low;
  std::uint32_t width_frames;

  RelativeWindow(const UncheckedWindow& window, std::int32_t low)
      : first_from_low(static_cast<std::uint32_t>(window.first_frame) -
                       static_cast<std::uint32_t>(low)),
        width_frames(window.width_frames) {}

  bool Holds(std::int64_t frame, std::int32_t low) const {
    return HoldsFromLow(static_cast<std::int32_t>(static_cast<std::uint32_t>(frame) -
                                                  static_cast<std::uint32_t>(low)));
  }
  bool HoldsFromLow(std::int32_t frame_from_low) const {
    return static_cast<std::uint32_t>(frame_from_low) - first_from_low < width_frames;
  }
  // Whether it holds all of count frames, four at a time with SSE2: the
  // unsigned compare is a signed one with the sign bits flipped.
  bool HoldsAllFromLow(const std::int32_t* frames_from_low, std::uint32_t count) const {
    std::uint32_t k = 0;
    bool beyond_any = width_frames == 0;
    if (count >= 4) {
      const __m128i first = _mm_set1_epi32(static_cast<int>(first_from_low));
      const __m128i flip = _mm_set1_epi32(static_cast<int>(0x80000000u));
      const __m128i last = _mm_set1_epi32(static_cast<int>((width_frames - 1u) ^ 0x80000000u));
      __m128i beyond = _mm_setzero_si128();
      for (; k + 4 <= count; k += 4) {
        const __m128i offsets = _mm_sub_epi32(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(frames_from_low + k)), first);
        beyond = _mm_or_si128(beyond, _mm_cmpgt_epi32(_mm_xor_si128(offsets, flip), last));
      }
      beyond_any = beyond_any || _mm_movemask_epi8(beyond) != 0;
    }
    for (; k < count; ++k) beyond_any = beyond_any || !HoldsFromLow(frames_from_low[k]);
    return !beyond_any;
  }
  // Whether it holds both frame_from_low and the frame below it.
  bool HoldsWithFrameBelow(std::int32_t frame_from_low) const {
    return static_cast<std::uint32_t>(frame_from_low) - first_from_low - 1u < width_frames - 1u &&
           width_frames != 0;
  }
};

struct CrossingTest {
  bool crossed;
  bool forward;
  std::uint32_t fraction_bits;
};

inline std::uint32_t FloorFractionBits(long double fraction) {
  return static_cast<std::uint32_t>(FloorExtended(fraction * kTwoPow31).integer) * 2u;
}

// The test after a sample's step, on the sign bit of that step. The frame is
// the saturated floor plus the low bound, formed in 64 bits, so an infinite
// or huge step crosses on its own sample.
inline CrossingTest TestCrossing(long double step, std::int64_t frame, long double fraction,
                                 const ModRegion& region) {
  if (!std::signbit(step)) {
    if (frame >= region.high_bound) {
      const std::uint32_t fraction_bits = FloorFractionBits(fraction);
      if (frame != region.high_bound || fraction_bits >= region.loop_fraction) {
        return {true, true, fraction_bits};
      }
    }
  } else if (frame < region.low_bound) {
    return {true, false, FloorFractionBits(fraction)};
  }
  return {false, true, 0u};
}

// How many of a chunk's steps it takes until a frame lies outside the window,
// for a chunk where one does: chunk_frames[k] is the frame after step k - 1,
// and where none of them lies outside, the frame after the last step does.
std::uint32_t StepsUntilOutside(const RelativeWindow& window, const std::int32_t* chunk_frames,
                                std::uint32_t chunk) {
  for (std::uint32_t k = 1; k < chunk; ++k) {
    if (!window.HoldsFromLow(chunk_frames[k])) return k;
  }
  return chunk;
}

// The position after the first steps of a chunk, repeated from its start
// with the chain's arithmetic (each step r D, added to the position), so with
// the chain's bits. A position that
// became NaN on the last of them (a NaN step, or infinities of both signs)
// stays where it was before it; every step before that one left the frame
// in the window, so it was a number.
long double RepeatSteps(long double chunk_start, const float* rate_in, std::uint32_t steps,
                        long double step_factor) {
  long double position = chunk_start;
  for (std::uint32_t k = 0; k + 1 < steps; ++k) position += rate_in[k] * step_factor;
  const long double after = position + rate_in[steps - 1] * step_factor;
  return std::isnan(after) ? position : after;
}

struct StartPosition {
  long double position;
  long double fraction;
  std::int64_t frame;
};

// A stored position more than 2^31 frames from the low bound: its floor
// saturates. Kept out of line, away from every call's set-up.
__attribute__((noinline, cold)) StartPosition StartBeyondInt32(std::int32_t play_pos,
                                                                std::int32_t low,
                                                                long double fraction) {
  const long double position =
      static_cast<long double>(static_cast<std::int64_t>(play_pos) - low) + fraction;
  const ExtendedFloor start = FloorExtended(position);
  return {position, start.fraction, static_cast<std::int64_t>(start.integer) + low};
}

// The position a call stores for the next one: the frame, and the fraction
// rounded to 31 bits (times 2), a fraction that rounds up to 1 carried into
// the frame.
struct StoredPosition {
  std::int32_t frame;
  std::uint32_t fraction_bits;
};

inline StoredPosition RoundForStoring(std::int64_t frame, long double fraction) {
  const std::uint32_t half_units = RoundFractionToHalfUnits(fraction);
  if (half_units >= 0x80000000u) return {static_cast<std::int32_t>(frame + 1), 0u};
  return {static_cast<std::int32_t>(frame), half_units * 2u};
}

// Samples whose frame lies in the unchecked window render with plain reads,
// a chunk at a time: first the x87 position chain (position_chain_x87.h),
// which stores each sample's frame and weight, then the interpolation of the
// chunk with SSE2. The chain's floor equals FloorExtended's wherever the
// window holds the frame. It runs to the chunk's end without a test; then the
// chunk's frames are tested together, and a chunk that left the window is cut
// at the first sample outside and its position found again. Any position
// outside the window (huge, infinite, NaN) goes back to FloorExtended and the
// full test. A NaN step leaves the position where it was.
template <bool kStereo>
__attribute__((always_inline)) inline ModStretch RenderModStretch(const SampleFrames& frames,
                                                      const float* rate_in, float* left_out,
                                                      float* right_out,
                                                      std::uint32_t sample_frames,
                                                      const ModRegion& region,
                                                      std::int32_t play_pos,
                                                      std::uint32_t play_frac,
                                                      long double step_factor) {
  const std::int32_t low = region.low_bound;
  const RelativeWindow window{
      MakeUncheckedWindow(region.low_bound, region.high_bound, frames.length_frames), low};
  long double fraction = static_cast<long double>(play_frac >> 1) * kTwoPowMinus31;
  long double position;
  std::int64_t frame;
  std::int32_t start_from_low;
  if (!__builtin_sub_overflow(play_pos, low, &start_from_low)) {
    // An int32 and 31 bits of fraction add exactly: they are the position's
    // floor and fraction.
    position = static_cast<long double>(start_from_low) + fraction;
    frame = play_pos;
  } else {
    const StartPosition start = StartBeyondInt32(play_pos, low, fraction);
    position = start.position;
    fraction = start.fraction;
    frame = start.frame;
  }
  ChainChunk chunk_out;
  std::uint32_t j = 0;
  while (j < sample_frames) {
    long double step;
    if (window.Holds(frame, low)) {
      // Frames counted from the low bound, where the window test is one
      // compare and the interpolation reads from the low bound's frame on.
      ChainState chain{position, fraction, static_cast<std::int32_t>(frame - low)};
      bool left_window = false;
      do {
        const std::uint32_t remaining = sample_frames - j;
        std::uint32_t chunk = remaining < kChainChunkSamples ? remaining : kChainChunkSamples;
        const float* const chunk_rate = rate_in + j;
        const long double chunk_start = chain.position;
        RunPositionChain<true>(chain, chunk_rate, chunk, step_factor, chunk_out);
        // frames[0] is the frame the chunk started on, inside the window.
        if (!window.HoldsFromLow(chain.frame) ||
            !window.HoldsAllFromLow(chunk_out.frames + 1, chunk - 1)) {
          chunk = StepsUntilOutside(window, chunk_out.frames, chunk);
          chain.position = RepeatSteps(chunk_start, chunk_rate, chunk, step_factor);
          left_window = true;
        }
        InterpolateIndexedRun<kStereo>(frames.left + low, frames.right + low, chunk_out.frames,
                                       chunk_out.weights, left_out + j, right_out + j, chunk);
        j += chunk;
      } while (!left_window && j < sample_frames);
      position = chain.position;
      if (!left_window) {
        fraction = chain.fraction;
        frame = static_cast<std::int64_t>(chain.frame) + low;
        break;
      }
      step = rate_in[j - 1] * step_factor;
    } else {
      const double weight = static_cast<double>(fraction);
      const std::int32_t a = frames.Clamp(frame);
      const std::int32_t b = frames.Clamp(frame + 1);
      const float left = Interpolate(frames.left[a], frames.left[b], weight);
      left_out[j] = left;
      right_out[j] = kStereo ? Interpolate(frames.right[a], frames.right[b], weight) : left;
      step = ProductKeepingRateNaN(static_cast<long double>(rate_in[j]), step_factor);
      if (!std::isnan(step)) position += step;
      ++j;
    }
    const ExtendedFloor floor = FloorExtended(position);
    fraction = floor.fraction;
    frame = static_cast<std::int64_t>(floor.integer) + low;
    const CrossingTest test = TestCrossing(step, frame, fraction, region);
    if (test.crossed) return {j, true, test.forward, rate_in[j - 1], frame, test.fraction_bits};
  }
  const StoredPosition end = RoundForStoring(frame, fraction);
  return {sample_frames, false, true, 0.0f, end.frame, end.fraction_bits};
}

// A call of one chunk at most, whose start and every frame after each step
// lie in the unchecked window: the chain, one window test and the
// interpolation, without the general stretch's machinery. False, with
// nothing written, where that does not hold; RenderModStretch then renders
// the call, the same steps with the same bits where the window holds. The
// sample's frames and the outputs come from late, which provides them only
// where they are used, so that they need not be kept through the tests.
template <bool kStereo, class Late>
__attribute__((always_inline)) inline bool RenderChunkInWindow(const Late& late,
                                                               std::int32_t length_frames,
                                                               const float* rate_in,
                                                               std::uint32_t sample_frames,
                                                               std::int32_t low,
                                                               std::int32_t high,
                                                               StoredPosition& stored,
                                                               ModResume& resume,
                                                               long double step_factor) {
  const RelativeWindow window{MakeUncheckedWindow(low, high, length_frames), low};
  std::int32_t start_from_low;
  if (__builtin_sub_overflow(stored.frame, low, &start_from_low) ||
      !window.HoldsFromLow(start_from_low)) {
    return false;
  }
  // The start in units of 2^-31 frame. Where the resumed count is the
  // stored position's, it is loaded from where the last call's rounding put
  // it, so the start need not wait for the stored frame and fraction; both
  // ways give the same value.
  const std::int64_t resumed = resume.half_units_from_low;
  long double start_half_units;
  if (__builtin_expect(low == resume.low_bound &&
                           stored.fraction_bits == static_cast<std::uint32_t>(resumed) << 1 &&
                           start_from_low == static_cast<std::int32_t>(resumed >> 31),
                       1)) {
    start_half_units = LoadInt64Extended(resume.half_units_from_low);
  } else {
    start_half_units = static_cast<long double>(
        (static_cast<std::int64_t>(start_from_low) << 31) + (stored.fraction_bits >> 1));
  }
  // A call of one sample reads at the start and takes the chain's one step
  // outside the chain's loop, in units of 2^-31 frame: scaled by a power of
  // two, every value and every rounding of the step is the chain's, times
  // 2^31.
  long double end_half_units;
  ChainState chain;
  ChainChunk chunk_out;
  if (sample_frames == 1) {
    end_half_units = start_half_units + (step_factor * kTwoPow31) * rate_in[0];
  } else {
    chain.fraction = static_cast<long double>(stored.fraction_bits >> 1) * kTwoPowMinus31;
    chain.position = start_half_units * kTwoPowMinus31;
    chain.frame = start_from_low;
    RunPositionChain<false>(chain, rate_in, sample_frames, step_factor, chunk_out);
    if (!window.HoldsAllFromLow(chunk_out.frames + 1, sample_frames - 1)) return false;
    end_half_units = chain.position * kTwoPow31;
  }
  // Where the position after the last step lies in the window, in [0, 2^31)
  // from the low bound, it is its floor plus the fraction, both exact, and
  // its rounding to 2^-31 gives RoundForStoring's frame and fraction bits.
  // The floor is the rounded frame or one below it: the call stays here only
  // where the window holds both. A rounding outside [0, 2^62) (a position
  // outside [0, 2^31), NaN) has no frame of the window.
  StoreNearestInt64(end_half_units, resume.half_units_from_low);
  const std::int64_t half_units = resume.half_units_from_low;
  const std::int32_t rounded_from_low = static_cast<std::int32_t>(half_units >> 31);
  if (static_cast<std::uint32_t>(static_cast<std::uint64_t>(half_units) >> 32) >= (1u << 30) ||
      !window.HoldsWithFrameBelow(rounded_from_low)) {
    // Left as the start the call found, which is the stored position's.
    resume.half_units_from_low =
        (static_cast<std::int64_t>(start_from_low) << 31) + (stored.fraction_bits >> 1);
    resume.low_bound = low;
    return false;
  }
  const SampleFrames frames = late.Frames();
  float* const left_out = late.LeftOut();
  float* const right_out = late.RightOut();
  if (sample_frames == 1) {
    const double weight =
        static_cast<double>(stored.fraction_bits >> 1) * (1.0 / 2147483648.0);
    const float* const left = frames.left + low + start_from_low;
    const float out = Interpolate(left[0], left[1], weight);
    left_out[0] = out;
    if (kStereo) {
      const float* const right = frames.right + low + start_from_low;
      right_out[0] = Interpolate(right[0], right[1], weight);
    } else {
      right_out[0] = out;
    }
  } else {
    InterpolateIndexedRun<kStereo>(frames.left + low, frames.right + low, chunk_out.frames,
                                   chunk_out.weights, left_out, right_out, sample_frames);
  }
  const std::uint32_t fraction_half_units = static_cast<std::uint32_t>(half_units) & 0x7FFFFFFFu;
  stored.frame = rounded_from_low + low;
  stored.fraction_bits = fraction_half_units * 2u;
  resume.low_bound = low;
  return true;
}

// The overshoot of a crossing in 32.32, its frames cut to kBeyondAnySampleFrames
// either way: a saturated position lies 2^31 frames out, where the placement
// after the crossing would wrap.
Position CrossingOvershoot(std::int64_t beyond_frames, std::uint32_t fraction_bits) {
  if (beyond_frames > kBeyondAnySampleFrames) return MakePosition(kBeyondAnySampleFrames, 0);
  if (beyond_frames < -kBeyondAnySampleFrames) return MakePosition(-kBeyondAnySampleFrames, 0);
  return MakePosition(static_cast<std::int32_t>(beyond_frames), fraction_bits);
}

}  // namespace

template <bool kStereo>
void Module::PlayMod(std::int32_t buffer_offset, std::int32_t sample_frames) {
  struct Renderer {
    static constexpr bool RefreshesIndicatorWhileEnded() { return false; }
    Module& module;

    void SetUpRate(std::int32_t offset) {
      Module& m = module;
      m.m_ratio = ProductKeepingRateNaN(static_cast<double>(m.m_rate_in[offset]),
                                        static_cast<double>(m.m_mod_ratio_factor));
    }
    void SetUpRateAfterCrossing(std::int32_t offset) { SetUpRate(offset); }

    struct LateInputs {
      const Module& m;
      std::int32_t offset;
      SampleFrames Frames() const { return m.Frames<kStereo>(); }
      float* LeftOut() const { return m.m_left_out + offset; }
      float* RightOut() const { return m.m_right_out + offset; }
    };

    __attribute__((always_inline)) Stretch Render(std::int32_t offset, std::int32_t count) {
      Module& m = module;
      const long double step_factor =
          static_cast<long double>(m.m_mod_step_factor) * m.m_direction;
      if (static_cast<std::uint32_t>(count) <= kChainChunkSamples) {
        StoredPosition stored{m.m_play_pos, m.m_play_frac};
        const LateInputs late{m, offset};
        if (RenderChunkInWindow<kStereo>(late, m.m_data_end - m.m_data_begin,
                                         m.m_rate_in + offset,
                                         static_cast<std::uint32_t>(count), m.m_low_bound,
                                         m.m_high_bound, stored, m.m_mod_resume,
                                         step_factor)) {
          m.m_play_pos = stored.frame;
          m.m_play_frac = stored.fraction_bits;
          return {count, false, 0};
        }
      }
      return RenderStretch(offset, count, step_factor);
    }

    // Out of line, so that the short path's set-up carries nothing of it.
    __attribute__((noinline)) Stretch RenderStretch(std::int32_t offset, std::int32_t count,
                                                    long double step_factor) {
      Module& m = module;
      const SampleFrames frames = m.Frames<kStereo>();
      const ModRegion region{m.m_low_bound, m.m_high_bound, m.m_loop_fraction};
      const ModStretch stretch = RenderModStretch<kStereo>(
          frames, m.m_rate_in + offset, m.m_left_out + offset, m.m_right_out + offset,
          static_cast<std::uint32_t>(count), region, m.m_play_pos, m.m_play_frac, step_factor);
      const std::int32_t rendered = static_cast<std::int32_t>(stretch.rendered_frames);
      if (!stretch.crossed) {
        m.m_play_pos = static_cast<std::int32_t>(stretch.frame);
        m.m_play_frac = stretch.fraction_bits;
        return {rendered, false, 0};
      }
      m.m_ratio = ProductKeepingRateNaN(static_cast<double>(stretch.crossing_rate),
                                        static_cast<double>(m.m_mod_ratio_factor));
      const std::int32_t bound = stretch.forward ? region.high_bound : region.low_bound;
      const Position beyond = CrossingOvershoot(stretch.frame - bound, stretch.fraction_bits);
      const Position overshoot = stretch.forward ? beyond - region.loop_fraction
                                                 : beyond + region.loop_fraction;
      return {rendered, true, Signed(overshoot)};
    }
  };
  Renderer renderer{*this};
  RunPlayback(renderer, buffer_offset, sample_frames);
}

// Flattened, so that the skeleton and its renderer are inlined here, as the
// other playback functions get them: left to the size limits, the skeleton
// stays a call of its own, one more call and argument copy per call. The
// long stretch (RenderStretch, noinline) stays out of line.
__attribute__((flatten)) void Module::ProcessModMono(std::int32_t buffer_offset,
                                                     std::int32_t sample_frames) {
  PlayMod<false>(buffer_offset, sample_frames);
}

__attribute__((flatten)) void Module::ProcessModStereo(std::int32_t buffer_offset,
                                                       std::int32_t sample_frames) {
  PlayMod<true>(buffer_offset, sample_frames);
}

}  // namespace kestrel::sample_player
