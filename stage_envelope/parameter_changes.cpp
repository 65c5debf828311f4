// How the envelope reacts to its input pins: store the value, recompute what
// depends on it, publish the information record, pick the process function.
#include "host_frame/float_bits.h"
#include "stage_envelope/envelope_module.h"
#include "stage_envelope/library_values.h"

namespace kestrel::stage_envelope {

namespace {

// OnPinStateChange tests for these two values only; another value leaves m_samples_per_unit as it
// was.
enum TimeMode : std::int16_t { TIME_SECONDS = 0, TIME_MILLISECONDS = 1 };

// A list value the pin's list does not offer counts as OFF, so the engine
// only ever indexes level points 0..11.
std::int32_t EffectiveSustainPoint(std::int16_t value) {
  // Here 0 counts as off, while the repeat point below accepts it.
  return value >= 1 && value <= 11 ? value : kPointOff;
}
std::int32_t EffectiveRepeatPoint(std::int16_t value) {
  return value >= 0 && value <= 11 ? value : kPointOff;
}

}  // namespace

// Sums afresh instead of adjusting the old total, so rounding does not build up over many changes.
// Twelve times of 0.2 at ratio 1 give about 2.4.
void Module::RecomputeTotalTime() {
  m_total_time = 0.0f;
  for (std::int32_t j = 0; j < kStages; ++j) m_total_time += m_time_values[j] * m_time_ratio;
}

// Most cases end in SelectProcessFunction. The time scaler, the display rate and unlisted pins
// return early, so they leave the process function and the output status alone.
void Module::OnPinStateChange(Pin* pin) {
  m_clock.Set(SampleClock());
  m_sleep_countdown.Reload(m_block_frames);
  bool changed = false;

  const std::int32_t index = pin->m_index;
  const bool streaming = pin->m_status == STATUS_STREAMING;
  const auto value = [pin] { return pin->CurrentSample(); };

  if (index >= PIN_LEVEL_1 && index < PIN_TIME_1) {
    const std::int32_t j = index - PIN_LEVEL_1;
    // Any status other than streaming is stored as STATUS_ONE_CHANGE.
    m_level_status[j] = streaming ? STATUS_STREAMING : STATUS_ONE_CHANGE;
    m_level_streaming[j] = streaming ? 1 : 0;
    m_level_values[j] = value();
    changed = true;
  } else if (index >= PIN_TIME_1 && index < PIN_SHAPE_1) {
    const std::int32_t j = index - PIN_TIME_1;
    m_time_values[j] = value();
    m_time_streaming[j] = streaming ? 1 : 0;
    RecomputeTotalTime();
    changed = true;
  } else if (index >= PIN_SHAPE_1 && index < PIN_TIME_MODE) {
    changed = true;
  } else {
    switch (index) {
      case PIN_GATE:
        m_gate_level = FloatFromBits(pin->CurrentSampleBits());
        m_prev_gate_sample = m_gate_level;
        m_gate_streaming = streaming ? 1 : 0;
        break;
      case PIN_TIME_SCALER:
        // A scaler sample of 0.1 gives ratio 1. The ratio must be stored before the total is
        // recomputed from it.
        m_time_ratio = value() * 10.0f;
        RecomputeTotalTime();
        return;
      case PIN_ENV_OUT:
        break;
      case PIN_SUSTAIN_STAGE:
        m_sustain_stage = EffectiveSustainPoint(m_sustain_stage_value);
        m_info.sustain_stage = m_sustain_stage;
        // Falling through rechecks the repeat point, whose validity depends on the sustain point
        // just stored.
        m_out_status = kOutStatusUnknown;
        [[fallthrough]];
      case PIN_REPEAT_FROM_STAGE:
        // Starts from the pin's value, not the last result, so a refused repeat point can return.
        // Repeat 4 with sustain 3 is off; moving sustain to 6 brings 4 back.
        m_repeat_stage = EffectiveRepeatPoint(m_repeat_from_value);
        // The repeat point must lie before the sustain point.
        if (m_sustain_stage != kPointOff && m_sustain_stage <= m_repeat_stage) {
          m_repeat_stage = kPointOff;
        }
        m_info.repeat_stage = m_repeat_stage;
        changed = true;
        break;
      case PIN_START_LEVEL:
        m_info.start_level = value();
        m_start_level_streaming = streaming ? 1 : 0;
        changed = true;
        break;
      case PIN_TIME_MODE:
        if (m_time_mode_value == TIME_SECONDS) {
          // At 44100 Hz this is 4410000 samples per unit, against 4410 in milliseconds mode.
          m_samples_per_unit = Library().seconds_factor * 10.0f;
        } else if (m_time_mode_value == TIME_MILLISECONDS) {
          m_samples_per_unit = Library().milliseconds_factor * 10.0f;
        }
        break;
      case PIN_RETRIGGER_MODE:
      case PIN_REPEAT_MODE:
      case PIN_FAST_GATE:
        break;
      case PIN_ACTIVE:
        m_active = m_active_value;
        if (m_active == 0) {
          // Set here because SelectProcessFunction leaves the process function alone while
          // m_active is 0.
          SetProcessFunction(ProcessFunction<&Module::ProcessInactive>());
          m_out_status = STATUS_ONE_CHANGE;
          m_env_out_pin->SendStatus(SampleClock(), STATUS_ONE_CHANGE);
        }
        break;
      case PIN_DISPLAY_UPDATE_RATE:
        if (m_display_update_rate_value == DISPLAY_MED) {
          m_display_interval = m_int_sample_rate / 10;
        } else if (m_display_update_rate_value == DISPLAY_FAST) {
          m_display_interval = m_int_sample_rate / 40;
        }
        return;
      default:
        return;
    }
  }
  SelectProcessFunction(changed);
}

// A displayed change refreshes the streaming count and the record even while inactive; only then
// is the process function chosen.
void Module::SelectProcessFunction(bool displayed_value_changed) {
  if (displayed_value_changed) {
    std::int32_t streaming_inputs = m_start_level_streaming;
    for (std::int32_t j = 0; j < kStages; ++j) {
      streaming_inputs += m_level_streaming[j] + m_time_streaming[j];
    }
    // Ranges from 0 to 25: the start level, twelve levels and twelve times.
    m_streaming_inputs = streaming_inputs;
    // Sending now puts the next periodic update a full interval away.
    m_next_display_update = SampleClock() + static_cast<std::uint32_t>(m_display_interval);
    SendEnvelopeInfo();
  }
  if (m_active == 0) return;
  if (m_gate_streaming == 1) {
    // ProcessGateStream cuts the call at gate changes, so the stage engine is kept as the function
    // for the pieces.
    m_segment_process = ProcessFunction<&Module::RunStages>();
    SetProcessFunction(ProcessFunction<&Module::ProcessGateStream>());
  } else {
    SetProcessFunction(ProcessFunction<&Module::ProcessStages>());
  }
  if (FastGateOn()) {
    // With the fast gate on, each pass through here reports the output as streaming, replacing an
    // unknown status set by a new sustain point.
    m_out_status = STATUS_STREAMING;
    m_env_out_pin->SendStatus(SampleClock(), STATUS_STREAMING);
  }
}

}  // namespace kestrel::stage_envelope
