#pragma once
// A float product or sum of finite values can overflow to an infinity; an
// output that must stay finite while its inputs are finite holds ±FLT_MAX
// instead. One maxss and one minss, without a branch; the operand order lets
// a NaN through unchanged (it never comes from finite operands of a product or
// a sum).
#include <xmmintrin.h>

#include <cfloat>

namespace kestrel {

inline float SaturateToFinite(float value) {
  const __m128 at_least_lowest = _mm_max_ss(_mm_set_ss(-FLT_MAX), _mm_set_ss(value));
  return _mm_cvtss_f32(_mm_min_ss(_mm_set_ss(FLT_MAX), at_least_lowest));
}

}  // namespace kestrel
