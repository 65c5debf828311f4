#pragma once
// The sample every player case plays: a sample bank with one mono or stereo
// sample in slot 0, long enough that crossings are rare, short enough that its
// frames stay in the core's cache for module and baseline alike.
#include <cstdint>

#include "host/sample_bank.h"

namespace kestrel::bench {

struct PlayerSample {
  static constexpr std::int32_t kLengthFrames = 32768;

  SampleBank bank;
  std::int32_t length_frames = kLengthFrames;

  PlayerSample(bool stereo, const SampleSettings& settings);
};

}  // namespace kestrel::bench
