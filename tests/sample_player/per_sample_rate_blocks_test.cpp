// The per-sample rate renderer works through a long call in chunks; a call
// of one sample is a chunk of one. Where every position is a multiple of
// 2^-31 frame, the position a call stores loses nothing, so a note must come
// out the same at every block size: through loop wraps and bounces that cut
// chunks at any sample, NaN and infinite rate samples, a rate at 0 and rates
// that turn the travel, in mono and stereo.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "host/stream_source.h"
#include "sample_player/player_fixture.h"

namespace kestrel::test {
namespace {

using namespace player_pin;

constexpr std::int32_t kLength = 400;
constexpr std::int32_t kFrames = 6000;

// Frames with fractional values and sign changes, so that each weight shows.
std::vector<float> Wave(std::int32_t length, float offset) {
  std::vector<float> frames(static_cast<std::size_t>(length));
  for (std::int32_t i = 0; i < length; ++i) {
    frames[static_cast<std::size_t>(i)] =
        offset + static_cast<float>((i * 53) % 97 - 48) / 16.0f;
  }
  return frames;
}

// Rate samples of n / 1024 (ratios up to about 1.2 at a root pitch of 1.25),
// forward with stretches backward, a few NaN, zero and infinite samples among
// them.
std::vector<float> Rates() {
  std::vector<float> rates(kFrames);
  for (std::int32_t j = 0; j < kFrames; ++j) {
    const std::int32_t magnitude = 20 + (j * 37) % 71;
    const bool backward = (j / 700) % 3 == 1;
    rates[static_cast<std::size_t>(j)] =
        static_cast<float>(backward ? -magnitude : magnitude) / 1024.0f;
  }
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (std::int32_t j : {77, 130, 131, 1500, 3001}) rates[static_cast<std::size_t>(j)] = nan;
  rates[2222] = -nan;
  // A step far beyond the sample: it crosses the bound on its own sample.
  rates[5000] = std::numeric_limits<float>::infinity();
  for (std::int32_t j : {400, 401, 402, 4100}) rates[static_cast<std::size_t>(j)] = 0.0f;
  return rates;
}

struct LoopCase {
  const char* name;
  int play_mode;
  SampleLoopMode loop_mode;
};

const LoopCase kLoopCases[] = {
    {"forward_loop", kPlayModeLoopRelease, SampleLoopMode::kForward},
    {"alternate_loop", kPlayModeOsc, SampleLoopMode::kAlternate},
};

using BlocksCase = std::tuple<LoopCase, bool>;

class PerSampleRateBlocks : public PlayerTestOf<BlocksCase> {
 protected:
  Rendered Play(std::int32_t block_size) {
    const auto [loop, stereo] = GetParam();
    Reset();
    SampleSettings settings = Points(loop.play_mode, 10, kLength, 100, 300, loop.loop_mode);
    // Steps of n 5 2^-12 (1 + 2^-18): multiples of 2^-30 frame.
    settings.rate_factor = 1.0f + std::ldexp(1.0f, -18);
    if (stereo) {
      Bank().SetStereo(0, Wave(kLength, 0.0f), Wave(kLength, 100.0f), settings);
    } else {
      Bank().SetMono(0, Wave(kLength, 0.0f), settings);
    }
    StartList(kModAccuracy, 1);
    StartFloat(kRootPitch, 0.125f);
    StartStream(kRate, host::SamplesSource(0, Rates()));
    PlayerOptions options;
    options.block_size_frames = block_size;
    Start(options);
    QueueGate(0, true);
    return Render(kFrames);
  }
};

TEST_P(PerSampleRateBlocks, ANoteOnExactPositionsIsTheSameAtEveryBlockSize) {
  const Rendered one_sample_calls = Play(1);
  // The note still plays at its end: the comparison is not one of silences.
  std::int32_t sounding = 0;
  for (std::int32_t j = kFrames - 1000; j < kFrames; ++j) {
    sounding += one_sample_calls.left[static_cast<std::size_t>(j)] != 0.0f ? 1 : 0;
  }
  EXPECT_GT(sounding, 900);
  for (const std::int32_t block_size : {7, 64, 1000, 4096}) {
    const Rendered out = Play(block_size);
    EXPECT_TRUE(SameSamples(out.left, one_sample_calls.left)) << "block size " << block_size;
    EXPECT_TRUE(SameSamples(out.right, one_sample_calls.right)) << "block size " << block_size;
  }
}

INSTANTIATE_TEST_SUITE_P(
    LoopsAndChannels, PerSampleRateBlocks,
    ::testing::Combine(::testing::ValuesIn(kLoopCases), ::testing::Bool()),
    [](const ::testing::TestParamInfo<BlocksCase>& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) ? "_stereo" : "_mono");
    });

}  // namespace
}  // namespace kestrel::test
