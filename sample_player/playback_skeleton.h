#pragma once
// The skeleton of a playback call, shared by the six playback functions. A
// renderer provides
//   RefreshesIndicatorWhileEnded()  (constexpr bool)
//   SetUpRate(offset)            at the start of the call
//   SetUpRateAfterCrossing(offset)  after a crossing that leaves samples
//   Render(offset, count) -> Stretch  at least one sample, up to the first crossing
// and stores the position itself when a stretch ends without a crossing.
#include "sample_player/module.h"

namespace kestrel::sample_player {

inline bool Module::BeginPlaybackCall(std::int32_t buffer_offset, std::int32_t sample_frames) {
  if (buffer_offset == 0) m_clock.StartBlock();
  if (m_position_mode != 0) RefreshPositionIndicator();
  if (SlotIsEmpty()) {
    RenderSilence(buffer_offset, sample_frames);
    return false;
  }
  if (m_loop_length == 0) ComputeLoopShift();
  return true;
}

template <class Renderer>
void Module::RunPlayback(Renderer& renderer, std::int32_t buffer_offset,
                         std::int32_t sample_frames) {
  if (!BeginPlaybackCall(buffer_offset, sample_frames)) return;
  renderer.SetUpRate(buffer_offset);
  std::int32_t remaining = sample_frames;
  while (remaining > 0) {
    if (Renderer::RefreshesIndicatorWhileEnded() && m_state == STATE_ENDED) {
      m_next_position_clock = 0;
    }
    if (!KeepsPlayingUnchanged() && !StateStep(buffer_offset)) {
      RenderSilence(buffer_offset, remaining);
      return;
    }
    const Stretch stretch = renderer.Render(buffer_offset, remaining);
    m_clock.Advance(stretch.rendered_frames);
    buffer_offset += stretch.rendered_frames;
    remaining -= stretch.rendered_frames;
    if (!stretch.crossed) return;
    HandleCrossing(stretch.overshoot, buffer_offset - 1);
    if (remaining > 0) renderer.SetUpRateAfterCrossing(buffer_offset);
  }
}

}  // namespace kestrel::sample_player
