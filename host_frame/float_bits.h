#pragma once
// A float's bit pattern read as a signed integer, and back. The bits are
// copied, never converted, so NaN payloads, signed zeros and denormals pass
// unchanged and no floating-point setting can alter them.
#include <cstdint>
#include <cstring>

namespace kestrel {

inline std::int32_t FloatBits(float value) {
  std::int32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

inline float FloatFromBits(std::int32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace kestrel
