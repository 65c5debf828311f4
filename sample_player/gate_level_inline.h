#pragma once
// A gate value is on when it is a positive, nonzero float: its bits read as a
// signed integer are above 0. +0.0, -0.0, negative values and every value with
// the sign bit set are off.
#include <cstdint>
#include <cstring>

namespace kestrel::sample_player {

inline bool GateIsOn(float gate) {
  std::int32_t bits;
  std::memcpy(&bits, &gate, sizeof bits);
  return bits > 0;
}

}  // namespace kestrel::sample_player
