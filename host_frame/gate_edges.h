#pragma once
// Finding where a streaming gate changes state, four samples per comparison.
// Two tests of a gate sample are in use; each gives the state of four samples
// as a mask (bit i for sample i) and of one sample as a bool.
#include <cstdint>
#include <cstring>
#include <emmintrin.h>

namespace kestrel {

// High when the float compares greater than zero: NaN, +0.0 and -0.0 are low.
struct GateAboveZero {
  static int Mask(const float* samples) {
    return _mm_movemask_ps(_mm_cmpgt_ps(_mm_loadu_ps(samples), _mm_setzero_ps()));
  }
  static bool IsHigh(float sample) { return sample > 0.0f; }
};

// High when the float's bits, read as a signed integer, are above zero: every
// positive nonzero value and a NaN without the sign bit.
struct GateBitsAboveZero {
  static int Mask(const float* samples) {
    const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples));
    return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(bits, _mm_setzero_si128())));
  }
  static bool IsHigh(float sample) {
    std::int32_t bits;
    std::memcpy(&bits, &sample, sizeof bits);
    return bits > 0;
  }
};

// The first index from `from` on whose state under GateTest is not `high`, or `count`.
template <class GateTest>
inline std::int32_t NextGateEdge(const float* gate, std::int32_t from, std::int32_t count, bool high) {
  const int steady_mask = high ? 0xF : 0x0;
  std::int32_t i = from;
  for (; i + 4 <= count; i += 4) {
    const int mask = GateTest::Mask(gate + i);
    if (mask != steady_mask) return i + __builtin_ctz(static_cast<unsigned>(mask ^ steady_mask));
  }
  for (; i < count; ++i) {
    if (GateTest::IsHigh(gate[i]) != high) return i;
  }
  return count;
}

}  // namespace kestrel
