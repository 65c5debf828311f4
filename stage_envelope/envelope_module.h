#pragma once
// The 12-segment envelope: 13 level points joined by 12 segments, each with
// its own time and curve shape, a sustain point, a repeat point, and an
// information record for a display.
#include <cstdint>

#include "host_frame/block_clock.h"
#include "host_frame/envelope_info_record.h"
#include "host_frame/module_base.h"
#include "host_frame/sleep_countdown.h"

namespace kestrel::stage_envelope {

inline constexpr std::int32_t kStages = kEnvelopeStages;
inline constexpr std::int32_t kStageEnded = 12;
inline constexpr std::int32_t kStageNotStarted = 13;
inline constexpr std::int32_t kPointOff = -1;

// m_out_status besides the statuses sent: none is known to have been sent (a
// restart, a reset, a new sustain point), and the one a Step segment leaves.
// Either way the next decision sends the status it finds.
inline constexpr std::int32_t kOutStatusUnknown = -1;
inline constexpr std::int32_t kOutStatusSendAtNextDecision = 0;

// m_gate_armed: whether a high gate restarts the envelope from the start of a
// pass without a sustain point, or has done so already.
inline constexpr std::int32_t kGateArmed = -1;
inline constexpr std::int32_t kGateSpent = 0;

enum DisplayRate : std::int16_t { DISPLAY_SLOW = 0, DISPLAY_MED = 1, DISPLAY_FAST = 2 };

enum PinNumber : std::int32_t {
  PIN_GATE = 0,
  PIN_TIME_SCALER = 1,
  PIN_ENV_OUT = 2,
  PIN_SUSTAIN_STAGE = 3,
  PIN_REPEAT_FROM_STAGE = 4,
  PIN_START_LEVEL = 5,
  PIN_LEVEL_1 = 6,
  PIN_TIME_1 = 18,
  PIN_SHAPE_1 = 30,
  PIN_TIME_MODE = 42,
  PIN_RETRIGGER_MODE = 43,
  PIN_REPEAT_MODE = 44,
  PIN_FAST_GATE = 45,
  PIN_ACTIVE = 46,
  PIN_DISPLAY_UPDATE_RATE = 47,
  PIN_ENVELOPE_INFO = 48,
  kPinCount = 49,
};

class Module : public ModuleBase {
 public:
  using ModuleBase::ModuleBase;

  void Open() override;
  void OnEvent(HostEvent* event) override;
  bool DescribePin(std::int32_t index, PinProperties* props) override;
  void OnPinStateChange(Pin* pin) override;

  void ProcessStages(std::int32_t start, std::int32_t count);
  void ProcessGateStream(std::int32_t start, std::int32_t count);
  void ProcessInactive(std::int32_t start, std::int32_t count);
  // The stage engine proper: ProcessStages for the host's call, or for one
  // piece of a call cut by ProcessGateStream.
  void RunStages(std::int32_t start, std::int32_t count);

 private:
  void SelectProcessFunction(bool displayed_value_changed);
  void RecomputeTotalTime();
  void SendEnvelopeInfo();
  void PeriodicDisplayUpdate();

  // What the stage engine does at a decision: the outcomes of the decision table.
  enum class Action { kHold, kSustainHold, kRestart, kRepeatFromEnd, kRepeatFromSustain, kRelease, kRun };
  struct Decision {
    Action action;
    std::int32_t gate_armed;  // m_gate_armed from the decision on
  };
  // The decision table, for the stage the envelope is in and the gate.
  Decision Decide(bool gate_high, std::int32_t at, float samples_per_time) const;
  // Carries out a decision. A hold writes the rest of the call (false: the
  // call is done); a restart, a repeat or a release sets up the stage to run.
  bool Apply(Action action, std::int32_t start, std::int32_t count, float samples_per_time,
             bool inputs_streaming, std::int32_t& last);
  // Writes stage m_stage from start, up to the end of its segment or of the
  // call. False when the call is done; otherwise start and count move past
  // the written samples and the next stage is set up.
  bool WriteRun(std::int32_t& start, std::int32_t& count, float samples_per_time,
                std::int32_t last);
  // RunStages: one decision and its run (false when the call is done), and
  // the loop of them after a segment that ended within the call.
  bool RunStage(std::int32_t& start, std::int32_t& count);
  void RunStagesOn(std::int32_t start, std::int32_t count);
  // Sends the status of the run about to be written, if it is new; true when
  // the run stays at STATUS_ONE_CHANGE.
  bool SendRunStatus(std::int32_t last);
  // WriteRun for a Step segment.
  bool WriteStepRun(std::int32_t& start, std::int32_t& count, float samples_per_time,
                    std::int32_t last);
  // The end of WriteRun and WriteStepRun, with the progress after the run.
  bool FinishRun(std::int32_t& start, std::int32_t& count, std::int32_t written,
                 bool segment_ends, double progress, float samples_per_time);

  // Stage engine steps; each returns after writing its part of the call.
  void Hold(std::int32_t start, std::int32_t count, std::int32_t last, bool inputs_streaming);
  void SustainHold(std::int32_t start, std::int32_t count, std::int32_t last,
                   std::int32_t sustain_point, bool inputs_streaming);
  void SetUpStage(std::int32_t stage, float start_level, std::int32_t at, float samples_per_time);
  bool RepeatLoopIsEmpty(std::int32_t from_stage, std::int32_t to_point, std::int32_t at,
                         float samples_per_time) const;
  void CountDownToSleep(std::int32_t count);
  // An output whose last status is STATUS_ONE_CHANGE and whose new constant
  // differs from the previous output sample reports STATUS_ONE_CHANGE again,
  // so whatever reads it takes the new value.
  void AnnounceNewConstant(float previous, float value);
  std::uint32_t ResolvedClock() { return m_clock.Resolve(*this, PIN_ENV_OUT); }

  // Level point 0 is "Start Level", points 1..12 are "Level 1".."Level 12".
  const float* LevelPointBuffer(std::int32_t point) const {
    return point == 0 ? m_start_level_buffer : m_level_buffers[point - 1];
  }
  float PreviousOutputSample(std::int32_t start) const {
    return m_env_out_buffer[start > 0 ? start - 1 : m_block_frames - 1];
  }
  bool FastGateOn() const { return m_fast_gate_value != 0; }

  // Pin variables: the host keeps each audio pin's variable at its buffer.
  float* m_gate_buffer{};
  float* m_env_out_buffer{};
  float* m_start_level_buffer{};
  float* m_time_scaler_buffer{};
  float* m_level_buffers[kStages]{};
  float* m_time_buffers[kStages]{};

  // Per level/time pin j (entry j - 1).
  std::int32_t m_level_streaming[kStages]{};
  std::int32_t m_time_streaming[kStages]{};
  std::int32_t m_level_status[kStages]{};
  float m_time_values[kStages]{};
  float m_level_values[kStages]{};

  EnvelopeInfo m_info{};
  std::intptr_t m_info_handle{};
  std::uint32_t m_info_counter{};

  std::int32_t m_start_level_streaming{};
  float m_prev_gate_sample{};
  float m_samples_per_unit{};
  float m_gate_level{};
  float m_held_level{};
  float m_total_time{};
  float m_time_ratio{};
  float m_segment_start{};
  float m_segment_delta{};
  float m_progress{};
  float m_progress_step{};
  std::int32_t m_samples_left{};
  BlockClock m_clock;
  std::uint32_t m_next_display_update{};
  std::int32_t m_stage{};
  std::int32_t m_sustain_stage{};
  std::int32_t m_repeat_stage{};
  std::int32_t m_gate_armed{};
  std::int32_t m_streaming_inputs{};
  std::int32_t m_display_interval{};
  std::int32_t m_int_sample_rate{};
  std::int32_t m_gate_streaming{};
  std::int32_t m_block_frames{};
  SleepCountdown m_sleep_countdown;
  ProcessRef m_segment_process{};
  Pin* m_env_out_pin{};
  std::int32_t m_out_status{};

  std::int16_t m_shapes[kStages]{};
  std::int16_t m_active{};
  std::int16_t m_active_value{};
  std::int16_t m_time_mode_value{};
  std::int16_t m_retrigger_mode_value{};
  std::int16_t m_repeat_mode_value{};
  std::int16_t m_repeat_from_value{};
  std::int16_t m_sustain_stage_value{};
  std::int16_t m_fast_gate_value{};
  std::int16_t m_display_update_rate_value{};
};

}  // namespace kestrel::stage_envelope
