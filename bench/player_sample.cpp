#include "player_sample.h"

#include <vector>

namespace kestrel::bench {
namespace {

// Deterministic noise in [-0.5, 0.5): every frame differs from its neighbours,
// so an interpolation that reads the wrong frame shows in the output.
std::vector<float> NoiseFrames(std::int32_t count, std::uint32_t seed) {
  std::vector<float> frames(static_cast<std::size_t>(count));
  std::uint32_t state = seed;
  for (float& frame : frames) {
    state = state * 1664525u + 1013904223u;
    frame = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
  }
  return frames;
}

}  // namespace

PlayerSample::PlayerSample(bool stereo, const SampleSettings& settings) {
  if (stereo) {
    bank.SetStereo(0, NoiseFrames(kLengthFrames, 1), NoiseFrames(kLengthFrames, 2), settings);
  } else {
    bank.SetMono(0, NoiseFrames(kLengthFrames, 1), settings);
  }
}

}  // namespace kestrel::bench
