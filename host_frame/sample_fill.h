#pragma once
// Writing one value to a run of output samples, four at a time.
#include <cstdint>
#include <xmmintrin.h>

namespace kestrel {

inline void FillSamples(float* out, std::int32_t frames, float value) {
  const __m128 four = _mm_set1_ps(value);
  std::int32_t i = 0;
  for (; i + 4 <= frames; i += 4) _mm_storeu_ps(out + i, four);
  for (; i < frames; ++i) out[i] = value;
}

}  // namespace kestrel
