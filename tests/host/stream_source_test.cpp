/*
 * Checks the sources that compute input samples from the clock. Each source is a function that
 * takes the clock of the first frame, a buffer and a frame count; Render calls it and returns the
 * buffer, so a test can look at any stretch of clocks.
 */
#include "host/stream_source.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kestrel::host {
namespace {

using ::testing::ElementsAre;

std::vector<float> Render(const StreamSource& source, std::uint32_t first_clock, std::int32_t frames) {
  std::vector<float> out(static_cast<std::size_t>(frames));
  source(first_clock, out.data(), frames);
  return out;
}

TEST(StreamSource, ARampHoldsItsEndsAndIsLinearBetween) {
  // The ramp begins at clock 10 and lasts 4 frames: clocks 8 to 10 give 0, clock 11 gives 0.25,
  // and clock 14 and later give 1.
  EXPECT_THAT(Render(RampSource(10, 0.0f, 1.0f, 4), 8, 9),
              ElementsAre(0.0f, 0.0f, 0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.0f, 1.0f));
  // Across the wrap of the clock.
  EXPECT_THAT(Render(RampSource(0xFFFFFFFEu, 2.0f, 0.0f, 4), 0xFFFFFFFEu, 5),
              ElementsAre(2.0f, 1.5f, 1.0f, 0.5f, 0.0f));
}

TEST(StreamSource, SamplesHoldTheFirstBeforeAndTheLastAfter) {
  EXPECT_THAT(Render(SamplesSource(5, {1.0f, 2.0f, 3.0f}), 3, 7),
              ElementsAre(1.0f, 1.0f, 1.0f, 2.0f, 3.0f, 3.0f, 3.0f));
  // With no samples there is nothing to hold, so the output is 0.
  EXPECT_THAT(Render(SamplesSource(0, {}), 0, 2), ElementsAre(0.0f, 0.0f));
}

TEST(StreamSource, TheSineLfoFollowsTheSine) {
  // A period that is not a whole number of frames makes a source that rounds it drift visibly
  // within 1000 frames.
  const double period_frames = 100.5;
  const auto lfo = Render(SineLfoSource(20, period_frames, 2.0f, 1.0f), 20, 1000);
  for (std::size_t i = 0; i < lfo.size(); ++i) {
    const double expected = 1.0 + 2.0 * std::sin(6.283185307179586 * static_cast<double>(i) / period_frames);
    ASSERT_NEAR(lfo[i], expected, 1e-6) << i;
  }
  EXPECT_THAT(Render(SineLfoSource(0, 8.0, 2.0f, 1.0f), 0, 5), ElementsAre(1.0f, ::testing::FloatEq(1.0f + std::sqrt(2.0f)), 3.0f,
                                                                            ::testing::FloatEq(1.0f + std::sqrt(2.0f)), 1.0f));
}

}  // namespace
}  // namespace kestrel::host
