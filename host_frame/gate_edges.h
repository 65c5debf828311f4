#pragma once
// The gate input of both modules, read one way on every path: a gate sample
// is high exactly when its bits, read as a signed integer, are above zero.
// Every positive nonzero value (the smallest denormal included) and a NaN
// without the sign bit are high; +0.0, -0.0, negative values and a NaN with
// the sign bit are low. A streaming gate is searched for its edges four
// samples per comparison and cut there into runs of one state.
#include <cstdint>
#include <cstring>
#include <emmintrin.h>

#include "host_frame/float_bits.h"

namespace kestrel {

inline bool GateIsHigh(float sample) { return FloatBits(sample) > 0; }

// The state of gate[0..3] as a mask, bit i for sample i.
inline int GateHighMask(const float* gate) {
  const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gate));
  return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(bits, _mm_setzero_si128())));
}

// The first index from `from` on whose state is not `high`, or `count`.
inline std::int32_t NextGateEdge(const float* gate, std::int32_t from, std::int32_t count, bool high) {
  const int steady_mask = high ? 0xF : 0x0;
  std::int32_t i = from;
  for (; i + 4 <= count; i += 4) {
    const int mask = GateHighMask(gate + i);
    if (mask != steady_mask) return i + __builtin_ctz(static_cast<unsigned>(mask ^ steady_mask));
  }
  for (; i < count; ++i) {
    if (GateIsHigh(gate[i]) != high) return i;
  }
  return count;
}

// Cuts gate[0, count) into runs of one state, in order: at each edge
// `set_high(high)` with the new state, and `run(first, frames)` for every
// run that is not empty. The state before gate[0] is that of `previous`,
// which is left holding the last sample's exact bits before the last run.
template <class SetHigh, class Run>
inline void SplitAtGateEdges(const float* gate, std::int32_t count, float& previous,
                             SetHigh set_high, Run run) {
  bool high = GateIsHigh(previous);
  std::int32_t run_start = 0;
  for (std::int32_t edge = NextGateEdge(gate, 0, count, high); edge < count;
       edge = NextGateEdge(gate, edge + 1, count, high)) {
    if (edge > run_start) run(run_start, edge - run_start);
    high = !high;
    set_high(high);
    run_start = edge;
  }
  if (count > 0) std::memcpy(&previous, gate + count - 1, sizeof previous);
  if (count > run_start) run(run_start, count - run_start);
}

}  // namespace kestrel
