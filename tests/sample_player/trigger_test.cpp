// Where a note starts and where its first region ends: start shift, the
// zero-crossing searches, User points and their fallbacks, backward play.
// Every case plays at a ratio of exactly 1, so output sample k is a copy of
// the frame the note reached, and the frame numbers show the region.
#include <vector>

#include "sample_player/player_fixture.h"

namespace kestrel::test {
namespace {

class PlayerTrigger : public PlayerTest {
 protected:
  // Frame numbers of the first `count` samples after a gate-on at clock 0.
  std::vector<std::int32_t> PlayFrom(std::int32_t count) {
    StartFloat(player_pin::kGate, 1.0f);
    Start();
    return FrameNumbers(Render(count).left);
  }
};

TEST_P(PlayerTrigger, StartShiftMovesTheStartAndKeepsItOnAFrameOfTheData) {
  // 100 frames, End mode: the note plays from its start up to frame 98.
  struct Case {
    const char* name;
    std::int16_t play_params;
    std::int32_t record_start;
    float user_start_shown;
    float shift_shown;
    std::int32_t first_frame;
  };
  const Case cases[] = {
      {"no shift", 0, 50, 0.0f, 0.0f, 50},
      {"10 % later", 0, 50, 0.0f, 10.0f, 60},
      {"99 % from near the end stops at the last frame", 0, 90, 0.0f, 99.0f, 99},
      {"-10 % earlier", 0, 20, 0.0f, -10.0f, 10},
      {"-50 % is held at frame 0", 0, 20, 0.0f, -50.0f, 0},
      {"User start 50 % plus 10 %", 1, 0, 50.0f, 10.0f, 60},
      {"User start 50 % less 80 %", 1, 0, 50.0f, -80.0f, 0},
      {"User start 90 % plus 99 %", 1, 0, 90.0f, 99.0f, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    SampleSettings settings;
    settings.start_frame = c.record_start;
    Bank().SetMono(0, NumberedFrames(100), settings);
    StartList(player_pin::kPlayParams, c.play_params);
    StartFloat(player_pin::kUserStart, Percent(c.user_start_shown));
    StartFloat(player_pin::kStartShift, Percent(c.shift_shown));
    const std::int32_t last = c.first_frame < 98 ? 98 : c.first_frame;
    EXPECT_EQ(PlayFrom(120), FrameSequence().Run(c.first_frame, last).SilenceTo(120).Frames());
  }
}

TEST_P(PlayerTrigger, ZeroCrossingsMoveTheStartBackAndTheEndForwardToRisingCrossings) {
  // The start goes to the last rising crossing at or before it (never the
  // one between frames 0 and 1: that search ends at 0); the end point goes to
  // the first rising crossing at or after the record end, less one frame.
  struct Case {
    const char* name;
    const char* signs;
    std::int32_t record_start;
    std::int32_t record_end;
    FrameSequence frames;
  };
  const Case cases[] = {
      {"no sign change: frame 0 and the end of the data", "++++++++++++", 5, 9, FrameSequence().Run(0, 10)},
      {"a crossing between frames 0 and 1 is not found", "-+++++++++++", 5, 12, FrameSequence().Run(0, 10)},
      {"the crossings at frames 4 and 8", "++--++--++++", 5, 6, FrameSequence().Run(4, 6)},
      {"a start on a negative frame skips down to the crossing", "+++-++---+++", 7, 8, FrameSequence().Run(4, 7)},
      {"-0.0 is negative", "+++n++++", 6, 8, FrameSequence().Run(4, 6)},
      {"+0.0 is not negative", "+-z+++++", 5, 8, FrameSequence().Frames({-1, 3, 4, 5, 6})},
      {"an end already on a crossing stays", "+++--+++", 0, 5, FrameSequence().Run(0, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    SampleSettings settings;
    settings.start_frame = c.record_start;
    settings.end_frame = c.record_end;
    settings.zero_cross = true;
    Bank().SetMono(0, SignedFrames(c.signs), settings);
    std::vector<std::int32_t> played = PlayFrom(16);
    std::vector<std::int32_t> expected = FrameSequence(c.frames).SilenceTo(16).Frames();
    EXPECT_EQ(played, expected);
  }
}

TEST_P(PlayerTrigger, AUserEndAtOrBeforeTheUserStartPlaysToTheLastFrameOfTheData) {
  struct Case {
    float user_end_shown;
    std::int32_t last_frame;
  };
  for (const Case& c : {Case{30.0f, 98}, Case{50.0f, 98}, Case{51.0f, 98}, Case{60.0f, 58}}) {
    SCOPED_TRACE(c.user_end_shown);
    Reset();
    Bank().SetMono(0, NumberedFrames(100), {});
    StartList(player_pin::kPlayParams, 1);
    StartFloat(player_pin::kUserStart, Percent(50.0f));
    StartFloat(player_pin::kUserEnd, Percent(c.user_end_shown));
    EXPECT_EQ(PlayFrom(60), FrameSequence().Run(50, c.last_frame).SilenceTo(60).Frames());
  }
}

TEST_P(PlayerTrigger, BackwardPlayStartsOneFrameBelowTheEndPointAndStopsAtTheStart) {
  struct Case {
    const char* name;
    std::int16_t play_params;
    std::int32_t record_start;
    std::int32_t record_end;
    float user_start_shown;
    float user_end_shown;
    FrameSequence frames;
  };
  const Case cases[] = {
      {"record points", 0, 10, 20, 0.0f, 100.0f, FrameSequence().Run(18, 10)},
      {"User points", 1, 0, 100, 30.0f, 80.0f, FrameSequence().Run(78, 30)},
      {"a User start above the end falls back to frame 0", 1, 0, 100, 90.0f, 50.0f, FrameSequence().Run(48, 0)},
      // The end point 0 puts the start at frame -1, which reads as frame 0.
      {"an end point of 0", 0, 0, 1, 0.0f, 100.0f, FrameSequence().Frames({0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    SampleSettings settings;
    settings.start_frame = c.record_start;
    settings.end_frame = c.record_end;
    Bank().SetMono(0, NumberedFrames(100), settings);
    StartList(player_pin::kPlayParams, c.play_params);
    StartFloat(player_pin::kUserStart, Percent(c.user_start_shown));
    StartFloat(player_pin::kUserEnd, Percent(c.user_end_shown));
    StartFloat(player_pin::kRate, Ratio(-1.0f));
    EXPECT_EQ(PlayFrom(100), FrameSequence(c.frames).SilenceTo(100).Frames());
  }
}

TEST_P(PlayerTrigger, TheSignBitOfAZeroRatioChoosesTheDirection) {
  // A ratio of 0 holds the note where the trigger put it.
  struct Case {
    float rate;
    std::int32_t frame;
  };
  for (const Case& c : {Case{0.0f, 10}, Case{-0.0f, 18}}) {
    SCOPED_TRACE(c.frame);
    Reset();
    SampleSettings settings;
    settings.start_frame = 10;
    settings.end_frame = 20;
    Bank().SetMono(0, NumberedFrames(100), settings);
    StartFloat(player_pin::kRate, c.rate);
    EXPECT_EQ(PlayFrom(40), std::vector<std::int32_t>(40, c.frame));
  }
}

TEST_P(PlayerTrigger, RecordPointsAreKeptUntilTheStartShiftChanges) {
  // The second note starts where the first did until "Start Shift %" moves it.
  SampleSettings settings;
  settings.start_frame = 10;
  Bank().SetMono(0, NumberedFrames(100), settings);
  StartFloat(player_pin::kGate, 1.0f);
  Start();
  QueueGate(20, false);
  QueueGate(40, true);
  QueueFloat(60, player_pin::kStartShift, Percent(20.0f));
  QueueGate(70, false);
  QueueGate(80, true);
  const std::vector<std::int32_t> frames = FrameNumbers(Render(100).left);
  EXPECT_EQ(frames[40], 10);
  EXPECT_EQ(frames[80], 30);
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, PlayerTrigger, ::testing::ValuesIn(kPlayerBlockSizes), BlockSizeName);

}  // namespace
}  // namespace kestrel::test
