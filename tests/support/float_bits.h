#pragma once
// A float's bit pattern and a float from one, for tests that need exact NaNs,
// signed zeros and denormals.
#include <cstdint>
#include <cstring>

namespace kestrel::test {

inline float FloatFromBits(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

inline std::uint32_t FloatBits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace kestrel::test
