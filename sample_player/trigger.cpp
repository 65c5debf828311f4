// Placing a note: the start position and the first play region, from the
// record's points or the User pins, forward or backward.
#include <cmath>

#include "host_frame/number_conversion.h"
#include "sample_player/module.h"

namespace kestrel::sample_player {

std::int32_t Module::PercentToFrames(double value) const {
  return RoundToInt32(value * m_frames_per_unit);
}

// The product is truncated to 64 bits first and then cut to its low 32 bits, so a negative or
// oversized pin value wraps modulo 2^32 instead of saturating: -1 unit becomes 0xFFFFFFFF.
std::uint32_t Module::LoopFractionUnits(float pin_value) {
  return static_cast<std::uint32_t>(
      TruncateTo<std::int64_t>(static_cast<double>(pin_value) * kLoopFractionUnitsPerPinUnit));
}

// A start point is a frame that exists: 0 to L - 1.
std::int32_t Module::StartClamp(std::int64_t frame) const {
  // Takes 64 bits so that a caller can add a shift to a frame without overflow. Both clamps count
  // on m_data_end being at least 1. With 100 frames, frame 100 becomes 99 here, while EndClamp
  // keeps it at 100.
  if (frame < 0) return 0;
  if (frame >= m_data_end) return m_data_end - 1;
  return static_cast<std::int32_t>(frame);
}

// An end point is one past a frame that exists: 1 to L.
std::int32_t Module::EndClamp(std::int64_t frame) const {
  if (frame <= 0) return 1;
  if (frame > m_data_end) return m_data_end;
  return static_cast<std::int32_t>(frame);
}

// Resets the fraction and flip state, then lets one of three routines set m_play_pos, m_low_bound
// and m_high_bound. The reset must come first, because those routines may clear m_flip_mask again.
void Module::Trigger(std::int32_t offset, float ratio) {
  m_play_frac = 0;
  m_direction = 1.0f;
  m_flip_mask = kFlipAll;
  const std::int32_t shift = PercentToFrames(m_start_shift_in[offset]);
  // The sign bit decides, not a comparison with zero, so a ratio of -0.0 also starts backward.
  const bool backward = std::signbit(ratio);
  if (!UsesUserSource()) {
    TriggerSampleSource(backward, shift);
  } else if (backward) {
    TriggerUserBackward(offset, shift);
  } else {
    TriggerUserForward(offset, shift);
  }
}

void Module::TriggerSampleSource(bool backward, std::int32_t shift) {
  // The points are kept from one trigger to the next. While m_start_shift_streaming is set the
  // cache is never marked as filled here, so each trigger applies its own shift.
  if (m_sample_points_cache == kNotComputed) {
    const std::int32_t start = StartClamp(static_cast<std::int64_t>(m_rec_start) + shift);
    if (m_zero_cross != 0) {
      m_start_point = FindCrossingBackward(start);
      m_end_point = FindCrossingForward(m_rec_end) - 1;
      m_base_loop_start = m_loop_start_point = FindCrossingBackward(m_rec_loop_start);
      m_base_loop_end = m_loop_end_point = FindCrossingForward(m_rec_loop_end);
    } else {
      // Only the shifted start is clamped; the other record points are taken as they stand. The
      // end point is stored one lower than the record's, the loop end is not: m_rec_end 1000 gives
      // m_end_point 999.
      m_start_point = start;
      m_end_point = m_rec_end - 1;
      m_base_loop_start = m_loop_start_point = m_rec_loop_start;
      m_base_loop_end = m_loop_end_point = m_rec_loop_end;
    }
    if (m_start_shift_streaming == 0) m_sample_points_cache = 0;
  }

  const bool end_mode = m_play_mode == kPlayModeEnd;
  const bool shifted = m_loop_shift_index != 0;
  if (!backward) {
    m_low_bound = m_play_pos = m_start_point;
    if (end_mode) {
      m_high_bound = m_end_point;
    } else if (shifted) {
      // With a loop shift the first region ends where the base loop begins, and the cleared cache
      // forces the sample loop to be worked out anew.
      m_high_bound = m_base_loop_start;
      if (m_loop_mode != 0) m_flip_mask = 0;
      m_sample_loop_cache = kNotComputed;
    } else {
      m_high_bound = m_base_loop_end;
    }
  } else {
    m_high_bound = m_end_point;
    // The high bound is exclusive, so backward play begins one frame below it: m_end_point 999
    // starts at frame 998.
    m_play_pos = m_end_point - 1;
    if (end_mode) {
      m_low_bound = m_start_point;
    } else if (shifted) {
      m_low_bound = m_base_loop_end;
      if (m_loop_mode != 0) m_flip_mask = 0;
      m_sample_loop_cache = kNotComputed;
    } else {
      // The loop points swap roles against the forward case: travelling down, the region ends at
      // the loop start, or at the loop end when shifted.
      m_low_bound = m_base_loop_start;
    }
  }
}

void Module::TriggerUserForward(std::int32_t offset, std::int32_t shift) {
  const bool zero_cross = m_zero_cross != 0;
  const std::int32_t last_frame = m_data_end - 1;

  if (m_user_start_cache == kNotComputed || m_start_shift_streaming != 0) {
    // The pin's sign is dropped, and the sum is formed in 64 bits before clamping.
    const std::int64_t start =
        static_cast<std::int64_t>(PercentToFrames(std::fabs(m_user_start_in[offset]))) + shift;
    m_user_start_point = StartClamp(start);
    if (zero_cross) m_user_start_point = FindCrossingBackward(m_user_start_point);
  }
  m_user_start_cache = m_low_bound = m_play_pos = m_user_start_point;
  // Dropped only after the bounds have been set, so a streaming pin is read again at the next
  // trigger.
  if (m_user_start_streaming != 0) m_user_start_cache = kNotComputed;

  if (m_play_mode == kPlayModeEnd) {
    if (m_user_end_cache == kNotComputed) {
      std::int32_t end = EndClamp(PercentToFrames(std::fabs(m_user_end_in[offset])));
      if (zero_cross) end = FindCrossingForward(end);
      m_user_end_point = m_user_end_cache = end - 1;
    }
    const bool fell_back = m_user_end_point <= m_user_start_point;
    // An end at or before the start gives way to the last frame: start 500 and end 299 in 1000
    // frames yield 999. The cache is then dropped, so the substitute does not outlive this
    // trigger.
    if (fell_back) m_user_end_point = m_user_end_cache = last_frame;
    m_high_bound = m_user_end_cache;
    if (fell_back || m_user_end_streaming != 0) m_user_end_cache = kNotComputed;
    return;
  }

  if (m_loop_shift_index != 0) {
    m_user_loop_start_point =
        StartClamp(PercentToFrames(std::fabs(m_user_loop_start_in[offset])));
    if (zero_cross) m_user_loop_start_point = FindCrossingBackward(m_user_loop_start_point);
    m_high_bound = m_user_loop_start_point;
    m_user_loop_start_cache = kNotComputed;
    if (m_loop_mode != 0) m_flip_mask = 0;
    return;
  }

  if (m_user_loop_end_cache == kNotComputed) {
    m_user_loop_end_point = EndClamp(PercentToFrames(std::fabs(m_user_loop_end_in[offset])));
    if (zero_cross) m_user_loop_end_point = FindCrossingForward(m_user_loop_end_point);
  }
  // The fallback is m_data_end, not last_frame, because a loop end is stored without the
  // subtraction of one.
  if (m_user_loop_end_point <= m_user_start_point) m_user_loop_end_point = m_data_end;
  m_high_bound = m_user_loop_end_point;
  m_user_loop_end_cache = kNotComputed;
}

void Module::TriggerUserBackward(std::int32_t offset, std::int32_t shift) {
  const bool zero_cross = m_zero_cross != 0;

  if (m_user_end_cache == kNotComputed) {
    std::int32_t end = EndClamp(PercentToFrames(std::fabs(m_user_end_in[offset])));
    if (zero_cross) end = FindCrossingForward(end);
    m_user_end_point = m_user_end_cache = end - 1;
  }
  // The bound must be copied before the cache may be invalidated below, since the start position
  // and the later checks rely on it.
  m_high_bound = m_user_end_cache;
  m_play_pos = m_high_bound - 1;
  if (m_user_end_streaming != 0) m_user_end_cache = kNotComputed;

  if (m_play_mode == kPlayModeEnd) {
    if (m_user_start_cache == kNotComputed || m_start_shift_streaming != 0) {
      const std::int64_t start =
          static_cast<std::int64_t>(PercentToFrames(std::fabs(m_user_start_in[offset]))) +
          shift;
      m_user_start_point = StartClamp(start);
      if (zero_cross) m_user_start_point = FindCrossingBackward(m_user_start_point);
    }
    // Here the end is already fixed, so a conflict is settled by moving the start to frame 0: high
    // bound 299 with start 500 plays down to 0.
    const bool fell_back = m_user_start_point > m_high_bound;
    if (fell_back) m_user_start_point = 0;
    m_user_start_cache = m_low_bound = m_user_start_point;
    if (fell_back || m_user_start_streaming != 0) m_user_start_cache = kNotComputed;
    return;
  }

  if (m_loop_shift_index != 0) {
    m_user_loop_end_point = EndClamp(PercentToFrames(std::fabs(m_user_loop_end_in[offset])));
    if (zero_cross) m_user_loop_end_point = FindCrossingForward(m_user_loop_end_point);
    m_low_bound = m_user_loop_end_point;
    m_user_loop_end_cache = kNotComputed;
    if (m_loop_mode != 0) m_flip_mask = 0;
    return;
  }

  if (m_user_loop_start_cache == kNotComputed) {
    m_user_loop_start_point =
        StartClamp(PercentToFrames(std::fabs(m_user_loop_start_in[offset])));
    if (zero_cross) m_user_loop_start_point = FindCrossingBackward(m_user_loop_start_point);
  }
  if (m_user_loop_start_point > m_high_bound) m_user_loop_start_point = 0;
  m_low_bound = m_user_loop_start_point;
  // The loop pins are read afresh at the next trigger whether or not they stream.
  m_user_loop_start_cache = kNotComputed;
}

}  // namespace kestrel::sample_player
