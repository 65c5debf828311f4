// The gate falling while a note is held, in a loop or not: the state step
// turns STATE_HELD into STATE_RELEASED and calls this, which moves the bound
// the note travels towards to the end point (forward) or the start point
// (backward), so the loop it was repeating plays out into the tail. With the
// User points the bound comes from the User pins at the release sample; a
// note already past that point plays on to the last frame of the data
// (forward) or to frame 0 (backward) instead.
#include <cmath>
#include <cstdint>

#include "sample_player/module.h"

namespace kestrel::sample_player {

void Module::ApplyReleaseRegion(std::int32_t buffer_offset) {
  const bool backward = std::signbit(m_ratio);
  if (m_play_params == 0) {
    if (backward) {
      m_low_bound = m_start_point;
    } else {
      m_high_bound = m_end_point;
    }
    return;
  }
  const std::int32_t length_frames = m_data_end;
  if (!backward) {
    if (m_user_end_cache == kNotComputed) {
      std::int32_t end = EndClamp(PercentToFrames(std::fabs(m_user_end_in[buffer_offset])));
      if (m_zero_cross != 0) end = FindCrossingForward(end);
      end -= 1;
      m_user_end_point = m_user_end_cache = end;
    }
    if (m_play_pos > m_user_end_cache) {
      m_user_end_cache = kNotComputed;
      m_high_bound = length_frames - 1;
    } else {
      m_high_bound = m_user_end_cache;
    }
    if (m_user_end_streaming != 0) m_user_end_cache = kNotComputed;
    return;
  }
  if (m_user_start_cache == kNotComputed || m_start_shift_streaming != 0) {
    const std::int64_t start =
        static_cast<std::int64_t>(PercentToFrames(std::fabs(m_user_start_in[buffer_offset]))) +
        PercentToFrames(m_start_shift_in[buffer_offset]);
    std::int32_t begin = StartClamp(start);
    if (m_zero_cross != 0) begin = FindCrossingBackward(begin);
    m_user_start_point = m_user_start_cache = begin;
  }
  if (m_play_pos < m_user_start_cache) {
    m_user_start_cache = kNotComputed;
    m_low_bound = 0;
  } else {
    m_low_bound = m_user_start_cache;
  }
  if (m_user_start_streaming != 0) m_user_start_cache = kNotComputed;
}

}  // namespace kestrel::sample_player
