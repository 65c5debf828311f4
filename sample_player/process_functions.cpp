// The two process functions that render no sound of their own: the gate
// splitter that runs a playback variant on each run of constant gate, and
// silence. The six playback variants are defined with their renderers
// (render_unity.cpp, render_step.cpp, render_mod.cpp), so that each reaches
// its render loop without another call.
#include <cstdint>

#include "host_frame/gate_edges.h"
#include "host_frame/sample_fill.h"
#include "sample_player/module.h"

namespace kestrel::sample_player {

void Module::ProcessGateSplit(std::int32_t buffer_offset, std::int32_t sample_frames) {
  const ProcessEntryFn inner = m_inner_process.code;
  SplitAtGateEdges(
      m_gate_in + buffer_offset, sample_frames, m_prev_gate,
      [this](bool high) { m_gate = high ? 1.0f : 0.0f; },
      [this, inner, buffer_offset](std::int32_t first, std::int32_t frames) {
        if (inner != nullptr) inner(this, buffer_offset + first, frames);
      });
}

void Module::ProcessSilence(std::int32_t buffer_offset, std::int32_t sample_frames) {
  // Every due call asks to sleep.
  if (m_sleep_countdown.CountDown(sample_frames)) RequestSleep(*this, m_clock, PIN_LEFT);
  FillSamples(m_left_out + buffer_offset, sample_frames, 0.0f);
  FillSamples(m_right_out + buffer_offset, sample_frames, 0.0f);
}

}  // namespace kestrel::sample_player
