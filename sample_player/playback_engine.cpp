// The play-state machine and what the six playback functions share: the
// start of a call, the state step, crossings with bounce and loop refresh,
// silence with output reports and sleep requests, and the position indicator.
// The release region is in release_region.cpp.
#include <cmath>
#include <cstdint>

#include "host_frame/gate_edges.h"
#include "host_frame/number_conversion.h"
#include "host_frame/sample_fill.h"
#include "sample_player/fixed_point.h"
#include "sample_player/module.h"
#include "sample_player/ratio_product.h"

namespace kestrel::sample_player {

// Decides what a renderer plays next from the gate, the rate and the loop settings, and fills in
// silence when nothing plays. RunPlayback asks StateStep before a stretch unless
// KeepsPlayingUnchanged holds; false sends the rest of the call to RenderSilence. When a stretch
// ends on a bound, HandleCrossing stores the next state, renews the bounds through
// RefreshLoopRegion and places the position, and a later StateStep acts on that state. Trigger
// receives m_ratio, so a reread rate has to be stored before the state step.
std::uint64_t Module::StepForCall(std::int32_t buffer_offset) {
  if (m_rate_reread == 0) return m_step;
  // A NaN rate passes through both products with its own sign. Its step is then 0, so the position
  // stands still while the direction stays defined.
  const double ratio = ProductKeepingRateNaN(
      ProductKeepingRateNaN(m_rate_in[buffer_offset] * 10.0, static_cast<double>(m_root_pitch)),
      static_cast<double>(m_sample_ratio));
  // The sign survives only in m_ratio, since the step is a magnitude: a ratio of -1.5 gives the
  // step 6442450944, or 1.5 times 2^32.
  m_ratio = ratio;
  m_abs_ratio = std::fabs(ratio);
  return StepOfRatio(m_abs_ratio);
}

// Makes at most one transition per call. A high gate found in STATE_ENDED changes nothing: the
// gate must first be seen low here, then high, before the note triggers again.
bool Module::StateStep(std::int32_t buffer_offset) {
  const bool gate_on = GateIsHigh(m_gate);
  switch (m_state) {
    case STATE_IDLE:
      if (!gate_on) return false;
      Trigger(buffer_offset, static_cast<float>(m_ratio));
      m_state = m_play_mode == kPlayModeOsc ? STATE_OSC : STATE_HELD;
      m_left_pin->SendStatus(ResolvedClock(), STATUS_STREAMING);
      m_right_pin->SendStatus(m_clock.Value(), STATUS_STREAMING);
      return true;
    case STATE_HELD:
      if (!gate_on) {
        m_state = STATE_RELEASED;
        ApplyReleaseRegion(buffer_offset);
      }
      return true;
    case STATE_RELEASED:
      if (gate_on) {
        Trigger(buffer_offset, static_cast<float>(m_ratio));
        m_state = STATE_HELD;
      }
      return true;
    case STATE_ENDED:
      if (!gate_on) m_state = STATE_IDLE;
      return false;
    case STATE_WRAPPED:
      // There is no Trigger here, so the loop goes on from the position that HandleCrossing
      // placed.
      if (gate_on) {
        m_state = STATE_HELD;
        return true;
      }
      if (m_loop_mode != 0 && m_direction == 1.0f) {
        // A bounce that turns a released-while-looping note forward releases
        // it here, not at the next call's start: otherwise whether the note
        // plays out its tail or stops at the loop end would depend on where
        // the host starts its calls.
        m_state = STATE_RELEASED;
        ApplyReleaseRegion(buffer_offset);
        return true;
      }
      m_state = STATE_IDLE;
      return false;
    case STATE_OSC:
      if (!gate_on) m_state = STATE_OSC_RELEASED;
      return true;
    case STATE_OSC_RELEASED:
      if (gate_on) {
        Trigger(buffer_offset, static_cast<float>(m_ratio));
        m_state = STATE_OSC;
      }
      return true;
    default:
      // Only a play mode outside 3 to 5 leads here: nothing plays.
      return false;
  }
}

void Module::HandleCrossing(std::int64_t overshoot, std::int32_t crossing_offset) {
  Position offset = static_cast<Position>(overshoot);
  m_play_frac = FractionPart(offset);
  // The play mode's number is itself the next state, so the two sets of values must stay matched.
  m_state = m_play_mode;
  if (m_play_mode == kPlayModeEnd) return;
  // A crossing that finds m_flip_mask zero wraps even in a loop mode; the mask is set below, so
  // later crossings turn around while it stays set.
  if (m_loop_mode != 0 && m_flip_mask != 0) {
    offset = 0 - offset;
    m_direction = -m_direction;
  }
  m_flip_mask = kFlipAll;
  RefreshLoopRegion(crossing_offset);
  const std::int32_t low = m_low_bound;
  const std::int32_t high = m_high_bound;
  Position placed;
  // With bounds 100 and 200 and a rising overshoot of 1.25 frames, a wrap lands at 101.25 and a
  // bounce at 198.75, moving down. With bounds 100 and 101 the wrap would reach frame 101, outside
  // the loop, so it restarts at 100.
  if (TravelsForward()) {
    placed = MakePosition(low, 0) + offset;
    if (FramePart(placed) >= high) placed = MakePosition(low, 0);
  } else {
    placed = MakePosition(high, 0) + offset;
    if (FramePart(placed) < low) placed = MakePosition(high, 0);
  }
  m_play_pos = FramePart(placed);
  m_play_frac = FractionPart(placed);
}

void Module::RefreshLoopRegion(std::int32_t crossing_offset) {
  const std::int32_t length_frames = m_data_end;
  if (m_play_params == 0) {
    // The points are worked out once and reused until the cache is set back to kNotComputed.
    if (m_sample_loop_cache == kNotComputed) {
      m_sample_loop_cache = 0;
      std::int32_t loop_start = m_base_loop_start + m_loop_shift_offset;
      if (loop_start >= length_frames) loop_start = length_frames - 1;
      if (m_zero_cross != 0) loop_start = FindCrossingBackward(loop_start);
      m_loop_start_point = loop_start;
      std::int32_t loop_end = m_base_loop_end + m_loop_shift_offset;
      if (loop_end >= length_frames) loop_end = length_frames;
      if (m_zero_cross != 0) {
        // Compares with the start after its own search has moved it. If both are 500, the forward
        // search begins at 501.
        if (loop_end == loop_start) loop_end += 1;
        loop_end = FindCrossingForward(loop_end);
      }
      m_loop_end_point = loop_end;
    }
    m_low_bound = m_loop_start_point;
    m_high_bound = m_loop_end_point;
    return;
  }
  if (m_user_loop_fraction_streaming != 0) {
    m_user_loop_fraction = m_loop_fraction =
        LoopFractionUnits(m_user_loop_fraction_in[crossing_offset]);
  }
  if (m_user_loop_start_cache == kNotComputed) {
    const std::int64_t shifted =
        static_cast<std::int64_t>(PercentToFrames(m_user_loop_start_in[crossing_offset])) +
        m_loop_shift_offset;
    std::int32_t loop_start = StartClamp(shifted);
    if (m_zero_cross != 0) loop_start = FindCrossingBackward(loop_start);
    m_user_loop_start_point = loop_start;
    // A streaming pin leaves the cache at kNotComputed, so its value is read again at each
    // crossing.
    m_user_loop_start_cache = m_user_loop_start_streaming != 0 ? kNotComputed : loop_start;
  }
  if (m_user_loop_end_cache == kNotComputed) {
    const std::int64_t shifted =
        static_cast<std::int64_t>(PercentToFrames(m_user_loop_end_in[crossing_offset])) +
        m_loop_shift_offset;
    std::int32_t loop_end = EndClamp(shifted);
    if (m_zero_cross != 0) {
      if (loop_end == m_user_loop_start_point) loop_end += 1;
      loop_end = FindCrossingForward(loop_end);
    }
    m_user_loop_end_point = loop_end;
    m_user_loop_end_cache = m_user_loop_end_streaming != 0 ? kNotComputed : loop_end;
  }
  // Start and end may arrive reversed: 800 and 300 give the bounds 300 and 800, while the stored
  // points keep their roles.
  if (m_user_loop_start_point <= m_user_loop_end_point) {
    m_low_bound = m_user_loop_start_point;
    m_high_bound = m_user_loop_end_point;
  } else {
    m_low_bound = m_user_loop_end_point;
    m_high_bound = m_user_loop_start_point;
  }
}

void Module::RenderSilence(std::int32_t buffer_offset, std::int32_t sample_frames) {
  // With m_may_sleep at 0 the countdown does not run at all. The reports go out before the clock
  // advances, so they carry the time at which this silence starts.
  if (m_may_sleep != 0 && m_sleep_countdown.CountDown(sample_frames)) {
    m_left_pin->SendStatus(ResolvedClock(), STATUS_ONE_CHANGE);
    m_right_pin->SendStatus(m_clock.Value(), STATUS_ONE_CHANGE);
    if (m_position_mode != 0) WritePositionIndicator(m_clock.Value());
    CallHost(HOST_SLEEP);
    m_sleep_countdown.Reload(m_block_length);
  }
  m_clock.Advance(sample_frames);
  FillSamples(m_left_out + buffer_offset, sample_frames, 0.0f);
  FillSamples(m_right_out + buffer_offset, sample_frames, 0.0f);
}

float Module::PositionIndicatorValue() const {
  const std::int32_t length_frames = m_data_end - m_data_begin;
  if (length_frames <= 0) return 0.0f;
  const float value = static_cast<float>(static_cast<double>(m_play_pos) / length_frames * 10.0);
  // Frame 250 of 1000 gives 2.5. A position outside the sample reports 0 instead of being held at
  // the nearer end.
  if (!(value >= 0.0f && value <= 10.0f)) return 0.0f;
  return value;
}

void Module::WritePositionIndicator(std::uint32_t clock) {
  const float value = PositionIndicatorValue();
  FillSamples(m_position_out, m_block_length, value);
  m_position_pin->SendStatus(clock, STATUS_ONE_CHANGE);
}

void Module::RefreshPositionIndicator() {
  if (m_position_mode == 0) return;
  const std::uint32_t now = SampleClock();
  // RunPlayback zeroes m_next_position_clock in STATE_ENDED for renderers that ask for it, which
  // lets the next call write without waiting out the interval.
  if (now < m_next_position_clock) return;
  m_next_position_clock = now + m_position_interval;
  WritePositionIndicator(now);
}

}  // namespace kestrel::sample_player
