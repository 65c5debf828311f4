// Release tails through the reference host: where the far bound moves when the
// gate goes off, for the Sample and the User points, forward and backward.
#include <gtest/gtest.h>

#include "sample_player/engine_sequences.h"
#include "sample_player/player_fixture.h"

namespace kestrel::test {
namespace {

using namespace player_pin;

// A 32-frame sample whose record loops 8..15 and ends at 24, and the same
// points as User percentages (F = 3.2 frames per pin unit).
class EngineRelease : public PlayerTest {
 protected:
  void StartSampleSource(float ratio) {
    Bank().SetMono(0, NumberedFrames(32), Points(kPlayModeLoopRelease, 0, 24, 8, 16));
    StartFloat(kRate, Ratio(ratio));
    Start();
  }
  void StartUserSource(float ratio, float start_percent, float end_percent) {
    Bank().SetMono(0, NumberedFrames(32), Points(kPlayModeEnd, 0, 32, 0, 32));
    StartFloat(kRate, Ratio(ratio));
    StartList(kPlayParams, 1);
    StartList(kUserPlayMode, kPlayModeLoopRelease);
    StartFloat(kUserStart, Percent(start_percent));
    StartFloat(kUserEnd, Percent(end_percent));
    StartFloat(kUserLoopStart, Percent(25));
    StartFloat(kUserLoopEnd, Percent(50));
    Start();
  }
  void PlayAndRelease(std::uint32_t release_clock) {
    QueueGate(0, true);
    QueueGate(release_clock, false);
  }
};

TEST_P(EngineRelease, SamplePointsForwardPlayOnToTheEndPoint) {
  StartSampleSource(1.0f);
  PlayAndRelease(30);
  FrameSequence expected;
  expected.Run(0, 15).Run(8, 15).Run(8, 13).Run(14, 22).SilenceTo(64);
  EXPECT_TRUE(SameSamples(FrameNumbers(Render(64).left), expected.Frames()));
}

TEST_P(EngineRelease, UserPointsForwardPlayOnToTheUserEnd) {
  StartUserSource(1.0f, 0, 75);
  PlayAndRelease(30);
  FrameSequence expected;
  expected.Run(0, 15).Run(8, 15).Run(8, 13).Run(14, 22).SilenceTo(64);
  EXPECT_TRUE(SameSamples(FrameNumbers(Render(64).left), expected.Frames()));
}

TEST_P(EngineRelease, UserPointsReleasedPastTheUserEndPlayToTheLastFrame) {
  // User end 25 % is frame 8, so its last frame (7) lies behind the loop.
  StartUserSource(1.0f, 0, 25);
  PlayAndRelease(30);
  FrameSequence expected;
  expected.Run(0, 15).Run(8, 15).Run(8, 13).Run(14, 30).SilenceTo(64);
  EXPECT_TRUE(SameSamples(FrameNumbers(Render(64).left), expected.Frames()));
}

TEST_P(EngineRelease, SamplePointsBackwardPlayOnDownToTheStartPoint) {
  // Backward play starts one frame below the end point (23) and loops 15..8.
  StartSampleSource(-1.0f);
  PlayAndRelease(30);
  FrameSequence expected;
  expected.Run(22, 8).Run(15, 8).Run(15, 8).Run(7, 0).SilenceTo(64);
  EXPECT_TRUE(SameSamples(FrameNumbers(Render(64).left), expected.Frames()));
}

TEST_P(EngineRelease, UserPointsBackwardPlayOnDownToTheUserStart) {
  StartUserSource(-1.0f, 12.5f, 75);
  PlayAndRelease(30);
  FrameSequence expected;
  expected.Run(22, 8).Run(15, 8).Run(15, 8).Run(7, 4).SilenceTo(64);
  EXPECT_TRUE(SameSamples(FrameNumbers(Render(64).left), expected.Frames()));
}

TEST_P(EngineRelease, AReleaseDuringABackwardPassOfAnAlternateLoopFinishesThePass) {
  // The alternate loop bounces on 16 and 8. The gate goes off at sample 20 on
  // the way down; the bounce on the loop start turns the note forward and it
  // keeps playing. What happens at the loop end depends on whether a call
  // starts on the way up: only a state step at the start of a call applies the
  // release region. Block size 1 starts one at every sample, so the note plays
  // on to the end point; a larger block bounces on 16 and the note stops.
  Bank().SetMono(0, NumberedFrames(32),
                 Points(kPlayModeLoopRelease, 0, 24, 8, 16, SampleLoopMode::kAlternate));
  Start();
  PlayAndRelease(20);
  FrameSequence expected;
  expected.Run(0, 16).Run(15, 8);
  if (BlockSize() == 1) {
    expected.Run(9, 22);
  } else {
    expected.Run(9, 15);
  }
  expected.SilenceTo(64);
  EXPECT_TRUE(SameSamples(FrameNumbers(Render(64).left), expected.Frames()));
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, EngineRelease, ::testing::ValuesIn(kPlayerBlockSizes),
                         BlockSizeName);

}  // namespace
}  // namespace kestrel::test
