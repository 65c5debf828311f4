#pragma once
// The length of a stage in samples: time value x samples per time value,
// rounded to the nearest integer with ties to even. Gives exactly
// RoundToInt32 of the float product (NaN 0, saturating at the int32 limits)
// without the double floor, in any rounding mode.
#include <cmath>
#include <cstdint>
#include <limits>

namespace kestrel::envelope {

inline std::int32_t RoundFloatToInt32(float x) {
  // From 2^23 on every float is a whole number.
  constexpr float kWholeFrom = 8388608.0f;
  constexpr float kInt32End = 2147483648.0f;
  if (!(std::fabs(x) < kWholeFrom)) {
    if (x != x) return 0;
    if (x >= kInt32End) return std::numeric_limits<std::int32_t>::max();
    if (x < -kInt32End) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(x);
  }
  std::int32_t whole = static_cast<std::int32_t>(x);  // toward zero
  const float fraction = x - static_cast<float>(whole);  // exact below 2^23
  const bool odd = (whole & 1) != 0;
  if (fraction > 0.5f || (fraction == 0.5f && odd)) {
    ++whole;
  } else if (fraction < -0.5f || (fraction == -0.5f && odd)) {
    --whole;
  }
  return whole;
}

inline std::int32_t StageLength(float time, float samples_per_time) {
  return RoundFloatToInt32(time * samples_per_time);
}

}  // namespace kestrel::envelope
