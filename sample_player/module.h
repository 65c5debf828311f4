#pragma once
// The sample player's DSP module: plays one record of a sample bank's table,
// reached through the link pin, between points that come from the record or
// from the User pins. Positions, bounds and points are frame indices into the
// selected sample, 0 to L; L is one past the last frame.
#include <cmath>
#include <cstdint>

#include "host_frame/block_clock.h"
#include "host_frame/gate_edges.h"
#include "host_frame/module_base.h"
#include "host_frame/sample_link_record.h"
#include "host_frame/sleep_countdown.h"

namespace kestrel::sample_player {

enum PinIndex : std::int32_t {
  PIN_LINK = 0,
  PIN_RATE = 1,
  PIN_GATE = 2,
  PIN_SAMPLE_NUMBER = 3,
  PIN_LEFT = 4,
  PIN_RIGHT = 5,
  PIN_ROOT_PITCH = 6,
  PIN_MOD_ACCURACY = 7,
  PIN_WAVE_QUALITY = 8,
  PIN_ACTIVE = 9,
  PIN_PLAY_PARAMS = 10,
  PIN_USER_LOOP_MODE = 11,
  PIN_USER_PLAY_MODE = 12,
  PIN_USER_START = 13,
  PIN_USER_END = 14,
  PIN_USER_LOOP_START = 15,
  PIN_USER_LOOP_END = 16,
  PIN_USER_LOOP_FRACTION = 17,
  PIN_USER_ZERO_CROSS = 18,
  PIN_LOOP_SHIFT_INDEX = 19,
  PIN_START_SHIFT = 20,
  PIN_POSITION_MODE = 21,
  PIN_POSITION_OUT = 22,
};

inline constexpr std::int32_t kPinCount = 23;

enum PlayState : std::int32_t {
  STATE_IDLE = 0,
  STATE_HELD = 1,
  STATE_RELEASED = 2,
  STATE_ENDED = 3,
  STATE_WRAPPED = 4,
  STATE_OSC = 5,
  STATE_OSC_RELEASED = 6,
};

// Play modes share their numbers with the states a crossing enters.
inline constexpr std::int32_t kPlayModeEnd = 3;
inline constexpr std::int32_t kPlayModeLoopRelease = 4;
inline constexpr std::int32_t kPlayModeOsc = 5;

inline constexpr std::uint32_t kFlipAll = 0xFFFFFFFFu;
inline constexpr std::uint32_t kNoLinkBits = 0xFFFFFFFFu;
inline constexpr std::int32_t kNotComputed = -1;
inline constexpr std::int32_t kNoRevision = -1;
// What m_live_revision points at while no usable record is selected.
inline constexpr std::int32_t kEmptySlotRevision = kNoRevision;
inline constexpr std::int32_t kNoLoopShift = -1;  // m_loop_length after a pass with index 0
// "User Loop Fraction" pin value to units of 2^-32 frame: 10 x 2^32.
inline constexpr double kLoopFractionUnitsPerPinUnit = 42949672960.0;

// Entries of ProcessTable.
enum ProcessEntry : std::int32_t {
  ENTRY_SILENCE_INACTIVE = 0,
  ENTRY_SILENCE_NO_SAMPLE = 1,
  ENTRY_GATE_SPLIT = 2,
  ENTRY_INNER_STEP_STREAMING = 3,  // +1 stereo
  ENTRY_INNER_MOD = 5,             // +1 stereo
  ENTRY_INNER_UNITY = 7,           // +1 stereo
  ENTRY_INNER_STEP = 9,            // +1 stereo
  ENTRY_STATIC_GATE_OFFSET = 8,    // entry k + 8 runs inner entry k with a static gate
  kProcessTableEntries = 19,
};

struct SampleFrames;

// The per-sample rate renderer's start for its next call, kept so that the
// call need not wait for it: a count of 2^-31 frames from the low bound,
// which holds the stored position (m_play_pos, m_play_frac) while they and
// m_low_bound still agree with it.
struct ModResume {
  std::int64_t half_units_from_low = 0;
  std::int32_t low_bound = 0;
};

class Module : public ModuleBase {
 public:
  using ModuleBase::ModuleBase;
  ~Module() override = default;

  void OnPinStateChange(Pin* pin) override;
  void Open() override;
  bool DescribePin(std::int32_t index, PinProperties* props) override;

  // --- Process functions (process_functions.cpp, render_*.cpp) ---
  void ProcessSilence(std::int32_t buffer_offset, std::int32_t sample_frames);
  void ProcessGateSplit(std::int32_t buffer_offset, std::int32_t sample_frames);
  void ProcessUnityMono(std::int32_t buffer_offset, std::int32_t sample_frames);
  void ProcessUnityStereo(std::int32_t buffer_offset, std::int32_t sample_frames);
  void ProcessStepMono(std::int32_t buffer_offset, std::int32_t sample_frames);
  void ProcessStepStereo(std::int32_t buffer_offset, std::int32_t sample_frames);
  void ProcessModMono(std::int32_t buffer_offset, std::int32_t sample_frames);
  void ProcessModStereo(std::int32_t buffer_offset, std::int32_t sample_frames);

  static const ProcessRef ProcessTable[kProcessTableEntries];

 private:
  // --- Parameter changes (pin_changes.cpp) ---
  void SelectSample();
  void ResolvePlaySettings();
  void OnLoopShiftIndexChange();
  void OnPositionModeChange();
  void RunCommonTail(bool ratio_changed, bool gate_opened);
  void ChooseProcessFunction();
  void ClearPointCaches();

  // --- Trigger and points (trigger.cpp, zero_crossing.cpp, loop_shift.cpp) ---
  void Trigger(std::int32_t offset, float ratio);
  void TriggerSampleSource(bool backward, std::int32_t shift);
  void TriggerUserForward(std::int32_t offset, std::int32_t shift);
  void TriggerUserBackward(std::int32_t offset, std::int32_t shift);
  std::int32_t FindCrossingBackward(std::int32_t p) const;
  std::int32_t FindCrossingForward(std::int32_t p) const;
  void ComputeLoopShift();
  // m_loop_length x min(m_max_loop_shift, "Loop Shift Index").
  std::int32_t LoopShiftOffset() const;
  // R(v x F) of a percentage pin value, saturated to 32 bits.
  std::int32_t PercentToFrames(double value) const;
  // A "User Loop Fraction" pin value in units of 2^-32 frame, truncated.
  static std::uint32_t LoopFractionUnits(float pin_value);
  std::int32_t StartClamp(std::int64_t frame) const;
  std::int32_t EndClamp(std::int64_t frame) const;
  // True while the engine must render silence: no usable record, or the bank emptied it.
  bool SlotIsEmpty() const { return *m_live_revision == kNoRevision; }
  // Whether the selection found a record the engine may play.
  bool HasPlayableSample() const { return m_live_revision != &kEmptySlotRevision; }
  bool UsesUserSource() const { return m_play_params != 0; }
  bool IsActive() const { return m_active != 0; }

  // --- Engine (playback_engine.cpp) ---
  // Skeleton steps 1 to 4; false when the call rendered silence and is done
  // (defined in playback_skeleton.h).
  bool BeginPlaybackCall(std::int32_t buffer_offset, std::int32_t sample_frames);
  // The state step; false: render silence for the rest of the call.
  bool StateStep(std::int32_t buffer_offset);
  // The states whose state step, with the gate on, only goes on rendering.
  bool KeepsPlayingUnchanged() const {
    return (m_state == STATE_HELD || m_state == STATE_OSC) && GateIsHigh(m_gate);
  }
  // The gate went off while held (release_region.cpp).
  void ApplyReleaseRegion(std::int32_t buffer_offset);
  // A crossing after the stretch's samples were counted: state, End stop,
  // bounce, loop refresh and placement. overshoot is signed 32.32.
  void HandleCrossing(std::int64_t overshoot, std::int32_t crossing_offset);
  void RefreshLoopRegion(std::int32_t crossing_offset);
  void RenderSilence(std::int32_t buffer_offset, std::int32_t sample_frames);
  std::uint32_t ResolvedClock() { return m_clock.Resolve(*this, PIN_LEFT); }
  void RefreshPositionIndicator();
  void WritePositionIndicator(std::uint32_t clock);
  float PositionIndicatorValue() const;
  // Step for this call of the fixed-step renderer (reads the rate while it streams).
  std::uint64_t StepForCall(std::int32_t buffer_offset);
  // The selected sample's frames as the renderers read them (reads_inside_sample.h).
  template <bool kStereo>
  SampleFrames Frames() const;
  // Travel is forward when the signs of m_ratio and m_direction agree.
  bool TravelsForward() const { return std::signbit(m_ratio) == std::signbit(m_direction); }
  // What a renderer did with one stretch of samples: how many it rendered and,
  // when the last of them crossed a bound, the signed 32.32 overshoot.
  struct Stretch {
    std::int32_t rendered_frames;
    bool crossed;
    std::int64_t overshoot;
  };
  // The skeleton shared by the six playback functions (playback_skeleton.h);
  // Renderer supplies the rate set-up and renders one stretch.
  template <class Renderer>
  void RunPlayback(Renderer& renderer, std::int32_t buffer_offset, std::int32_t sample_frames);
  template <bool kStereo>
  void PlayUnity(std::int32_t buffer_offset, std::int32_t sample_frames);
  template <bool kStereo>
  void PlayStep(std::int32_t buffer_offset, std::int32_t sample_frames);
  template <bool kStereo>
  void PlayMod(std::int32_t buffer_offset, std::int32_t sample_frames);

  // Pin variables: DT_FSAMPLE pins hold their buffer's address, list pins the value.
  float* m_link_in = nullptr;
  float* m_rate_in = nullptr;
  float* m_gate_in = nullptr;
  float* m_left_out = nullptr;
  float* m_right_out = nullptr;
  float* m_root_pitch_in = nullptr;
  float* m_user_start_in = nullptr;
  float* m_user_end_in = nullptr;
  float* m_user_loop_start_in = nullptr;
  float* m_user_loop_end_in = nullptr;
  float* m_user_loop_fraction_in = nullptr;
  float* m_start_shift_in = nullptr;
  float* m_position_out = nullptr;
  std::int16_t m_sample_number = 0;
  std::int16_t m_active = 0;
  std::int16_t m_user_play_mode = 0;
  std::int16_t m_mod_accuracy = 0;
  std::int16_t m_play_params = 0;
  std::int16_t m_user_loop_mode = 0;
  std::int16_t m_wave_quality = 0;
  std::int16_t m_user_zero_cross = 0;
  std::int16_t m_loop_shift_index = 0;
  std::int16_t m_position_mode = 0;

  // Pin values kept by OnPinStateChange.
  float m_gate = 0.0f;
  float m_prev_gate = 0.0f;
  float m_rate = 0.0f;
  float m_root_pitch = 0.0f;
  float m_user_loop_start = 0.0f;
  float m_user_loop_end = 0.0f;
  std::uint32_t m_user_loop_fraction = 0;
  std::uint32_t m_user_loop_mode_bits = 0;
  std::int32_t m_user_play_mode_value = 0;
  std::int32_t m_gate_streaming = 0;
  std::int32_t m_rate_streaming = 0;
  std::int32_t m_rate_reread = 0;
  std::int32_t m_user_start_streaming = 0;
  std::int32_t m_user_end_streaming = 0;
  std::int32_t m_user_loop_start_streaming = 0;
  std::int32_t m_user_loop_end_streaming = 0;
  std::int32_t m_user_loop_fraction_streaming = 0;
  std::int32_t m_start_shift_streaming = 0;

  // The selected sample, copied from its record at selection.
  std::uint32_t m_link_bits = 0;
  std::int16_t m_last_sample_number = 0;
  const SampleRecord* m_record = nullptr;
  std::int32_t m_rec_revision = 0;
  // Where the engine reads the revision live: the record's, or a constant -1
  // when the slot is empty, the record is unusable or the link is 0.
  const std::int32_t* m_live_revision = &kEmptySlotRevision;
  // Frame 0 of the left (or only) channel; right frame i is m_frame_data[i + m_right_offset].
  const float* m_frame_data = nullptr;
  std::int32_t m_data_begin = 0;
  std::int32_t m_data_end = 0;
  double m_frames_per_unit = 0.0;
  float m_sample_ratio = 0.0f;
  std::int32_t m_right_offset = 0;
  std::int32_t m_rec_start = 0;
  std::int32_t m_rec_end = 0;
  std::int32_t m_rec_loop_start = 0;
  std::int32_t m_rec_loop_end = 0;
  std::int32_t m_rec_play_mode = 0;
  std::int32_t m_rec_zero_cross = 0;
  std::uint32_t m_rec_loop_mode = 0;
  std::uint32_t m_rec_loop_fraction = 0;

  // Effective settings, from the Sample or the User source.
  std::int32_t m_play_mode = 0;
  std::uint32_t m_loop_mode = 0;
  std::uint32_t m_loop_fraction = 0;
  std::int16_t m_zero_cross = 0;
  double m_ratio = 0.0;
  double m_abs_ratio = 0.0;
  std::uint64_t m_step = 0;
  // The per-sample rate renderer's factors from root pitch and sample ratio,
  // set with m_ratio whenever either changes: the rate times
  // m_mod_ratio_factor is the ratio, the rate times m_mod_step_factor and
  // the direction the step.
  float m_mod_ratio_factor = 0.0f;
  double m_mod_step_factor = 0.0;
  float m_select_ratio = 0.0f;

  // Points and caches.
  std::int32_t m_start_point = 0;
  std::int32_t m_end_point = 0;
  std::int32_t m_loop_start_point = 0;
  std::int32_t m_loop_end_point = 0;
  std::int32_t m_base_loop_start = 0;
  std::int32_t m_base_loop_end = 0;
  std::int32_t m_sample_points_cache = 0;
  std::int32_t m_sample_loop_cache = 0;
  std::int32_t m_user_start_point = 0;
  std::int32_t m_user_end_point = 0;
  std::int32_t m_user_loop_start_point = 0;
  std::int32_t m_user_loop_end_point = 0;
  std::int32_t m_user_start_cache = 0;
  std::int32_t m_user_end_cache = 0;
  std::int32_t m_user_loop_start_cache = 0;
  std::int32_t m_user_loop_end_cache = 0;
  std::int32_t m_loop_length = 0;
  std::uint32_t m_max_loop_shift = 0;
  std::int32_t m_shift_span = 0;
  std::int32_t m_loop_shift_offset = 0;

  // Playback cursor and run state.
  std::int32_t m_play_pos = 0;
  std::uint32_t m_play_frac = 0;
  ModResume m_mod_resume;
  std::int32_t m_low_bound = 0;
  std::int32_t m_high_bound = 0;
  float m_direction = 0.0f;
  std::uint32_t m_flip_mask = 0;
  std::int32_t m_state = STATE_IDLE;
  BlockClock m_clock;
  ProcessRef m_inner_process{};
  std::int32_t m_may_sleep = 0;
  SleepCountdown m_sleep_countdown;
  std::int32_t m_block_length = 0;
  std::uint32_t m_position_interval = 0;
  std::uint32_t m_next_position_clock = 0;
  Pin* m_left_pin = nullptr;
  Pin* m_right_pin = nullptr;
  Pin* m_position_pin = nullptr;
};

}  // namespace kestrel::sample_player
