#pragma once
// A float from its bit pattern, for tests that need exact NaNs, signed zeros
// and denormals.
#include <cstdint>
#include <cstring>

namespace kestrel::test {

inline float FloatFromBits(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace kestrel::test
