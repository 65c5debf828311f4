/*
 * Puts the envelope in its not-started state on opening and returns it there when a reset event
 * arrives.
 */
#include "stage_envelope/envelope_module.h"

#include "host_frame/number_conversion.h"
#include "stage_envelope/library_values.h"

namespace kestrel::stage_envelope {

void Module::Open() {
  ModuleBase::Open();
  LibraryValues& library = Library();

  m_block_frames = BlockSize();
  m_int_sample_rate = TruncateToInt32(SampleRate());
  library.sample_rate = static_cast<float>(m_int_sample_rate);
  m_display_interval = m_int_sample_rate / 60;
  m_held_level = 0.0f;

  m_env_out_pin = GetPin(PIN_ENV_OUT);
  m_gate_armed = kGateArmed;
  m_prev_gate_sample = -1.0f;
  m_stage = kStageNotStarted;
  m_retrigger_mode_value = 0;
  m_clock.Set(0);

  // At 44100 Hz these are 441 and 441000; the time mode pin later selects one and multiplies it by
  // 10.
  library.milliseconds_factor = 0.01f * library.sample_rate;
  library.seconds_factor = library.sample_rate * 10.0f;

  m_out_status = STATUS_ONE_CHANGE;
  m_info_counter = 0;
  // The record points into this object's own arrays, so later writes to them show through it.
  m_info = EnvelopeInfo{kStages, 0.0f, m_level_values, m_time_values, m_shapes, 0, 0, 0};
}

void Module::OnEvent(HostEvent* event) {
  if (event->kind == EV_RESET) {
    m_held_level = 0.0f;
    m_stage = kStageNotStarted;
    m_out_status = kOutStatusUnknown;
  }
  ModuleBase::OnEvent(event);
}

}  // namespace kestrel::stage_envelope
