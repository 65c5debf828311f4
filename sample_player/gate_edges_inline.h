#pragma once
// Finding where a streaming gate turns on or off, four samples per comparison,
// with the same on test as GateIsOn: the sample's bits, read as a signed
// integer, are above 0.
#include <cstdint>
#include <emmintrin.h>

#include "sample_player/gate_level_inline.h"

namespace kestrel::sample_player {

// The first index from `from` on whose sample's on state is not `on`, or `count`.
inline std::int32_t NextGateEdge(const float* gate, std::int32_t from, std::int32_t count,
                                 bool on) {
  const __m128i zero = _mm_setzero_si128();
  const int steady_mask = on ? 0xF : 0x0;
  std::int32_t i = from;
  for (; i + 4 <= count; i += 4) {
    const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gate + i));
    const int mask = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(bits, zero)));
    if (mask != steady_mask) return i + __builtin_ctz(static_cast<unsigned>(mask ^ steady_mask));
  }
  for (; i < count; ++i) {
    if (GateIsOn(gate[i]) != on) return i;
  }
  return count;
}

}  // namespace kestrel::sample_player
