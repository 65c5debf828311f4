#pragma once
// Read access to the selected sample's frames. The fast readers take indices
// that the caller has proven to lie inside the data; the clamped readers take
// any index and read frames below 0 as frame 0 and frames from L on as frame
// L - 1, so that no index reaches memory outside the sample.
#include <cstdint>
#include <cstring>

#include "sample_player/module.h"

namespace kestrel::sample_player {

struct SampleFrames {
  const float* left;
  const float* right;  // equals left for a mono sample
  std::int32_t length_frames;

  std::int32_t Clamp(std::int64_t index) const {
    if (index < 0) return 0;
    if (index >= length_frames) return length_frames - 1;
    return static_cast<std::int32_t>(index);
  }
};

template <bool kStereo>
inline SampleFrames Module::Frames() const {
  const float* left = m_frame_data + m_data_begin;
  return SampleFrames{left, kStereo ? left + m_right_offset : left, m_data_end - m_data_begin};
}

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
