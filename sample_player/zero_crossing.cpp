// Searches for rising zero crossings: frame q - 1 negative (sign bit set,
// -0.0 included) and frame q non-negative. Only sign bits are inspected.
#include "host_frame/float_bits.h"
#include "sample_player/module.h"

namespace kestrel::sample_player {

namespace {

bool SignBitSet(const float* frames, std::int32_t index) { return FloatBits(frames[index]) < 0; }

}  // namespace

// The largest q in [2, p] with a rising crossing, else 0. Frame 0 is never read.
std::int32_t Module::FindCrossingBackward(std::int32_t p) const {
  const std::int32_t last = m_data_end - 1;
  std::int32_t i = p < last ? p : last;
  while (i > 0 && SignBitSet(m_frame_data, i)) --i;
  if (i <= 0) return 0;
  for (std::int32_t j = i - 1; j > 0; --j) {
    if (SignBitSet(m_frame_data, j)) return j + 1;
  }
  return 0;
}

// The smallest q in [p, L - 1] with a rising crossing, else L. Frame L is never read.
std::int32_t Module::FindCrossingForward(std::int32_t p) const {
  const std::int32_t length = m_data_end;
  std::int32_t i = p > 1 ? p - 1 : 0;
  while (i < length && !SignBitSet(m_frame_data, i)) ++i;
  if (i >= length) return length;
  ++i;
  while (i < length && SignBitSet(m_frame_data, i)) ++i;
  return i;
}

}  // namespace kestrel::sample_player
