// Silence, output reports and sleep requests, and the position indicator,
// through the reference host.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "host/stream_source.h"
#include "sample_player/player_fixture.h"

namespace kestrel::test {
namespace {

using namespace player_pin;

class EngineSilence : public PlayerTest {
 protected:
  // The clock of the call that contains sample `clock`: calls start at block
  // starts when no event splits the block.
  std::uint32_t CallStartOf(std::uint32_t clock) const {
    const std::uint32_t block = static_cast<std::uint32_t>(BlockSize());
    return clock / block * block;
  }
};

// Cases that queue an event after rendering up to its clock.
class EngineSilenceBetweenRenders : public EngineSilence {};

TEST_P(EngineSilenceBetweenRenders, AnEndedNoteReportsSettledOutputsAndSleepsAfterABlockOfSilence) {
  // The countdown is one block. The note plays samples 0 to 18, so the report
  // comes with the call that holds silent sample number B (sample 18 + B);
  // the wake-up at 200 counts a fresh block of silence from there.
  Bank().SetMono(0, NumberedFrames(32), Points(kPlayModeEnd, 0, 20, 0, 32));
  Start();
  QueueGate(0, true);
  const std::uint32_t block = static_cast<std::uint32_t>(BlockSize());
  const std::uint32_t first_report = CallStartOf(18 + block);
  const std::uint32_t second_report = CallStartOf(199 + block);
  Render(192);
  EXPECT_EQ(StatusClocks(kLeft, STATUS_ONE_CHANGE), std::vector<std::uint32_t>{first_report});
  EXPECT_EQ(StatusClocks(kRight, STATUS_ONE_CHANGE), std::vector<std::uint32_t>{first_report});
  EXPECT_EQ(CountOf(HOST_SLEEP), 1u);
  EXPECT_TRUE(Player().Sleeping());
  QueueList(200, kUserLoopMode, 1);
  const Rendered out = Render(128);
  EXPECT_EQ(StatusClocks(kLeft, STATUS_ONE_CHANGE),
            (std::vector<std::uint32_t>{first_report, second_report}));
  EXPECT_EQ(CountOf(HOST_SLEEP), 2u);
  EXPECT_TRUE(SameSamples(out.left, std::vector<float>(128, 0.0f)));
}

TEST_P(EngineSilence, TheSilenceReportIncludesTheIndicatorWhenItIsOn) {
  Bank().SetMono(0, NumberedFrames(32), Points(kPlayModeEnd, 0, 20, 0, 32));
  StartList(kPositionMode, 10);
  Start();
  QueueGate(0, true);
  const std::uint32_t report = CallStartOf(18 + static_cast<std::uint32_t>(BlockSize()));
  Render(static_cast<std::int32_t>(report + 192));
  EXPECT_EQ(StatusClocks(kPosition, STATUS_ONE_CHANGE), (std::vector<std::uint32_t>{0, report}));
}

TEST_P(EngineSilence, AStreamingGateKeepsTheSilentPlayerAwake) {
  Bank().SetMono(0, NumberedFrames(32), Points(kPlayModeEnd, 0, 20, 0, 32));
  StartStream(kGate, host::RampSource(0, 1.0f, 1.0f, 1));
  Start();
  Render(512);
  EXPECT_EQ(CountOf(HOST_SLEEP), 0u);
  EXPECT_TRUE(StatusClocks(kLeft, STATUS_ONE_CHANGE).empty());
}

TEST_P(EngineSilence, TheSilentFunctionCountsDownOnceAndThenAsksToSleepAtEveryCall) {
  // "Active" OFF installs the silent function with a countdown of one block
  // (100 samples); calls of 64 leave 36, then every call asks.
  Bank().SetMono(0, NumberedFrames(32), Points(kPlayModeEnd, 0, 20, 0, 32));
  PlayerOptions options;
  options.block_size_frames = 100;
  options.active = false;
  Start(options);
  ClearLog();
  const std::size_t expected_sleeps[] = {0, 1, 2, 3};
  for (std::size_t expected : expected_sleeps) {
    Player().RawProcess(0, 64);
    EXPECT_EQ(CountOf(HOST_SLEEP), expected);
    const float* left = Player().Buffer(kLeft);
    EXPECT_TRUE(SameSamples(std::vector<float>(left, left + 64), std::vector<float>(64, 0.0f)));
  }
  EXPECT_TRUE(StatusClocks(kLeft, STATUS_ONE_CHANGE).empty());
}

class EngineIndicator : public EngineSilence {
 protected:
  // A unity Osc note over a 10000-frame sample from clock 0, so the position
  // equals the clock; the indicator mode is set at 48000 Hz.
  Rendered PlayWithIndicator(std::int16_t mode_hz, std::int32_t frames) {
    Bank().SetMono(0, NumberedFrames(10000), Points(kPlayModeOsc, 0, 10000, 0, 10000));
    StartList(kPositionMode, mode_hz);
    PlayerOptions options;
    options.sample_rate = 48000.0f;
    Start(options);
    QueueGate(0, true);
    return Render(frames);
  }
  // Expected refresh clocks at the block sizes of a table's rows.
  struct ByBlockSize {
    std::int32_t block_size;
    std::vector<std::uint32_t> clocks;
  };
  std::vector<std::uint32_t> AtThisBlockSize(const std::vector<ByBlockSize>& rows) const {
    for (const ByBlockSize& row : rows) {
      if (row.block_size == CaseBlockSize()) return row.clocks;
    }
    ADD_FAILURE() << "no expected refresh clocks for block size " << CaseBlockSize();
    return {};
  }
  // The refresh clocks at this block size, and the value each one shows.
  void ExpectRefreshes(const Rendered& out, const std::vector<std::uint32_t>& clocks) {
    EXPECT_EQ(StatusClocks(kPosition, STATUS_ONE_CHANGE), clocks);
    for (std::uint32_t clock : clocks) {
      EXPECT_EQ(out.position[clock], static_cast<float>(clock / 10000.0 * 10.0)) << "clock " << clock;
    }
  }
};

TEST_P(EngineIndicator, TenHertzAt48000RefreshesEvery4800Samples) {
  // A refresh falls due at a call start only.
  const std::vector<std::uint32_t> clocks = AtThisBlockSize({
      {1, {0, 4800, 9600}},
      {8, {0, 4800, 9600}},
      {64, {0, 4800, 9600}},
      {4096, {0, 8192}},
  });
  const Rendered out = PlayWithIndicator(10, 10000);
  ExpectRefreshes(out, clocks);
}

TEST_P(EngineIndicator, SeventyHertzAt48000IsDueEvery685SamplesFromTheLastRefresh) {
  // 685 samples rounded up to whole calls.
  const std::vector<std::uint32_t> clocks = AtThisBlockSize({
      {1, {0, 685, 1370, 2055, 2740}},
      {8, {0, 688, 1376, 2064, 2752}},
      {64, {0, 704, 1408, 2112, 2816}},
      {4096, {0}},
  });
  const Rendered out = PlayWithIndicator(70, 3000);
  ExpectRefreshes(out, clocks);
}

TEST_P(EngineIndicator, AnEndedStereoUnityNoteRefreshesTheIndicatorAtEveryCall) {
  std::vector<float> right = NumberedFrames(16);
  Bank().SetStereo(0, NumberedFrames(16), right, Points(kPlayModeEnd, 0, 8, 0, 16));
  StartList(kPositionMode, 10);
  StartStream(kGate, host::RampSource(0, 1.0f, 1.0f, 1));
  PlayerOptions options;
  options.sample_rate = 48000.0f;
  Start(options);
  // Once at 0, then at every call that starts after the call that ended the
  // note (it ends with sample 6, and the state step of sample 7 sees it).
  const std::uint32_t block = static_cast<std::uint32_t>(BlockSize());
  const std::uint32_t first_ended_call = (7 / block + 1) * block;
  const std::uint32_t frames = std::max(256u, first_ended_call + 4 * block);
  Render(static_cast<std::int32_t>(frames));
  EXPECT_EQ(StatusClocks(kPosition, STATUS_ONE_CHANGE).size(), 1 + (frames - first_ended_call) / block);
}

TEST_P(EngineIndicator, AnEndedMonoUnityNoteRefreshesTheIndicatorOnlyWhenItIsDue) {
  Bank().SetMono(0, NumberedFrames(16), Points(kPlayModeEnd, 0, 8, 0, 16));
  StartList(kPositionMode, 10);
  StartStream(kGate, host::RampSource(0, 1.0f, 1.0f, 1));
  PlayerOptions options;
  options.sample_rate = 48000.0f;
  Start(options);
  Render(256);
  EXPECT_EQ(StatusClocks(kPosition, STATUS_ONE_CHANGE), std::vector<std::uint32_t>{0});
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, EngineSilence, ::testing::ValuesIn(kPlayerBlockSizes),
                         BlockSizeName);
INSTANTIATE_TEST_SUITE_P(BlockSizes, EngineSilenceBetweenRenders, ::testing::ValuesIn(kEditGrainBlockSizes),
                         BlockSizeName);
INSTANTIATE_TEST_SUITE_P(BlockSizes, EngineIndicator, ::testing::ValuesIn(kPlayerBlockSizes),
                         BlockSizeName);

}  // namespace
}  // namespace kestrel::test
