#pragma once
// Finding where a streaming gate changes between high (greater than zero) and
// low, four samples per comparison.
#include <cstdint>
#include <xmmintrin.h>

namespace kestrel::envelope {

// The first index from `from` on whose sample is not `high`, or `count`.
inline std::int32_t NextGateEdge(const float* gate, std::int32_t from, std::int32_t count,
                                 bool high) {
  const __m128 zero = _mm_setzero_ps();
  const int steady_mask = high ? 0xF : 0x0;
  std::int32_t i = from;
  for (; i + 4 <= count; i += 4) {
    const int mask = _mm_movemask_ps(_mm_cmpgt_ps(_mm_loadu_ps(gate + i), zero));
    if (mask != steady_mask) return i + __builtin_ctz(static_cast<unsigned>(mask ^ steady_mask));
  }
  for (; i < count; ++i) {
    if ((gate[i] > 0.0f) != high) return i;
  }
  return count;
}

}  // namespace kestrel::envelope
