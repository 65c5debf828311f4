// The bounded summary a plot is drawn from, filled in blocks of any size.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tools/kestrel/plot_summary.h"

namespace kestrel::tool {
namespace {

// The amplitude grows with the frame number, from 1 at frame 0 to 2 at frame 10000, so peaks
// differ along the signal and a sample counted in the wrong column is more likely to show.
std::vector<float> Signal(std::size_t frames) {
  std::vector<float> samples(frames);
  for (std::size_t i = 0; i < frames; ++i) samples[i] = static_cast<float>(std::sin(0.013 * i) * (1.0 + i * 1e-4));
  return samples;
}

// The last block is cut to what is left: 10007 frames in blocks of 4096 go in as 4096, 4096 and
// 1815. A block of 0 would loop forever.
PlotSummary Summarise(const std::vector<float>& samples, std::size_t block, int columns) {
  PlotSummary summary(samples.size(), 1000.0, columns);
  for (std::size_t at = 0; at < samples.size(); at += block) {
    summary.Add(samples.data() + at, std::min(block, samples.size() - at));
  }
  return summary;
}

TEST(PlotSummary, ColumnRangesAreTheMinimumAndMaximumUnderEachColumnWhateverTheBlockSize) {
  struct Case {
    std::size_t frames;
    int columns;
  };
  // Mostly uneven divisions: 333 frames over 100 columns gives columns of 3 or 4 frames, and 1000
  // / 3 is integer division, so 333 columns.
  for (const Case& c : {Case{10007, 100}, Case{100000, 1000}, Case{333, 100}, Case{1000, 1000 / 3}}) {
    const std::vector<float> samples = Signal(c.frames);
    for (std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{4096}}) {
      SCOPED_TRACE(::testing::Message() << c.frames << " frames, " << c.columns << " columns, blocks of " << block);
      const PlotSummary summary = Summarise(samples, block, c.columns);
      ASSERT_EQ(summary.Columns(), c.columns);
      ASSERT_FALSE(summary.KeepsSamples());
      std::vector<float> low(c.columns, std::numeric_limits<float>::infinity());
      std::vector<float> high(c.columns, -std::numeric_limits<float>::infinity());
      for (std::size_t i = 0; i < c.frames; ++i) {
        // Multiplying before dividing spreads the remainder: with 333 frames and 100 columns,
        // frame 3 gives 300 / 333 = 0 and frame 4 gives 400 / 333 = 1.
        const std::size_t column = i * static_cast<std::size_t>(c.columns) / c.frames;
        low[column] = std::min(low[column], samples[i]);
        high[column] = std::max(high[column], samples[i]);
      }
      for (int column = 0; column < c.columns; ++column) {
        const ColumnRange& range = summary.ColumnRanges()[static_cast<std::size_t>(column)];
        ASSERT_FALSE(range.empty) << column;
        // Exact equality holds because a minimum or maximum is a copy of one sample, with no
        // rounding.
        ASSERT_EQ(range.low, low[column]) << column;
        ASSERT_EQ(range.high, high[column]) << column;
      }
    }
  }
}

TEST(PlotSummary, ShortSignalsAreKeptWholeAndNonFiniteSamplesStayOutOfTheRanges) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> samples = {0.5f, nan, -2.0f, inf, 1.0f, -inf};
  // Room for 8 frames: the first Add brings 6 and the second may add only its first two, 0.5 and
  // NaN. The finite samples then run from -2 to 1.
  PlotSummary summary(samples.size() + 2, 48000.0, 4);
  summary.Add(samples.data(), samples.size());
  summary.Add(samples.data(), samples.size());  // past the length: ignored
  EXPECT_TRUE(summary.KeepsSamples());
  EXPECT_EQ(summary.Samples().size(), samples.size() + 2);
  EXPECT_EQ(summary.FramesAdded(), samples.size() + 2);
  float low = 0.0f, high = 0.0f;
  ASSERT_TRUE(summary.Range(low, high));
  EXPECT_EQ(low, -2.0f);
  EXPECT_EQ(high, 1.0f);

  // With no finite sample there is no range to report, so the column stays empty and Range returns
  // false.
  PlotSummary only_nan(4, 48000.0, 1);
  const float nans[] = {nan, nan, inf, -inf};
  only_nan.Add(nans, 4);
  EXPECT_TRUE(only_nan.ColumnRanges()[0].empty);
  EXPECT_FALSE(only_nan.Range(low, high));
}

}  // namespace
}  // namespace kestrel::tool
