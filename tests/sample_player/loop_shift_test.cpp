// "Loop Shift Index": the loop window moved by whole loop lengths toward the
// end of the data, the first pass into it, and how index changes take effect.
// A ratio of exactly 1 makes output sample k a copy of the frame played.
#include <vector>

#include "sample_player/player_fixture.h"

namespace kestrel::test {
namespace {

class PlayerLoopShift : public PlayerTest {
 protected:
  // 1000 numbered frames, Loop/Rel with the record loop at frames 100 to 200.
  void LoopSample(SampleLoopMode loop_mode) {
    SampleSettings settings;
    settings.play_mode = kPlayModeLoopRelease;
    settings.loop_mode = loop_mode;
    settings.loop_start_frame = 100;
    settings.loop_end_frame = 200;
    Bank().SetMono(0, NumberedFrames(1000), settings);
  }

  std::vector<std::int32_t> PlayFrom(std::int32_t count) {
    StartFloat(player_pin::kGate, 1.0f);
    Start();
    return FrameNumbers(Render(count).left);
  }
};

TEST_P(PlayerLoopShift, TheIndexMovesTheLoopByWholeLengthsButNotPastTheEndOfTheData) {
  // Loop 100 to 200 in 1000 frames: length 100, span 900, at most 8 lengths.
  struct Case {
    std::int16_t index;
    std::int32_t loop_start;
  };
  const Case cases[] = {{1, 200}, {5, 600}, {8, 900}, {9, 900}, {20, 900}, {256, 900}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    Reset();
    LoopSample(SampleLoopMode::kForward);
    StartList(player_pin::kLoopShiftIndex, c.index);
    EXPECT_EQ(PlayFrom(450), FrameSequence().Run(0, 99).LoopTo(c.loop_start, c.loop_start + 99, 450).Frames());
  }
}

TEST_P(PlayerLoopShift, IndexZeroOrANegativeIndexPlaysTheRecordLoop) {
  for (std::int16_t index : {0, -3}) {
    SCOPED_TRACE(index);
    Reset();
    LoopSample(SampleLoopMode::kForward);
    StartList(player_pin::kLoopShiftIndex, index);
    EXPECT_EQ(PlayFrom(450), FrameSequence().Run(0, 199).LoopTo(100, 199, 450).Frames());
  }
}

TEST_P(PlayerLoopShift, AnAlternatingLoopEntersTheShiftedWindowWithoutTurningAndBouncesAfterwards) {
  struct Case {
    std::int16_t index;
    FrameSequence frames;
  };
  const Case cases[] = {
      {5, FrameSequence().Run(0, 99).Run(600, 700).Run(699, 600).Run(601, 700)},
      {0, FrameSequence().Run(0, 200).Run(199, 100).Run(101, 200)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    Reset();
    LoopSample(SampleLoopMode::kAlternate);
    StartList(player_pin::kLoopShiftIndex, c.index);
    EXPECT_EQ(PlayFrom(c.frames.Size()), c.frames.Frames());
  }
}

TEST_P(PlayerLoopShift, BackwardPlayRunsDownToTheLoopEndAndThenLoopsTheShiftedWindow) {
  LoopSample(SampleLoopMode::kForward);
  StartList(player_pin::kLoopShiftIndex, 5);
  StartFloat(player_pin::kRate, Ratio(-1.0f));
  EXPECT_EQ(PlayFrom(1000), FrameSequence().Run(998, 200).LoopTo(699, 600, 1000).Frames());
}

TEST_P(PlayerLoopShift, ANonzeroIndexAfterIndexZeroMovesTheLoopAtTheNextLoopEnd) {
  LoopSample(SampleLoopMode::kForward);
  StartFloat(player_pin::kGate, 1.0f);
  Start();
  QueueList(256, player_pin::kLoopShiftIndex, 5);
  const std::vector<std::int32_t> frames = FrameNumbers(Render(600).left);
  EXPECT_EQ(frames, FrameSequence().Run(0, 199).Run(100, 199).LoopTo(600, 699, 600).Frames());
}

TEST_P(PlayerLoopShift, ChangingAnIndexInForceMovesTheLoopAtTheNextLoopEnd) {
  LoopSample(SampleLoopMode::kForward);
  StartList(player_pin::kLoopShiftIndex, 5);
  StartFloat(player_pin::kGate, 1.0f);
  Start();
  QueueList(250, player_pin::kLoopShiftIndex, 2);
  const std::vector<std::int32_t> frames = FrameNumbers(Render(500).left);
  EXPECT_EQ(frames,
            FrameSequence().Run(0, 99).Run(600, 699).Run(600, 699).LoopTo(300, 399, 500).Frames());
}

class PlayerUserLoopShift : public PlayerLoopShift {
 protected:
  // 100 numbered frames, User points, Loop/Rel forward, index 3 unless set.
  void UserLoop(float loop_start_shown, float loop_end_shown, std::int16_t index = 3) {
    Bank().SetMono(0, NumberedFrames(100), {});
    StartList(player_pin::kPlayParams, 1);
    StartList(player_pin::kUserPlayMode, 4);
    StartFloat(player_pin::kUserLoopStart, Percent(loop_start_shown));
    StartFloat(player_pin::kUserLoopEnd, Percent(loop_end_shown));
    StartList(player_pin::kLoopShiftIndex, index);
  }
};

TEST_P(PlayerUserLoopShift, UserLoopPointsShiftByTheirLength) {
  // Loop 20 % to 40 %: 20 frames, span 80, at most 3 lengths; index 2 moves it 40 frames.
  UserLoop(20.0f, 40.0f, 2);
  EXPECT_EQ(PlayFrom(200), FrameSequence().Run(0, 19).LoopTo(60, 79, 200).Frames());
}

TEST_P(PlayerUserLoopShift, AReversedUserLoopIsMeasuredBetweenItsLowerAndUpperPoint) {
  // Start 60 %, end 20 %: the geometry swaps them (length 40, span 80, one
  // shift of 40 frames). The note runs to the loop start, 60, and then loops
  // the region between the moved points, 60 (20 + 40) and 99 (100, clamped).
  UserLoop(60.0f, 20.0f, 1);
  EXPECT_EQ(PlayFrom(200), FrameSequence().Run(0, 59).LoopTo(60, 98, 200).Frames());
}

TEST_P(PlayerUserLoopShift, AnEmptyUserLoopKeepsPlayingUnshifted) {
  UserLoop(50.0f, 50.0f);
  EXPECT_EQ(PlayFrom(120), FrameSequence().Run(0, 49).LoopTo(50, 50, 120).Frames());
}

TEST_P(PlayerUserLoopShift, ALoopLongerThanTheRoomBeforeTheEndStaysInPlace) {
  // Start 90 %, end -50 %: the edges are 90 and 1, 89 frames apart with only
  // 10 frames after the start, so not one shift fits and the loop stays at 1 to 90.
  UserLoop(90.0f, -50.0f);
  EXPECT_EQ(PlayFrom(300), FrameSequence().Run(0, 89).LoopTo(1, 89, 300).Frames());
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, PlayerLoopShift, ::testing::ValuesIn(kPlayerBlockSizes), BlockSizeName);
INSTANTIATE_TEST_SUITE_P(BlockSizes, PlayerUserLoopShift, ::testing::ValuesIn(kPlayerBlockSizes), BlockSizeName);

}  // namespace
}  // namespace kestrel::test
