// The unity-rate renderer: each sample copies frame m_play_pos bit for bit and
// the position moves one frame; the fraction stays as it is. A stretch is
// planned like the fixed step's with a step of exactly one frame and no loop
// fraction, counted in whole frames, and its unchecked run is copied eight
// frames per pass, both channels together.
#include <cstdint>
#include <xmmintrin.h>

#include "sample_player/fixed_point.h"
#include "sample_player/module.h"
#include "sample_player/playback_skeleton.h"
#include "sample_player/reads_inside_sample.h"
#include "sample_player/stretch_plan.h"

namespace kestrel::sample_player {

namespace {

constexpr std::uint64_t kOneFrame = std::uint64_t{1} << 32;

template <bool kStereo, bool kForward>
void CopyClamped(const SampleFrames& frames, std::int32_t frame, float* left_out, float* right_out,
                 std::uint32_t sample_frames) {
  for (std::uint32_t j = 0; j < sample_frames; ++j) {
    const std::int32_t index = frames.Clamp(frame);
    left_out[j] = frames.left[index];
    right_out[j] = kStereo ? frames.right[index] : frames.left[index];
    frame = kForward ? static_cast<std::int32_t>(static_cast<std::uint32_t>(frame) + 1u)
                     : static_cast<std::int32_t>(static_cast<std::uint32_t>(frame) - 1u);
  }
}

// Copies left[0], left[1], ... and right[0], right[1], ...: sample_frames
// frames of each channel that all lie inside the sample, both channels in
// one pass. A mono sample's right channel is its left one: each frame is
// loaded once and stored to both outputs.
template <bool kStereo>
inline void CopyRisingPair(const float* left, const float* right, float* left_out,
                           float* right_out, std::uint32_t sample_frames) {
  std::uint32_t j = 0;
  for (; j + 8 <= sample_frames; j += 8) {
    const __m128 left_a = _mm_loadu_ps(left + j);
    const __m128 left_b = _mm_loadu_ps(left + j + 4);
    const __m128 right_a = kStereo ? _mm_loadu_ps(right + j) : left_a;
    const __m128 right_b = kStereo ? _mm_loadu_ps(right + j + 4) : left_b;
    _mm_storeu_ps(left_out + j, left_a);
    _mm_storeu_ps(left_out + j + 4, left_b);
    _mm_storeu_ps(right_out + j, right_a);
    _mm_storeu_ps(right_out + j + 4, right_b);
  }
  for (; j + 4 <= sample_frames; j += 4) {
    const __m128 left_frames = _mm_loadu_ps(left + j);
    _mm_storeu_ps(left_out + j, left_frames);
    _mm_storeu_ps(right_out + j, kStereo ? _mm_loadu_ps(right + j) : left_frames);
  }
  for (; j < sample_frames; ++j) {
    const float left_frame = left[j];
    left_out[j] = left_frame;
    right_out[j] = kStereo ? right[j] : left_frame;
  }
}

// Copies source[0], source[-1], ...: sample_frames frames that all lie inside the sample.
void CopyFalling(const float* source, float* out, std::uint32_t sample_frames) {
  std::uint32_t j = 0;
  for (; j + 4 <= sample_frames; j += 4) {
    const float f0 = source[-0];
    const float f1 = source[-1];
    const float f2 = source[-2];
    const float f3 = source[-3];
    out[j] = f0;
    out[j + 1] = f1;
    out[j + 2] = f2;
    out[j + 3] = f3;
    source -= 4;
  }
  for (; j < sample_frames; ++j) out[j] = *source--;
}

// The plan of a stretch in whole frames: a position p + f (0 <= f < 1) lies
// below a whole frame h exactly when p does, so the counts need no division.
// Forward the stretch renders up to h - p samples; backward up to p - l + 1.
template <bool kForward>
inline CrossingPlan PlanUnityStretch(std::int32_t first, std::int32_t limit_frame,
                              std::uint32_t sample_frames) {
  const std::int64_t inside = kForward ? static_cast<std::int64_t>(limit_frame) - first
                                       : static_cast<std::int64_t>(first) - limit_frame + 1;
  if (inside <= 0) return {1, true};
  if (inside <= sample_frames) return {static_cast<std::uint32_t>(inside), true};
  return {sample_frames, false};
}

template <bool kStereo, bool kForward>
CrossingPlan RenderUnityStretch(const SampleFrames& frames, Position start,
                                std::int32_t limit_frame, float* left_out, float* right_out,
                                std::uint32_t sample_frames) {
  const CrossingPlan plan = PlanUnityStretch<kForward>(FramePart(start), limit_frame, sample_frames);
  const StretchSegments segments =
      SplitUnityStretch<kForward>(FramePart(start), plan.rendered_frames, frames.length_frames);
  const std::int32_t first = FramePart(start);
  const std::int32_t step = kForward ? 1 : -1;
  CopyClamped<kStereo, kForward>(frames, first, left_out, right_out, segments.head_frames);
  std::uint32_t done = segments.head_frames;
  if (segments.middle_frames > 0) {
    const std::int32_t middle_first = first + step * static_cast<std::int32_t>(done);
    if (kForward) {
      CopyRisingPair<kStereo>(frames.left + middle_first, frames.right + middle_first,
                              left_out + done, right_out + done, segments.middle_frames);
    } else {
      CopyFalling(frames.left + middle_first, left_out + done, segments.middle_frames);
      CopyFalling((kStereo ? frames.right : frames.left) + middle_first, right_out + done,
                  segments.middle_frames);
    }
    done += segments.middle_frames;
  }
  const std::int32_t tail_first = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(first) + static_cast<std::uint32_t>(step) * done);
  CopyClamped<kStereo, kForward>(frames, tail_first, left_out + done, right_out + done,
                                 segments.tail_frames);
  return plan;
}

}  // namespace

template <bool kStereo>
void Module::PlayUnity(std::int32_t buffer_offset, std::int32_t sample_frames) {
  struct Renderer {
    static constexpr bool RefreshesIndicatorWhileEnded() { return kStereo; }
    Module& module;

    void SetUpRate(std::int32_t) {}
    void SetUpRateAfterCrossing(std::int32_t) {}

    Stretch Render(std::int32_t offset, std::int32_t count) {
      Module& m = module;
      const SampleFrames frames = m.Frames<kStereo>();
      float* left_out = m.m_left_out + offset;
      float* right_out = m.m_right_out + offset;
      const std::int32_t first = m.m_play_pos;
      if (m.TravelsForward() &&
          StaysInsideRising(first, m.m_high_bound, count, frames.length_frames)) {
        CopyRisingPair<kStereo>(frames.left + first, frames.right + first, left_out, right_out,
                                static_cast<std::uint32_t>(count));
        m.m_play_pos = first + count;
        return {count, false, 0};
      }
      return RenderPlanned(offset, count);
    }

    // A stretch that may cross its bound, read outside the data or travel
    // backward: planned and split, off the plain copy's path.
    __attribute__((noinline)) Stretch RenderPlanned(std::int32_t offset, std::int32_t count) {
      Module& m = module;
      const SampleFrames frames = m.Frames<kStereo>();
      float* left_out = m.m_left_out + offset;
      float* right_out = m.m_right_out + offset;
      const bool forward = m.TravelsForward();
      const std::int32_t limit_frame = forward ? m.m_high_bound : m.m_low_bound;
      const Position start = MakePosition(m.m_play_pos, m.m_play_frac);
      const std::uint32_t frames_to_render = static_cast<std::uint32_t>(count);
      const CrossingPlan plan =
          forward ? RenderUnityStretch<kStereo, true>(frames, start, limit_frame, left_out,
                                                      right_out, frames_to_render)
                  : RenderUnityStretch<kStereo, false>(frames, start, limit_frame, left_out,
                                                       right_out, frames_to_render);
      const Position limit = MakePosition(limit_frame, 0);
      const Position travel = kOneFrame * plan.rendered_frames;
      const Position end = forward ? start + travel : start - travel;
      const std::int32_t rendered = static_cast<std::int32_t>(plan.rendered_frames);
      if (!plan.crossed) {
        m.m_play_pos = FramePart(end);
        return {rendered, false, 0};
      }
      return {rendered, true, Signed(end - limit)};
    }
  };
  Renderer renderer{*this};
  RunPlayback(renderer, buffer_offset, sample_frames);
}

// The call's skeleton and the plain copy in one function; a planned stretch
// is a call of its own.
__attribute__((flatten)) void Module::ProcessUnityMono(std::int32_t buffer_offset,
                                                       std::int32_t sample_frames) {
  PlayUnity<false>(buffer_offset, sample_frames);
}

__attribute__((flatten)) void Module::ProcessUnityStereo(std::int32_t buffer_offset,
                                                         std::int32_t sample_frames) {
  PlayUnity<true>(buffer_offset, sample_frames);
}

}  // namespace kestrel::sample_player
