// The fixed-step renderer: a 32.32 position advanced by one constant step per
// sample, linear interpolation with a 23-bit weight. A stretch is planned
// before it renders, so the loops carry no bound tests: the samples up to the
// first crossing are counted from the step, and only those that read the
// first or the last frames of the sample go through the clamped reads; the
// rest run four samples at a time. A call that stays inside the data and
// before the bound is one such run, without planning it.
#include <cstdint>

#include "sample_player/fixed_point.h"
#include "sample_player/interpolation.h"
#include "sample_player/module.h"
#include "sample_player/playback_skeleton.h"
#include "sample_player/reads_inside_sample.h"
#include "sample_player/step_interpolation_sse2.h"
#include "sample_player/stretch_plan.h"

namespace kestrel::sample_player {

namespace {

template <bool kStereo, bool kForward>
Position InterpolateClamped(const SampleFrames& frames, Position position, std::uint64_t step,
                            float* left_out, float* right_out, std::uint32_t sample_frames) {
  for (std::uint32_t j = 0; j < sample_frames; ++j) {
    const std::int32_t frame = FramePart(position);
    const double weight = FractionWeight(FractionPart(position));
    const std::int32_t a = frames.Clamp(frame);
    const std::int32_t b = frames.Clamp(static_cast<std::int64_t>(frame) + 1);
    const float left = Interpolate(frames.left[a], frames.left[b], weight);
    left_out[j] = left;
    right_out[j] = kStereo ? Interpolate(frames.right[a], frames.right[b], weight) : left;
    position = kForward ? position + step : position - step;
  }
  return position;
}

struct StepStretch {
  CrossingPlan plan;
  Position end;  // the position after the last rendered sample's step
};

template <bool kStereo, bool kForward>
StepStretch RenderStepStretch(const SampleFrames& frames, Position start, std::uint64_t step,
                              Position limit, float* left_out, float* right_out,
                              std::uint32_t sample_frames) {
  const CrossingPlan plan = PlanStretch<kForward>(start, step, limit, sample_frames);
  const StretchSegments segments =
      SplitStretch<kForward>(start, step, plan.rendered_frames, frames.length_frames - 1);
  Position position = start;
  position = InterpolateClamped<kStereo, kForward>(frames, position, step, left_out, right_out,
                                                   segments.head_frames);
  std::uint32_t done = segments.head_frames;
  position = InterpolateUncheckedRun<kStereo, kForward>(frames.left, frames.right, position, step,
                                                        left_out + done, right_out + done,
                                                        segments.middle_frames);
  done += segments.middle_frames;
  position = InterpolateClamped<kStereo, kForward>(frames, position, step, left_out + done,
                                                   right_out + done, segments.tail_frames);
  return {plan, position};
}

}  // namespace

template <bool kStereo>
void Module::PlayStep(std::int32_t buffer_offset, std::int32_t sample_frames) {
  struct Renderer {
    static constexpr bool RefreshesIndicatorWhileEnded() { return false; }
    Module& module;
    std::uint64_t step = 0;

    // A rate that does not stream keeps its step: the call is made only to
    // read a streaming one.
    void SetUpRate(std::int32_t offset) {
      step = module.m_rate_reread == 0 ? module.m_step : module.StepForCall(offset);
    }
    void SetUpRateAfterCrossing(std::int32_t) {}

    // What both paths of a stretch start from.
    struct StretchStart {
      SampleFrames frames;
      Position start;
      float* left_out;
      float* right_out;
      bool forward;
    };
    StretchStart Start(std::int32_t offset) const {
      const Module& m = module;
      return {m.Frames<kStereo>(), MakePosition(m.m_play_pos, m.m_play_frac),
              m.m_left_out + offset, m.m_right_out + offset, m.TravelsForward()};
    }

    __attribute__((always_inline)) Stretch Render(std::int32_t offset, std::int32_t count) {
      Module& m = module;
      const auto [frames, start, left_out, right_out, forward] = Start(offset);
      const std::uint32_t frames_to_render = static_cast<std::uint32_t>(count);
      Position end;
      if (forward ? StaysInsideStepping<true>(start, step,
                                              MakePosition(m.m_high_bound, m.m_loop_fraction),
                                              frames_to_render, frames.length_frames, end)
                  : StaysInsideStepping<false>(start, step, MakePosition(m.m_low_bound, 0),
                                               frames_to_render, frames.length_frames, end)) {
        if (forward) {
          InterpolateUncheckedRun<kStereo, true>(frames.left, frames.right, start, step, left_out,
                                                 right_out, frames_to_render);
        } else {
          InterpolateUncheckedRun<kStereo, false>(frames.left, frames.right, start, step, left_out,
                                                  right_out, frames_to_render);
        }
        m.m_play_pos = FramePart(end);
        m.m_play_frac = FractionPart(end);
        return {count, false, 0};
      }
      return RenderPlanned(offset, count);
    }

    // A stretch that may cross its bound or read the first or last frames:
    // planned and split, off the direct run's path.
    __attribute__((noinline)) Stretch RenderPlanned(std::int32_t offset, std::int32_t count) {
      Module& m = module;
      const auto [frames, start, left_out, right_out, forward] = Start(offset);
      const std::uint32_t frames_to_render = static_cast<std::uint32_t>(count);
      StepStretch stretch;
      Position overshoot = 0;
      if (forward) {
        const Position limit = MakePosition(m.m_high_bound, m.m_loop_fraction);
        stretch = RenderStepStretch<kStereo, true>(frames, start, step, limit, left_out,
                                                   right_out, frames_to_render);
        overshoot = stretch.end - limit;
      } else {
        const Position limit = MakePosition(m.m_low_bound, 0);
        stretch = RenderStepStretch<kStereo, false>(frames, start, step, limit, left_out,
                                                    right_out, frames_to_render);
        overshoot = stretch.end + m.m_loop_fraction - limit;
      }
      const std::int32_t rendered = static_cast<std::int32_t>(stretch.plan.rendered_frames);
      if (!stretch.plan.crossed) {
        m.m_play_pos = FramePart(stretch.end);
        m.m_play_frac = FractionPart(stretch.end);
        return {rendered, false, 0};
      }
      return {rendered, true, Signed(overshoot)};
    }
  };
  Renderer renderer{*this};
  RunPlayback(renderer, buffer_offset, sample_frames);
}

// The call's skeleton and the direct run in one function; a planned stretch
// is a call of its own.
__attribute__((flatten)) void Module::ProcessStepMono(std::int32_t buffer_offset,
                                                      std::int32_t sample_frames) {
  PlayStep<false>(buffer_offset, sample_frames);
}

__attribute__((flatten)) void Module::ProcessStepStereo(std::int32_t buffer_offset,
                                                        std::int32_t sample_frames) {
  PlayStep<true>(buffer_offset, sample_frames);
}

}  // namespace kestrel::sample_player
