// The loop-shift geometry: how far "Loop Shift Index" moves the loop window,
// in whole loop lengths toward the end of the data.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "host_frame/number_conversion.h"
#include "sample_player/module.h"

namespace kestrel::sample_player {

std::int32_t Module::LoopShiftOffset() const {
  if (m_loop_length <= 0) return 0;
  const std::uint32_t steps =
      std::min(m_max_loop_shift, static_cast<std::uint32_t>(m_loop_shift_index));
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(m_loop_length) * steps);
}

void Module::ComputeLoopShift() {
  if (m_loop_shift_index == 0) {
    m_loop_shift_offset = 0;
    if (m_loop_length == 0) m_loop_length = kNoLoopShift;
    return;
  }
  m_user_loop_end_cache = kNotComputed;
  m_user_loop_start_cache = kNotComputed;
  m_sample_loop_cache = kNotComputed;

  const std::int32_t length = m_data_end;
  std::int32_t lo;
  std::int32_t hi;
  if (!UsesUserSource()) {
    lo = m_rec_loop_start;
    hi = m_rec_loop_end;
    if (m_zero_cross != 0) {
      lo = FindCrossingBackward(lo);
      hi = FindCrossingForward(hi);
    }
  } else {
    std::int32_t a = PercentToFrames(m_user_loop_start);
    std::int32_t b = PercentToFrames(m_user_loop_end);
    if (static_cast<std::uint32_t>(b) < static_cast<std::uint32_t>(a)) std::swap(a, b);
    lo = StartClamp(a);
    hi = b < 0 ? 1 : (b > length ? length : b);
    if (m_zero_cross != 0) {
      if (hi == lo) hi = lo + 1;
      lo = FindCrossingBackward(lo);
      hi = FindCrossingForward(hi);
    }
  }

  const std::int32_t loop_frames = hi > lo ? hi - lo : lo - hi;
  m_shift_span = length - lo;
  if (loop_frames == 0) {
    // An empty loop has no shift step: it plays unshifted.
    m_loop_length = kNoLoopShift;
    m_max_loop_shift = 0;
    m_loop_shift_offset = 0;
    return;
  }
  m_loop_length = loop_frames;
  // When not even one loop length fits before the end of the data, the loop stays put.
  const std::uint32_t whole_lengths =
      static_cast<std::uint32_t>(m_shift_span) / static_cast<std::uint32_t>(m_loop_length);
  m_max_loop_shift = whole_lengths > 0 ? whole_lengths - 1 : 0;
  m_loop_shift_offset = LoopShiftOffset();
}

}  // namespace kestrel::sample_player
