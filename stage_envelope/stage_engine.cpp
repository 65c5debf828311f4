// The stage engine: decides once per call what the envelope does, then writes
// the call's samples run by run, a run ending where a segment ends.
#include "host_frame/float_bits.h"
#include "host_frame/gate_edges.h"
#include "host_frame/number_conversion.h"
#include "host_frame/sample_fill.h"
#include "host_frame/saturating_float.h"
#include "stage_envelope/curve_shapes.h"
#include "stage_envelope/envelope_module.h"
#include "stage_envelope/library_values.h"
#include "stage_envelope/stage_length.h"

namespace kestrel::stage_envelope {

namespace {

constexpr std::int32_t kModeReStart = 1;

// The curve loops, out of the stage loop: inline they would cost every call
// of the loop their set-up and registers, a Step segment's calls too.
__attribute__((noinline)) double WriteCurve(std::int16_t shape, float start, float delta,
                                            float* out, std::int32_t frames, double p,
                                            float step) {
  return WriteShape(shape, start, delta, out, frames, p, step);
}

}  // namespace

void Module::CountDownToSleep(std::int32_t count) {
  if (m_sleep_countdown.CountDown(count)) RequestSleep(*this, m_clock, PIN_ENV_OUT);
}

void Module::SetUpStage(std::int32_t stage, float start_level, std::int32_t at,
                        float samples_per_time) {
  const std::int32_t length = StageLength(m_time_buffers[stage][at], samples_per_time);
  m_segment_start = start_level;
  m_samples_left = length;
  m_progress_step = length == 0 ? 1.0f : 1.0f / static_cast<float>(length);
  m_progress = 0.0f;
}

// True when every stage from from_stage up to level point to_point would end
// at the sample where it starts: jumping back there would meet the same
// decision again at the same sample, without end.
bool Module::RepeatLoopIsEmpty(std::int32_t from_stage, std::int32_t to_point, std::int32_t at,
                               float samples_per_time) const {
  for (std::int32_t stage = from_stage; stage < to_point; ++stage) {
    if (StageLength(m_time_buffers[stage][at], samples_per_time) > 0) return false;
  }
  return true;
}

inline void Module::AnnounceNewConstant(float previous, float value) {
  if (FloatBits(previous) == FloatBits(value) || (previous == 0.0f && value == 0.0f)) return;
  m_env_out_pin->SendStatus(ResolvedClock(), STATUS_ONE_CHANGE);
}

void Module::Hold(std::int32_t start, std::int32_t count, std::int32_t last,
                  bool inputs_streaming) {
  if (!FastGateOn()) {
    if (last != STATUS_ONE_CHANGE) {
      m_out_status = STATUS_ONE_CHANGE;
      m_env_out_pin->SendStatus(ResolvedClock(), STATUS_ONE_CHANGE);
    } else {
      AnnounceNewConstant(PreviousOutputSample(start), m_held_level);
    }
  }
  FillSamples(m_env_out_buffer + start, count, m_held_level);
  m_clock.Advance(count);
  if (m_gate_streaming == 0 && !inputs_streaming) CountDownToSleep(count);
}

void Module::SustainHold(std::int32_t start, std::int32_t count, std::int32_t last,
                         std::int32_t sustain_point, bool inputs_streaming) {
  if (!FastGateOn()) {
    const std::int32_t status = m_level_status[sustain_point - 1];
    if (status != last) {
      m_out_status = status;
      m_env_out_pin->SendStatus(ResolvedClock(), status);
    } else if (status == STATUS_ONE_CHANGE) {
      AnnounceNewConstant(PreviousOutputSample(start), m_level_buffers[sustain_point - 1][start]);
    }
    if (status == STATUS_ONE_CHANGE && m_gate_streaming == 0 && !inputs_streaming) {
      CountDownToSleep(count);
    }
  }
  const float* level = m_level_buffers[sustain_point - 1];
  float* out = m_env_out_buffer;
  for (std::int32_t i = start; i < start + count; ++i) out[i] = level[i];
  m_clock.Advance(count);
}

void Module::ProcessStages(std::int32_t start, std::int32_t count) {
  RunStages(start, count);
}

// The parts of RunStage are inline: as calls they would cost more than the
// decision itself.
__attribute__((always_inline)) inline Module::Decision Module::Decide(
    bool gate_high, std::int32_t at, float samples_per_time) const {
  const std::int32_t stage = m_stage;
  const std::int32_t sus = m_sustain_stage;
  const std::int32_t rep = m_repeat_stage;
  const std::int32_t armed = m_gate_armed;
  // A repeat into stages that all last 0 samples would come straight back
  // here: it holds instead.
  if (stage >= kStageEnded) {
    if (!gate_high) return {Action::kHold, kGateArmed};
    if (m_total_time == 0.0f) return {Action::kHold, armed};
    if (sus != kPointOff || armed != kGateSpent) return {Action::kRestart, kGateSpent};
    if (rep != kPointOff && !RepeatLoopIsEmpty(rep, kStageEnded, at, samples_per_time)) {
      return {Action::kRepeatFromEnd, armed};
    }
    return {Action::kHold, armed};
  }
  if (sus == kPointOff) {
    if (!gate_high) return {Action::kRun, kGateArmed};
    if (armed != kGateSpent) return {Action::kRestart, kGateSpent};
    return {Action::kRun, armed};
  }
  if (stage < sus) return {gate_high ? Action::kRun : Action::kRelease, armed};
  const bool at_sustain_point = stage == sus && FloatBits(m_progress) == 0;
  if (at_sustain_point) {
    if (!gate_high) return {Action::kRelease, armed};
    if (rep != kPointOff && !RepeatLoopIsEmpty(rep, sus, at, samples_per_time)) {
      return {Action::kRepeatFromSustain, armed};
    }
    return {Action::kSustainHold, armed};
  }
  if (gate_high) return {Action::kRestart, kGateArmed};
  return {Action::kRun, armed};
}

__attribute__((always_inline)) inline bool Module::Apply(Action action, std::int32_t start,
                                                        std::int32_t count,
                                                        float samples_per_time,
                                                        bool inputs_streaming,
                                                        std::int32_t& last) {
  const std::int32_t sus = m_sustain_stage;
  const std::int32_t rep = m_repeat_stage;
  switch (action) {
    case Action::kHold:
      Hold(start, count, last, inputs_streaming);
      return false;
    case Action::kSustainHold:
      SustainHold(start, count, last, sus, inputs_streaming);
      return false;
    case Action::kRestart: {
      last = kOutStatusUnknown;
      m_stage = 0;
      const float level = m_retrigger_mode_value == kModeReStart ? m_start_level_buffer[start]
                                                                 : PreviousOutputSample(start);
      SetUpStage(0, level, start, samples_per_time);
      return true;
    }
    case Action::kRepeatFromEnd:
    case Action::kRepeatFromSustain: {
      last = kOutStatusUnknown;
      m_stage = rep;
      const std::int32_t from_point = action == Action::kRepeatFromEnd ? kStageEnded : sus;
      const std::int32_t level_point = m_repeat_mode_value == kModeReStart ? rep : from_point;
      SetUpStage(rep, LevelPointBuffer(level_point)[start], start, samples_per_time);
      return true;
    }
    case Action::kRelease:
      m_stage = sus;
      SetUpStage(sus, PreviousOutputSample(start), start, samples_per_time);
      return true;
    case Action::kRun:
      return true;
  }
  return true;
}

// The run's status from the segment's delta, sent when it is not the last one
// sent. True when the run stays at STATUS_ONE_CHANGE: it writes one constant,
// which may still differ from the output before it.
__attribute__((always_inline)) inline bool Module::SendRunStatus(std::int32_t last) {
  if (FastGateOn()) return false;
  const std::int32_t status =
      FloatBits(m_segment_delta) == 0 ? STATUS_ONE_CHANGE : STATUS_STREAMING;
  if (status == last) return status == STATUS_ONE_CHANGE;
  m_out_status = status;
  m_env_out_pin->SendStatus(ResolvedClock(), status);
  return false;
}

__attribute__((always_inline)) inline bool Module::WriteRun(std::int32_t& start,
                                                           std::int32_t& count,
                                                           float samples_per_time,
                                                           std::int32_t last) {
  // Stage k = m_stage (0..11): segment k + 1 towards level point k + 1, not a Step.
  const std::int32_t k = m_stage;
  const std::int16_t shape = m_shapes[k];
  const float target = m_level_buffers[k][start];
  // Two finite levels more than FLT_MAX apart: an infinite delta would make
  // the curve's first sample infinity x 0.
  m_segment_delta = SaturateToFinite(target - m_segment_start);
  const bool constant_unannounced = SendRunStatus(last);
  if (!IsShape(shape)) {
    m_clock.Advance(count);
    return false;
  }

  const bool segment_ends = m_samples_left < count;
  const std::int32_t written = !segment_ends ? count : m_samples_left > 0 ? m_samples_left : 0;
  // Read before the curve overwrites it (at start 0, the buffer's last sample).
  const float previous = constant_unannounced ? PreviousOutputSample(start) : 0.0f;
  const double progress = WriteCurve(shape, m_segment_start, m_segment_delta,
                                     m_env_out_buffer + start, written, m_progress,
                                     m_progress_step);
  if (constant_unannounced && written > 0) AnnounceNewConstant(previous, m_env_out_buffer[start]);
  return FinishRun(start, count, written, segment_ends, progress, samples_per_time);
}

// A Step segment writes its level from the first sample on: only the fill,
// the countdown of its samples and its status remain, without a curve to set up.
__attribute__((always_inline)) inline bool Module::WriteStepRun(std::int32_t& start,
                                                               std::int32_t& count,
                                                               float samples_per_time,
                                                               std::int32_t last) {
  const float level = m_level_buffers[m_stage][start];
  m_segment_start = level;
  m_out_status = kOutStatusSendAtNextDecision;
  const bool segment_ends = m_samples_left < count;
  const std::int32_t written = !segment_ends ? count : m_samples_left > 0 ? m_samples_left : 0;
  // The delta is the previous segment's: it says whether the output was
  // streaming up to here. The previous sample is read before the fill: at
  // start 0 it is the buffer's last.
  if (SendRunStatus(last) && written > 0) AnnounceNewConstant(PreviousOutputSample(start), level);
  const double progress = curve_detail::WriteStep(level, m_env_out_buffer + start, written,
                                                  m_progress, m_progress_step);
  return FinishRun(start, count, written, segment_ends, progress, samples_per_time);
}

// After a run of written samples: the segment goes on past the call, or it
// ends within it and the next stage is set up (true: the call goes on).
__attribute__((always_inline)) inline bool Module::FinishRun(std::int32_t& start,
                                                            std::int32_t& count,
                                                            std::int32_t written,
                                                            bool segment_ends, double progress,
                                                            float samples_per_time) {
  if (!segment_ends) {
    m_progress = static_cast<float>(progress);
    m_samples_left -= count;
    m_clock.Advance(count);
    return false;
  }

  // The segment ends after its remaining samples, within this call.
  const std::int32_t run_start = start;
  start += written;
  count -= written;
  m_clock.Advance(written);
  m_stage += 1;
  if (m_stage < kStageEnded) {
    SetUpStage(m_stage, m_level_buffers[m_stage - 1][run_start], run_start, samples_per_time);
  } else {
    m_held_level = m_level_buffers[kStages - 1][run_start];
    m_sleep_countdown.Reload(m_block_frames);
  }
  return count > 0;
}

// One decision and the run it starts; false when the call is done.
__attribute__((always_inline)) inline bool Module::RunStage(std::int32_t& start,
                                                           std::int32_t& count) {
  const bool inputs_streaming = m_streaming_inputs != 0;
  if (start == 0) {
    if (inputs_streaming && m_display_update_rate_value != DISPLAY_SLOW) {
      // The host's clock at the buffer's first sample is the block's clock:
      // a status later in the call needs no further question.
      const std::uint32_t clock = SampleClock();
      if (clock > m_next_display_update) PeriodicDisplayUpdate();
      m_clock.Set(clock);
    } else {
      m_clock.StartBlock();
    }
  }

  const float samples_per_time = m_time_scaler_buffer[start] * m_samples_per_unit;
  const Decision decision = Decide(GateIsHigh(m_gate_level), start, samples_per_time);
  m_gate_armed = decision.gate_armed;
  std::int32_t last = m_out_status;
  if (!Apply(decision.action, start, count, samples_per_time, inputs_streaming, last)) return false;
  return m_shapes[m_stage] == SHAPE_STEP ? WriteStepRun(start, count, samples_per_time, last)
                                         : WriteRun(start, count, samples_per_time, last);
}

// The runs after a segment that ended within the call.
__attribute__((noinline)) void Module::RunStagesOn(std::int32_t start, std::int32_t count) {
  while (RunStage(start, count)) {
  }
}

// Most calls make one decision and write one run: that path is RunStages
// itself, without the set-up of a loop.
void Module::RunStages(std::int32_t start, std::int32_t count) {
  if (RunStage(start, count)) RunStagesOn(start, count);
}

void Module::ProcessGateStream(std::int32_t start, std::int32_t count) {
  SplitAtGateEdges(
      m_gate_buffer + start, count, m_prev_gate_sample,
      [this](bool high) { m_gate_level = high ? 1.0f : 0.0f; },
      [this, start](std::int32_t first, std::int32_t frames) {
        m_segment_process.code(this, start + first, frames);
      });
}

void Module::ProcessInactive(std::int32_t start, std::int32_t count) {
  if (m_display_update_rate_value != DISPLAY_SLOW && m_streaming_inputs != 0) {
    if (SampleClock() > m_next_display_update) PeriodicDisplayUpdate();
  } else {
    CountDownToSleep(count);
  }
  FillSamples(m_env_out_buffer + start, count, 0.0f);
}

}  // namespace kestrel::stage_envelope
