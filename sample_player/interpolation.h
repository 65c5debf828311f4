#pragma once
// Linear interpolation between two frames.
#include <cstdint>
#include <cstring>

namespace kestrel::sample_player {

// The top 23 bits of a 32-bit fraction as a weight in [0, 1), formed from the
// bits without an integer-to-float conversion.
inline float FractionWeight(std::uint32_t fraction) {
  const std::uint32_t bits = (fraction >> 9) | 0x3F800000u;
  float one_to_two;
  std::memcpy(&one_to_two, &bits, sizeof one_to_two);
  return one_to_two - 1.0f;
}

inline float Interpolate(float a, float b, double weight) {
  const double a_wide = a;
  return static_cast<float>(a_wide + (static_cast<double>(b) - a_wide) * weight);
}

}  // namespace kestrel::sample_player
