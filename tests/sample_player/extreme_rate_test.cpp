// Rates no instrument asks for: infinite, huge, NaN and denormal rate samples,
// root pitches and record rate factors, on both rate renderers, in every play
// mode, mono and stereo, travelling either way. The output stays finite and
// comes from the sample; a huge step crosses the bound on its own sample and a
// NaN or vanishing step leaves the position where it is.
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

constexpr std::int32_t kLength = 64;
constexpr std::int32_t kLoopStart = 16;
constexpr std::int32_t kLoopEnd = 40;
constexpr float kRightOffsetValue = 1000.0f;
constexpr std::int32_t kBlock = 16;
constexpr std::int32_t kFrames = 96;
// A streaming extreme covers one whole call, so "Low" accuracy, which reads
// the rate at a call's first sample, meets it too.
constexpr std::int32_t kExtremeFrom = 32;
constexpr std::int32_t kExtremeTo = 48;
constexpr float kRatePin = 0.125f;  // ratio 1.25

enum class Where { kRateStream, kRootPitch, kRateFactor };
enum class Mode { kEnd, kLoopRelease, kOscAlternate };

struct Extreme {
  const char* name;
  float value;
  bool huge;  // crosses on its own sample; otherwise the position stays
};

const Extreme kExtremes[] = {
    {"plus_inf", std::numeric_limits<float>::infinity(), true},
    {"minus_inf", -std::numeric_limits<float>::infinity(), true},
    {"plus_1e30", 1e30f, true},
    {"minus_1e30", -1e30f, true},
    {"plus_nan", std::numeric_limits<float>::quiet_NaN(), false},
    {"minus_nan", -std::numeric_limits<float>::quiet_NaN(), false},
    {"plus_denormal", std::numeric_limits<float>::denorm_min(), false},
    {"minus_denormal", -std::numeric_limits<float>::denorm_min(), false},
};

using ExtremeCase = std::tuple<Where, int, std::int16_t, Mode, bool, bool>;

SampleSettings SettingsFor(Mode mode) {
  switch (mode) {
    case Mode::kEnd: return Points(kPlayModeEnd, 8, 56, kLoopStart, kLoopEnd);
    case Mode::kLoopRelease: return Points(kPlayModeLoopRelease, 8, 56, kLoopStart, kLoopEnd);
    default:
      return Points(kPlayModeOsc, 8, 56, kLoopStart, kLoopEnd, SampleLoopMode::kAlternate);
  }
}

class ExtremeRates : public PlayerTestOf<ExtremeCase> {
 protected:
  Rendered Play(const SampleSettings& settings, bool stereo, std::int16_t accuracy,
                std::vector<float> rate, float root_pitch_pin) {
    std::vector<float> right = NumberedFrames(kLength);
    for (float& frame : right) frame += kRightOffsetValue;
    if (stereo) {
      Bank().SetStereo(0, NumberedFrames(kLength), right, settings);
    } else {
      Bank().SetMono(0, NumberedFrames(kLength), settings);
    }
    StartList(kModAccuracy, accuracy);
    StartFloat(kRootPitch, root_pitch_pin);
    StartStream(kRate, host::SamplesSource(0, std::move(rate)));
    PlayerOptions options;
    options.block_size_frames = kBlock;
    Start(options);
    QueueGate(0, true);
    return Render(kFrames);
  }
};

bool IsBoundFrame(float sample, float offset) {
  return sample == offset + static_cast<float>(kLoopStart + 1) ||
         sample == offset + static_cast<float>(kLoopEnd + 1);
}

TEST_P(ExtremeRates, OutputIsFiniteFromTheSampleAndTheNoteCrossesOrHoldsWhereTheStepSays) {
  const auto [where, extreme_index, accuracy, mode, stereo, backward] = GetParam();
  const Extreme& extreme = kExtremes[extreme_index];
  const float rate_pin = backward ? -kRatePin : kRatePin;
  std::vector<float> rate(kFrames, rate_pin);
  SampleSettings settings = SettingsFor(mode);
  float root_pitch_pin = Ratio(1.0f);
  std::int32_t from = 0;
  std::int32_t to = kFrames;
  switch (where) {
    case Where::kRateStream:
      for (std::int32_t i = kExtremeFrom; i < kExtremeTo; ++i) rate[static_cast<std::size_t>(i)] = extreme.value;
      from = kExtremeFrom;
      to = kExtremeTo;
      break;
    case Where::kRootPitch: root_pitch_pin = extreme.value; break;
    case Where::kRateFactor: settings.rate_factor = extreme.value; break;
  }
  const Rendered out = Play(settings, stereo, accuracy, rate, root_pitch_pin);

  const float right_offset = stereo ? kRightOffsetValue : 0.0f;
  for (std::int32_t i = 0; i < kFrames; ++i) {
    const float left = out.left[static_cast<std::size_t>(i)];
    const float right = out.right[static_cast<std::size_t>(i)];
    ASSERT_TRUE(std::isfinite(left) && std::isfinite(right)) << "sample " << i;
    if (left == 0.0f) {
      ASSERT_EQ(right, 0.0f) << "sample " << i;
      continue;
    }
    ASSERT_TRUE(left >= 1.0f && left <= static_cast<float>(kLength)) << left << " at sample " << i;
    ASSERT_EQ(right, left + right_offset) << "sample " << i;
  }
  ASSERT_NE(out.left[static_cast<std::size_t>(from)], 0.0f) << "the note plays when the extreme arrives";
  // Sample s renders the position that the step of sample s - 1 reached.
  for (std::int32_t s = from + 1; s <= to && s < kFrames; ++s) {
    const float left = out.left[static_cast<std::size_t>(s)];
    if (!extreme.huge) {
      ASSERT_EQ(left, out.left[static_cast<std::size_t>(from)]) << "moved at sample " << s;
    } else if (mode == Mode::kEnd) {
      ASSERT_EQ(left, 0.0f) << "the note did not end at sample " << s;
    } else {
      ASSERT_TRUE(IsBoundFrame(left, 0.0f)) << left << " at sample " << s << " is not a loop bound";
    }
  }
}

std::string ExtremeCaseName(const ::testing::TestParamInfo<ExtremeCase>& info) {
  const auto [where, extreme_index, accuracy, mode, stereo, backward] = info.param;
  static const char* const kWhere[] = {"rate", "root_pitch", "rate_factor"};
  static const char* const kMode[] = {"end", "loop", "osc_alternate"};
  return std::string(kWhere[static_cast<int>(where)]) + "_" + kExtremes[extreme_index].name +
         (accuracy != 0 ? "_high" : "_low") + "_" + kMode[static_cast<int>(mode)] +
         (stereo ? "_stereo" : "_mono") + (backward ? "_backward" : "_forward");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExtremeRates,
    ::testing::Combine(::testing::Values(Where::kRateStream, Where::kRootPitch, Where::kRateFactor),
                       ::testing::Range(0, static_cast<int>(sizeof kExtremes / sizeof kExtremes[0])),
                       ::testing::Values(std::int16_t{0}, std::int16_t{1}),
                       ::testing::Values(Mode::kEnd, Mode::kLoopRelease, Mode::kOscAlternate),
                       ::testing::Bool(), ::testing::Bool()),
    ExtremeCaseName);

// Where a NaN rate sample meets a NaN rate factor, the rate sample's sign bit
// gives the direction: the note starts at the start point going forward, one
// below the last frame going backward, and stays there.
using NaNMeetsNaN = PlayerTestOf<std::tuple<bool, bool, std::int16_t>>;

TEST_P(NaNMeetsNaN, TheRateSamplesSignGivesTheDirection) {
  const auto [rate_negative, factor_negative, accuracy] = GetParam();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  SampleSettings settings = Points(kPlayModeEnd, 8, 56, kLoopStart, kLoopEnd);
  settings.rate_factor = factor_negative ? -nan : nan;
  Bank().SetMono(0, NumberedFrames(kLength), settings);
  StartList(kModAccuracy, accuracy);
  StartStream(kRate, host::SamplesSource(0, std::vector<float>(kFrames, rate_negative ? -nan : nan)));
  PlayerOptions options;
  options.block_size_frames = kBlock;
  Start(options);
  QueueGate(0, true);
  const float first_frame_value = rate_negative ? 55.0f : 9.0f;
  EXPECT_TRUE(SameSamples(Render(kFrames).left, std::vector<float>(kFrames, first_frame_value)));
}

INSTANTIATE_TEST_SUITE_P(Signs, NaNMeetsNaN,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool(),
                                            ::testing::Values(std::int16_t{0}, std::int16_t{1})));

// A NaN rate sample moves the position exactly as a zero one does, wherever
// it falls in a call, at positions with a long fraction (ratio 1.1 times a
// record factor of 1 + 2^-20).
using NaNRateSample = PlayerTestOf<std::tuple<bool, std::int16_t, std::int32_t>>;

TEST_P(NaNRateSample, MovesThePositionAsAZeroRateSampleDoes) {
  const auto [negative, accuracy, at] = GetParam();
  const auto play = [&](float odd_sample) {
    Reset();
    SampleSettings settings = Points(kPlayModeLoopRelease, 0, kLength, 4, 60);
    settings.rate_factor = 1.0f + std::ldexp(1.0f, -20);
    Bank().SetStereo(0, NumberedFrames(kLength), NegativeNumberedFrames(kLength), settings);
    std::vector<float> rate(kFrames, 0.11f);
    rate[static_cast<std::size_t>(at)] = odd_sample;
    StartList(kModAccuracy, accuracy);
    StartStream(kRate, host::SamplesSource(0, rate));
    PlayerOptions options;
    options.block_size_frames = kBlock;
    Start(options);
    QueueGate(0, true);
    return Render(kFrames);
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Rendered with_nan = play(negative ? -nan : nan);
  const Rendered with_zero = play(negative ? -0.0f : 0.0f);
  EXPECT_TRUE(SameSamples(with_nan.left, with_zero.left));
  EXPECT_TRUE(SameSamples(with_nan.right, with_zero.right));
}

INSTANTIATE_TEST_SUITE_P(Placements, NaNRateSample,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(std::int16_t{0}, std::int16_t{1}),
                                            ::testing::Values(0, 1, 7, 16, 21, 47, 60)));

}  // namespace
}  // namespace kestrel::test
