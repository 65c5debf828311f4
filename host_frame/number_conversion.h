#pragma once
// Float-to-integer conversions that are defined for every input: NaN gives 0,
// values beyond the target type saturate at its limits. The rounding rule is
// explicit, so the result does not depend on the processor's rounding mode.
#include <cmath>
#include <cstdint>
#include <limits>

namespace kestrel {

namespace conversion_detail {

template <class Int>
inline Int Saturate(double whole) {
  // whole is already integral (or infinite); compare against the exact limits.
  constexpr double kLow = static_cast<double>(std::numeric_limits<Int>::min());
  // max + 1 is a power of two and exact in a double.
  constexpr double kHighExclusive =
      static_cast<double>(std::numeric_limits<Int>::max() / 2 + 1) * 2.0;
  if (!(whole == whole)) return 0;
  if (whole < kLow) return std::numeric_limits<Int>::min();
  if (whole >= kHighExclusive) return std::numeric_limits<Int>::max();
  return static_cast<Int>(whole);
}

inline double RoundHalfEven(double x) {
  const double low = std::floor(x);
  const double diff = x - low;  // exact for every finite x
  if (diff > 0.5) return low + 1.0;
  if (diff < 0.5) return low;
  return std::fmod(low, 2.0) == 0.0 ? low : low + 1.0;
}

}  // namespace conversion_detail

// Round to nearest, ties to even.
template <class Int>
inline Int RoundTo(double x) {
  return conversion_detail::Saturate<Int>(conversion_detail::RoundHalfEven(x));
}

template <class Int>
inline Int FloorTo(double x) {
  return conversion_detail::Saturate<Int>(std::floor(x));
}

template <class Int>
inline Int TruncateTo(double x) {
  return conversion_detail::Saturate<Int>(std::trunc(x));
}

inline std::int32_t RoundToInt32(double x) { return RoundTo<std::int32_t>(x); }

// RoundToInt32 of a float, computed in float without the double floor: the
// same result for every input, cheaper where it runs often.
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
  std::int32_t whole = static_cast<std::int32_t>(x);     // toward zero
  const float fraction = x - static_cast<float>(whole);  // exact below 2^23
  const bool odd = (whole & 1) != 0;
  if (fraction > 0.5f || (fraction == 0.5f && odd)) {
    ++whole;
  } else if (fraction < -0.5f || (fraction == -0.5f && odd)) {
    --whole;
  }
  return whole;
}
inline std::int32_t FloorToInt32(double x) { return FloorTo<std::int32_t>(x); }
inline std::int32_t TruncateToInt32(double x) { return TruncateTo<std::int32_t>(x); }

}  // namespace kestrel
