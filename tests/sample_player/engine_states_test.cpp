// The play-state machine through the reference host: End, Loop/Rel and Osc
// notes, held, released and restarted, at every block size.
#include <gtest/gtest.h>

#include "sample_player/player_fixture.h"

namespace kestrel::test {
namespace {

using namespace player_pin;

class EngineStates : public PlayerTest {
 protected:
  // Numbered mono frames in slot 0, played at the default unity ratio.
  void StartWith(std::int32_t length, const SampleSettings& settings) {
    Bank().SetMono(0, NumberedFrames(length), settings);
    Start();
  }
};


TEST_P(EngineStates, EndModePlaysToTheEndPointThenStaysSilentUntilTheGateCloses) {
  StartWith(32, Points(kPlayModeEnd, 4, 20, 0, 32));
  QueueGate(0, true);
  QueueGate(40, false);
  QueueGate(50, true);
  const Rendered out = Render(80);
  // The end point is the last frame (19); unity play stops before reaching it.
  FrameSequence expected;
  expected.Run(4, 18).SilenceTo(50).Run(4, 18).SilenceTo(80);
  EXPECT_TRUE(SameSamples(FrameNumbers(out.left), expected.Frames()));
  EXPECT_TRUE(SameSamples(FrameNumbers(out.right), expected.Frames()));
  EXPECT_EQ(StatusClocks(kLeft, STATUS_STREAMING), (std::vector<std::uint32_t>{0, 50}));
  EXPECT_EQ(StatusClocks(kRight, STATUS_STREAMING), (std::vector<std::uint32_t>{0, 50}));
}

TEST_P(EngineStates, EndModeIgnoresAGateThatReopensBeforeTheNoteEnded) {
  StartWith(32, Points(kPlayModeEnd, 0, 20, 0, 32));
  QueueGate(0, true);
  QueueGate(5, false);
  QueueGate(8, true);
  const Rendered out = Render(40);
  // Off then on again while playing: the release region changes nothing in
  // End mode and the released note restarts at the new gate.
  FrameSequence expected;
  expected.Run(0, 7).Run(0, 18).SilenceTo(40);
  EXPECT_TRUE(SameSamples(FrameNumbers(out.left), expected.Frames()));
}

TEST_P(EngineStates, AReleasedNoteRestartsOnTheNextGateWithoutANewStreamingReport) {
  StartWith(32, Points(kPlayModeLoopRelease, 0, 24, 8, 16));
  QueueGate(0, true);
  QueueGate(30, false);
  QueueGate(34, true);
  const Rendered out = Render(60);
  FrameSequence expected;
  expected.Run(0, 15).Run(8, 15).Run(8, 13).Run(14, 17).Run(0, 15).Run(8, 15).Run(8, 9);
  EXPECT_TRUE(SameSamples(FrameNumbers(out.left), expected.Frames()));
  EXPECT_EQ(StatusClocks(kLeft, STATUS_STREAMING), (std::vector<std::uint32_t>{0}));
}

TEST_P(EngineStates, OscModeKeepsPlayingWithTheGateOffAndRestartsAtTheNextGate) {
  StartWith(32, Points(kPlayModeOsc, 0, 24, 8, 16));
  QueueGate(0, true);
  QueueGate(30, false);
  QueueGate(44, true);
  const Rendered out = Render(64);
  FrameSequence expected;
  expected.Run(0, 15).Run(8, 15).Again(8, 2).Run(8, 11).Run(0, 15).Run(8, 11);
  EXPECT_TRUE(SameSamples(FrameNumbers(out.left), expected.Frames()));
  EXPECT_EQ(StatusClocks(kLeft, STATUS_STREAMING), (std::vector<std::uint32_t>{0}));
}

TEST_P(EngineStates, AGateReopeningRightAfterALoopCrossingContinuesTheNote) {
  // The crossing at sample 16 leaves the wrapped state to the next state step,
  // which sees the gate on again and keeps playing instead of restarting.
  StartWith(32, Points(kPlayModeLoopRelease, 0, 24, 8, 16));
  QueueGate(0, true);
  QueueGate(16, false);
  QueueGate(16, true);
  const Rendered out = Render(32);
  FrameSequence expected;
  expected.Run(0, 15).Run(8, 15).Run(8, 15);
  EXPECT_TRUE(SameSamples(FrameNumbers(out.left), expected.Frames()));
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, EngineStates, ::testing::ValuesIn(kPlayerBlockSizes), BlockSizeName);

}  // namespace
}  // namespace kestrel::test
