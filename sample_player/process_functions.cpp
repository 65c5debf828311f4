// The eight process functions: six playback variants (unity copy, fixed step
// and per-sample rate, each mono and stereo), the gate splitter that runs one
// of them on each run of constant gate, and silence.
#include <cstdint>

#include "host_frame/gate_edges.h"
#include "host_frame/sample_fill.h"
#include "sample_player/module.h"

namespace kestrel::sample_player {

void Module::ProcessUnityMono(std::int32_t buffer_offset, std::int32_t sample_frames) {
  PlayUnity<false>(buffer_offset, sample_frames);
}

void Module::ProcessUnityStereo(std::int32_t buffer_offset, std::int32_t sample_frames) {
  PlayUnity<true>(buffer_offset, sample_frames);
}

void Module::ProcessStepMono(std::int32_t buffer_offset, std::int32_t sample_frames) {
  PlayStep<false>(buffer_offset, sample_frames);
}

void Module::ProcessStepStereo(std::int32_t buffer_offset, std::int32_t sample_frames) {
  PlayStep<true>(buffer_offset, sample_frames);
}

void Module::ProcessModMono(std::int32_t buffer_offset, std::int32_t sample_frames) {
  PlayMod<false>(buffer_offset, sample_frames);
}

void Module::ProcessModStereo(std::int32_t buffer_offset, std::int32_t sample_frames) {
  PlayMod<true>(buffer_offset, sample_frames);
}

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
