// The per-sample rate renderer ("High" accuracy while the rate streams): the
// rate input is read at every sample, the position is held in extended
// precision relative to the region's low bound, the weight is the full
// fraction, and every sample is tested for a crossing on the sign of its step,
// except where its frame lies in a window inside the region, where none can be.
#include <cmath>
#include <cstdint>

#include "sample_player/extended_precision_inline.h"
#include "sample_player/fixed_point_inline.h"
#include "sample_player/module.h"
#include "sample_player/playback_skeleton_inline.h"
#include "sample_player/sample_frames_inline.h"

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
  std::int32_t frame;    // integer part of the position after the last step
  std::uint32_t fraction_bits;  // crossing: floor(f 2^31) 2; else round(f 2^31) 2 (carried)
};

// Where a sample may render without clamped reads or a crossing test: from
// first_frame on, width_frames frames, with both frames read inside the sample
// and the frame inside [low bound, high bound) whatever the step's sign.
struct UncheckedWindow {
  std::int32_t first_frame;
  std::uint32_t width_frames;

  bool Holds(std::int32_t frame) const {
    return static_cast<std::uint32_t>(frame) - static_cast<std::uint32_t>(first_frame) <
           width_frames;
  }
};

UncheckedWindow MakeUncheckedWindow(const ModRegion& region, std::int32_t length_frames) {
  const std::int32_t first = region.low_bound > 0 ? region.low_bound : 0;
  const std::int32_t end =
      region.high_bound < length_frames - 1 ? region.high_bound : length_frames - 1;
  return {first, end > first ? static_cast<std::uint32_t>(end - first) : 0u};
}

struct CrossingTest {
  bool crossed;
  bool forward;
  std::uint32_t fraction_bits;
};

// The test after a sample's step, on the sign bit of that step.
inline CrossingTest TestCrossing(long double step, std::int32_t frame, long double fraction,
                                 const ModRegion& region) {
  if (!std::signbit(step)) {
    if (frame >= region.high_bound) {
      const std::uint32_t fraction_bits = FloorExtended(fraction * kTwoPow31).low_bits * 2u;
      if (frame != region.high_bound || fraction_bits >= region.loop_fraction) {
        return {true, true, fraction_bits};
      }
    }
  } else if (frame < region.low_bound) {
    return {true, false, FloorExtended(fraction * kTwoPow31).low_bits * 2u};
  }
  return {false, true, 0u};
}

// Runs with ExtendedPrecisionScope in force; nothing of the caller's
// arithmetic may move into it, hence no inlining. Samples whose frame lies in
// the unchecked window render with plain reads and find floor from the x87
// unit's nearest integer; that floor equals FloorExtended's wherever the
// window holds the frame, and any other position (outside the window, huge,
// NaN) goes back to FloorExtended and the full test.
template <bool kStereo>
__attribute__((noinline)) ModStretch RenderModStretch(const SampleFrames& frames,
                                                      const float* rate_in, float* left_out,
                                                      float* right_out,
                                                      std::uint32_t sample_frames,
                                                      const ModRegion& region,
                                                      std::int32_t play_pos,
                                                      std::uint32_t play_frac,
                                                      long double step_factor) {
  const std::int32_t low = region.low_bound;
  const UncheckedWindow window = MakeUncheckedWindow(region, frames.length_frames);
  long double position =
      static_cast<long double>(static_cast<std::int64_t>(play_pos) - low) +
      static_cast<long double>(play_frac >> 1) * kTwoPowMinus31;
  ExtendedInteger whole = FloorExtended(position);
  long double fraction = position - whole.value;
  std::int32_t frame =
      static_cast<std::int32_t>(whole.low_bits + static_cast<std::uint32_t>(low));
  std::uint32_t j = 0;
  while (j < sample_frames) {
    long double step;
    if (window.Holds(frame)) {
      do {
        const double weight = static_cast<double>(fraction);
        const float left = Interpolate(frames.left[frame], frames.left[frame + 1], weight);
        left_out[j] = left;
        right_out[j] =
            kStereo ? Interpolate(frames.right[frame], frames.right[frame + 1], weight) : left;
        step = rate_in[j] * step_factor;
        position += step;
        ++j;
        const NearestExtended nearest = NearestInt32Extended(position);
        const std::uint32_t below = position < nearest.value ? 1u : 0u;
        // position - nearest is exact, so one rounding of position - floor
        // gives the bits of (position - nearest) + 1.
        const std::int32_t floor_from_low =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(nearest.integer) - below);
        fraction = position - static_cast<long double>(floor_from_low);
        frame = static_cast<std::int32_t>(static_cast<std::uint32_t>(floor_from_low) +
                                          static_cast<std::uint32_t>(low));
      } while (j < sample_frames && window.Holds(frame));
      if (window.Holds(frame)) break;
      whole = FloorExtended(position);
      fraction = position - whole.value;
      frame = static_cast<std::int32_t>(whole.low_bits + static_cast<std::uint32_t>(low));
    } else {
      const double weight = static_cast<double>(fraction);
      const std::int32_t a = frames.Clamp(frame);
      const std::int32_t b = frames.Clamp(static_cast<std::int64_t>(frame) + 1);
      const float left = Interpolate(frames.left[a], frames.left[b], weight);
      left_out[j] = left;
      right_out[j] = kStereo ? Interpolate(frames.right[a], frames.right[b], weight) : left;
      step = rate_in[j] * step_factor;
      position += step;
      ++j;
      whole = FloorExtended(position);
      fraction = position - whole.value;
      frame = static_cast<std::int32_t>(whole.low_bits + static_cast<std::uint32_t>(low));
    }
    const CrossingTest test = TestCrossing(step, frame, fraction, region);
    if (test.crossed) return {j, true, test.forward, rate_in[j - 1], frame, test.fraction_bits};
  }
  const std::uint32_t half_units = RoundNearestExtended(fraction * kTwoPow31).low_bits;
  if (half_units >= 0x80000000u) {
    // The fraction rounded up to a whole frame: carry it into the frame.
    return {sample_frames, false, true, 0.0f,
            static_cast<std::int32_t>(static_cast<std::uint32_t>(frame) + 1u), 0u};
  }
  return {sample_frames, false, true, 0.0f, frame, half_units * 2u};
}

}  // namespace

template <bool kStereo>
void Module::PlayMod(std::int32_t buffer_offset, std::int32_t sample_frames) {
  struct Renderer {
    static constexpr bool RefreshesIndicatorWhileEnded() { return false; }
    Module& module;
    float ratio_factor = 0.0f;

    void SetUpRate(std::int32_t offset) {
      Module& m = module;
      ratio_factor = static_cast<float>((10.0 * m.m_root_pitch) * m.m_sample_ratio);
      m.m_ratio = static_cast<double>(ratio_factor) * m.m_rate_in[offset];
    }
    void SetUpRateAfterCrossing(std::int32_t offset) { SetUpRate(offset); }

    Stretch Render(std::int32_t offset, std::int32_t count) {
      Module& m = module;
      const float* left = m.m_frame_data + m.m_data_begin;
      const SampleFrames frames{left, kStereo ? left + m.m_right_offset : left,
                                m.m_data_end - m.m_data_begin};
      const ModRegion region{m.m_low_bound, m.m_high_bound, m.m_loop_fraction};
      const long double step_factor =
          ((static_cast<long double>(m.m_root_pitch) * 10.0L) * m.m_sample_ratio) *
          m.m_direction;
      ModStretch stretch;
      {
        ExtendedPrecisionScope extended;
        stretch = RenderModStretch<kStereo>(frames, m.m_rate_in + offset, m.m_left_out + offset,
                                            m.m_right_out + offset,
                                            static_cast<std::uint32_t>(count), region,
                                            m.m_play_pos, m.m_play_frac, step_factor);
      }
      const std::int32_t rendered = static_cast<std::int32_t>(stretch.rendered_frames);
      if (!stretch.crossed) {
        m.m_play_pos = stretch.frame;
        m.m_play_frac = stretch.fraction_bits;
        return {rendered, false, 0};
      }
      m.m_ratio = static_cast<double>(stretch.crossing_rate) * ratio_factor;
      const std::int32_t bound = stretch.forward ? region.high_bound : region.low_bound;
      const Position beyond = MakePosition(
          static_cast<std::int32_t>(static_cast<std::uint32_t>(stretch.frame) -
                                    static_cast<std::uint32_t>(bound)),
          stretch.fraction_bits);
      const Position overshoot = stretch.forward ? beyond - region.loop_fraction
                                                 : beyond + region.loop_fraction;
      return {rendered, true, Signed(overshoot)};
    }
  };
  Renderer renderer{*this};
  RunPlayback(renderer, buffer_offset, sample_frames);
}

template void Module::PlayMod<false>(std::int32_t, std::int32_t);
template void Module::PlayMod<true>(std::int32_t, std::int32_t);

}  // namespace kestrel::sample_player
