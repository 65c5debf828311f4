#pragma once
// The length of a stage in samples: time value x samples per time value,
// rounded to the nearest integer with ties to even (NaN 0, saturating).
#include <cstdint>

#include "host_frame/number_conversion.h"

namespace kestrel::stage_envelope {

inline std::int32_t StageLength(float time, float samples_per_time) {
  return RoundFloatToInt32(time * samples_per_time);
}

}  // namespace kestrel::stage_envelope
