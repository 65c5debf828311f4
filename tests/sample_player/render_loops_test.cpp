// The renderers through the reference host: unity copy, fixed step and
// per-sample rate, their loop wraps and bounces, the loop fraction, mono and
// stereo, and switches between them in the middle of a note.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "host/stream_source.h"
#include "sample_player/player_fixture.h"

namespace kestrel::test {
namespace {

using namespace player_pin;

class RenderLoops : public PlayerTest {
 protected:
  Rendered PlayMono(std::int32_t length, const SampleSettings& settings, std::int32_t frames) {
    Bank().SetMono(0, NumberedFrames(length), settings);
    Start();
    QueueGate(0, true);
    return Render(frames);
  }
};

// Positions as numbered-frame values: position x interpolates to x + 1.
std::vector<float> AtPositions(std::initializer_list<double> positions) {
  std::vector<float> values;
  for (double x : positions) values.push_back(static_cast<float>(x + 1.0));
  return values;
}

TEST_P(RenderLoops, UnityCopyThroughAForwardLoopWrapsFromTheLastLoopFrameToTheLoopStart) {
  const Rendered out = PlayMono(300, Points(kPlayModeLoopRelease, 190, 300, 100, 200), 130);
  FrameSequence expected;
  expected.Run(190, 199).Run(100, 199).Run(100, 119);
  EXPECT_TRUE(SameSamples(FrameNumbers(out.left), expected.Frames()));
}

TEST_P(RenderLoops, UnityCopyPlaysEachBoundOfAnAlternateLoopOnceBeforeTurning) {
  const Rendered out = PlayMono(
      32, Points(kPlayModeLoopRelease, 15, 32, 10, 20, SampleLoopMode::kAlternate), 40);
  FrameSequence expected;
  expected.Run(15, 20).Run(19, 10).Run(11, 20).Run(19, 10).Run(11, 14);
  EXPECT_TRUE(SameSamples(FrameNumbers(out.left), expected.Frames()));
}

TEST_P(RenderLoops, AlternateLoopAtRatioTwoMirrorsTheOvershootAboutEachBound) {
  StartFloat(kRate, Ratio(2.0f));
  const Rendered out =
      PlayMono(16, Points(kPlayModeLoopRelease, 0, 16, 0, 10, SampleLoopMode::kAlternate), 16);
  EXPECT_TRUE(SameSamples(FrameNumbers(out.left),
                          {0, 2, 4, 6, 8, 10, 8, 6, 4, 2, 0, 2, 4, 6, 8, 10}));
}

TEST_P(RenderLoops, ALoopFractionLengthensTheForwardLoopByThatFractionOfAFrame) {
  // Loop 4..8 plus half a frame: positions at 8 still play while their
  // fraction is below one half, and the phase carries across each wrap.
  SampleSettings settings = Points(kPlayModeLoopRelease, 4, 16, 4, 8);
  settings.loop_fraction = 0x80000000u;
  const Rendered out = PlayMono(16, settings, 18);
  EXPECT_TRUE(SameSamples(out.left, AtPositions({4, 5, 6, 7, 8, 4.5, 5.5, 6.5, 7.5, 4, 5, 6, 7,
                                                 8, 4.5, 5.5, 6.5, 7.5})));
}

TEST_P(RenderLoops, ARatioOfZeroFreezesThePositionWithoutACrossing) {
  StartFloat(kRate, Ratio(0.0f));
  const Rendered out = PlayMono(16, Points(kPlayModeEnd, 3, 5, 0, 16), 200);
  EXPECT_TRUE(SameSamples(out.left, std::vector<float>(200, 4.0f)));
  EXPECT_EQ(CountOf(HOST_SLEEP), 0u);
}

TEST_P(RenderLoops, BackwardUnityPlayRunsFromOneBelowTheLastFrameDownToTheStartPoint) {
  StartFloat(kRate, Ratio(-1.0f));
  const Rendered out = PlayMono(32, Points(kPlayModeEnd, 5, 20, 0, 32), 24);
  FrameSequence expected;
  // End 20 makes frame 19 the end point; backward play begins one below it.
  expected.Run(18, 5).SilenceTo(24);
  EXPECT_TRUE(SameSamples(FrameNumbers(out.left), expected.Frames()));
}

TEST_P(RenderLoops, FixedStepInterpolatesWithTheTopTwentyThreeBitsOfTheFraction) {
  // Frames 0, 1, 2, ...: the output is the interpolation weight itself. The
  // ratio 2^-9 (1 + 2^-23) steps 2^23 + 1 units of 2^-32 frame per sample;
  // the weight keeps whole multiples of 2^-23 and drops the extra unit.
  std::vector<float> ramp_from_zero(8);
  for (int i = 0; i < 8; ++i) ramp_from_zero[static_cast<std::size_t>(i)] = static_cast<float>(i);
  SampleSettings settings = Points(kPlayModeEnd, 0, 8, 0, 8);
  settings.rate_factor = std::ldexp(1.0f + std::ldexp(1.0f, -23), -9);
  Bank().SetMono(0, ramp_from_zero, settings);
  Start();
  QueueGate(0, true);
  const Rendered out = Render(600);
  for (int k : {1, 2, 3, 100, 511, 512, 513, 599}) {
    const double expected = std::floor(k * (8388608.0 + 1.0) / 512.0) / 8388608.0;
    EXPECT_EQ(out.left[static_cast<std::size_t>(k)], static_cast<float>(expected)) << "sample " << k;
  }
}

TEST_P(RenderLoops, PerSampleRateInterpolatesWithTheFullFraction) {
  // "High" accuracy, rate streaming at 0.0625: ratio 0.625 times the record's
  // 2^-9 (1 + 2^-19), so every position is a multiple of 2^-31 frame, which
  // the position keeps across calls; bits below 2^-23 reach the output.
  std::vector<float> ramp_from_zero(8);
  for (int i = 0; i < 8; ++i) ramp_from_zero[static_cast<std::size_t>(i)] = static_cast<float>(i);
  SampleSettings settings = Points(kPlayModeEnd, 0, 8, 0, 8);
  settings.rate_factor = std::ldexp(1.0f + std::ldexp(1.0f, -19), -9);
  Bank().SetMono(0, ramp_from_zero, settings);
  StartList(kModAccuracy, 1);
  StartStream(kRate, host::RampSource(0, 0.0625f, 0.0625f, 1));
  Start();
  QueueGate(0, true);
  const Rendered out = Render(600);
  const double ratio = 0.625 * static_cast<double>(settings.rate_factor);
  for (int k : {1, 2, 3, 100, 511, 513, 599}) {
    const double position = k * ratio;
    EXPECT_EQ(out.left[static_cast<std::size_t>(k)], static_cast<float>(position)) << "sample " << k;
    EXPECT_NE(std::floor(position * 8388608.0) / 8388608.0, position) << "sample " << k;
  }
}

TEST_P(RenderLoops, APerSampleRateThatChangesSignTurnsAtThatSampleAndEndsAtTheStart) {
  // Ratio +1.25 for eight samples, then -1.25: the position turns at once and
  // the crossing of the start point (End mode) stops the note.
  std::vector<float> rates(8, 0.125f);
  rates.resize(40, -0.125f);
  Bank().SetMono(0, NumberedFrames(32), Points(kPlayModeEnd, 4, 30, 0, 32));
  StartList(kModAccuracy, 1);
  StartStream(kRate, host::SamplesSource(0, rates));
  Start();
  QueueGate(0, true);
  const Rendered out = Render(24);
  std::vector<float> expected = AtPositions({4, 5.25, 6.5, 7.75, 9, 10.25, 11.5, 12.75, 14, 12.75,
                                             11.5, 10.25, 9, 7.75, 6.5, 5.25, 4});
  expected.resize(24, 0.0f);
  EXPECT_TRUE(SameSamples(out.left, expected));
}

// How the rate is given, and so which renderer plays.
struct RateSetup {
  const char* name;
  bool streaming;
  std::int16_t accuracy;
  float rate_pin;
  double ratio;
};

const RateSetup kRateSetups[] = {
    {"unity", false, 0, 0.1f, 1.0},
    {"step", false, 0, 0.15f, 1.5},
    {"step_streaming", true, 0, 0.125f, 1.25},
    {"per_sample", true, 1, 0.125f, 1.25},
};

// Block size, rate setup, stereo.
using ChannelsCase = std::tuple<std::int32_t, RateSetup, bool>;

class RenderChannels : public PlayerFixture, public ::testing::WithParamInterface<ChannelsCase> {
 protected:
  std::int32_t CaseBlockSize() const override { return std::get<0>(GetParam()); }
};

TEST_P(RenderChannels, StereoPlaysRightFromTheRightFramesAndMonoPlaysOneFrameOnBoth) {
  const RateSetup& setup = std::get<1>(GetParam());
  const bool stereo = std::get<2>(GetParam());
  std::vector<float> right = NumberedFrames(64);
  for (float& frame : right) frame += 1000.0f;
  const SampleSettings settings = Points(kPlayModeEnd, 2, 60, 0, 64);
  if (stereo) {
    Bank().SetStereo(0, NumberedFrames(64), right, settings);
  } else {
    Bank().SetMono(0, NumberedFrames(64), settings);
  }
  StartList(kModAccuracy, setup.accuracy);
  if (setup.streaming) {
    StartStream(kRate, host::RampSource(0, setup.rate_pin, setup.rate_pin, 1));
  } else {
    StartFloat(kRate, setup.rate_pin);
  }
  Start();
  QueueGate(0, true);
  const Rendered out = Render(32);
  for (std::size_t i = 0; i < out.left.size(); ++i) {
    const float position = static_cast<float>(2.0 + setup.ratio * static_cast<double>(i));
    ASSERT_EQ(out.left[i], position + 1.0f) << "sample " << i;
    ASSERT_EQ(out.right[i], stereo ? position + 1001.0f : position + 1.0f) << "sample " << i;
  }
}

std::string RenderChannelsName(const ::testing::TestParamInfo<ChannelsCase>& info) {
  return std::string(std::get<1>(info.param).name) + (std::get<2>(info.param) ? "_stereo" : "_mono") +
         "_block" + std::to_string(std::get<0>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Renderers, RenderChannels,
                         ::testing::Combine(::testing::ValuesIn(kPlayerBlockSizes),
                                            ::testing::ValuesIn(kRateSetups), ::testing::Bool()),
                         RenderChannelsName);

TEST_P(RenderLoops, ARateChangeInTheMiddleOfANoteContinuesItOnTheSteppingRenderer) {
  Bank().SetMono(0, NumberedFrames(400), Points(kPlayModeEnd, 0, 400, 0, 400));
  Start();
  QueueGate(0, true);
  QueueFloat(100, kRate, Ratio(2.0f));
  const Rendered out = Render(150);
  FrameSequence expected;
  expected.Run(0, 99);
  for (std::int32_t frame = 100; expected.Size() < 150; frame += 2) expected.Frames({frame});
  EXPECT_TRUE(SameSamples(FrameNumbers(out.left), expected.Frames()));
}

TEST_P(RenderLoops, ARateThatStartsToStreamMidNoteContinuesOnThePerSampleRenderer) {
  Bank().SetMono(0, NumberedFrames(400), Points(kPlayModeEnd, 0, 400, 0, 400));
  StartList(kModAccuracy, 1);
  Start();
  QueueGate(0, true);
  QueueStream(40, kRate, host::RampSource(0, 0.125f, 0.125f, 1));
  const Rendered out = Render(80);
  for (std::size_t i = 0; i < out.left.size(); ++i) {
    const double position = i < 40 ? static_cast<double>(i) : 40.0 + 1.25 * (static_cast<double>(i) - 40.0);
    ASSERT_EQ(out.left[i], static_cast<float>(position + 1.0)) << "sample " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, RenderLoops, ::testing::ValuesIn(kPlayerBlockSizes),
                         BlockSizeName);

}  // namespace
}  // namespace kestrel::test
