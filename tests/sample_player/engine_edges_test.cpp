// The gate splitter, the loop shift's first pass, reads at the edges of the
// data and an empty slot, through the reference host.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "host/stream_source.h"
#include "sample_player/player_fixture.h"

namespace kestrel::test {
namespace {

using namespace player_pin;

using EngineEdges = PlayerTest;

// Gate on from 10 to 20: the note starts at 10 and the release at 20 lets
// the tail run from the loop on to the end point.
const FrameSequence& GateTenToTwentyOutput() {
  static const FrameSequence expected = [] {
    FrameSequence frames;
    frames.Silence(10).Run(0, 3).Run(0, 3).Run(0, 1).Run(2, 38).SilenceTo(64);
    return frames;
  }();
  return expected;
}

TEST_P(EngineEdges, AStreamingGateSplitsTheBlockAtItsEdges) {
  Bank().SetMono(0, NumberedFrames(48), Points(kPlayModeLoopRelease, 0, 40, 0, 4));
  std::vector<float> gate(64, 0.0f);
  for (int i = 10; i < 20; ++i) gate[static_cast<std::size_t>(i)] = 1.0f;
  StartStream(kGate, host::SamplesSource(0, gate));
  Start();
  EXPECT_TRUE(SameSamples(FrameNumbers(Render(64).left), GateTenToTwentyOutput().Frames()));
  EXPECT_EQ(StatusClocks(kLeft, STATUS_STREAMING), std::vector<std::uint32_t>{10});
}

TEST_P(EngineEdges, AStaticGateWithTheSameEdgesRendersTheSame) {
  Bank().SetMono(0, NumberedFrames(48), Points(kPlayModeLoopRelease, 0, 40, 0, 4));
  Start();
  QueueGate(10, true);
  QueueGate(20, false);
  EXPECT_TRUE(SameSamples(FrameNumbers(Render(64).left), GateTenToTwentyOutput().Frames()));
}

TEST_P(EngineEdges, AStreamingGateIsOnForPositiveValuesOnly) {
  struct GateCase {
    float value;
    bool plays;
  };
  const GateCase cases[] = {{-0.0f, false},
                            {0.0f, false},
                            {-1.0f, false},
                            {std::numeric_limits<float>::denorm_min(), true},
                            {0.5f, true}};
  Bank().SetMono(0, NumberedFrames(48), Points(kPlayModeEnd, 0, 40, 0, 48));
  std::vector<float> gate;
  for (const GateCase& gate_case : cases) {
    // 8 samples of the value, then 8 off so that every case starts a new note.
    gate.insert(gate.end(), 8, gate_case.value);
    gate.insert(gate.end(), 8, -1.0f);
  }
  StartStream(kGate, host::SamplesSource(0, gate));
  Start();
  const Rendered out = Render(static_cast<std::int32_t>(gate.size()));
  FrameSequence expected;
  for (const GateCase& gate_case : cases) {
    if (gate_case.plays) {
      expected.Run(0, 15);
    } else {
      expected.Silence(16);
    }
  }
  EXPECT_TRUE(SameSamples(FrameNumbers(out.left), expected.Frames()));
}

TEST_P(EngineEdges, AShiftedAlternateLoopIsEnteredWithoutABounceAndBouncesAfterwards) {
  // Loop 10..20 shifted by two loop lengths: 30..40. The note runs from the
  // start to the unshifted loop start, jumps into the moved loop, and
  // bounces on both of its bounds from then on.
  Bank().SetMono(0, NumberedFrames(100),
                 Points(kPlayModeLoopRelease, 0, 100, 10, 20, SampleLoopMode::kAlternate));
  StartList(kLoopShiftIndex, 2);
  Start();
  QueueGate(0, true);
  FrameSequence expected;
  expected.Run(0, 9).Run(30, 40).Run(39, 30).Run(31, 40).Run(39, 30);
  EXPECT_TRUE(SameSamples(FrameNumbers(Render(expected.Size()).left), expected.Frames()));
}

TEST_P(EngineEdges, ABounceOnTheLastFrameOfTheDataReadsItInPlaceOfTheFrameBeyond) {
  // Alternate loop 12..16 in a 16-frame sample allocated without slack: the
  // bounce plays position 16, which reads as frame 15.
  Bank().SetMono(0, NumberedFrames(16),
                 Points(kPlayModeLoopRelease, 12, 16, 12, 16, SampleLoopMode::kAlternate));
  Start();
  QueueGate(0, true);
  FrameSequence expected;
  expected.Run(12, 15).Frames({15}).Run(15, 12).Run(13, 15).Frames({15}).Run(15, 12);
  EXPECT_TRUE(SameSamples(FrameNumbers(Render(expected.Size()).left), expected.Frames()));
}

TEST_P(EngineEdges, ALoopFractionAtTheDataEndInterpolatesTheLastFrameWithItself) {
  // Loop 8..16 plus half a frame in a 16-frame sample: position 16 reads
  // frames 16 and 17, both as frame 15 (value 16).
  SampleSettings settings = Points(kPlayModeLoopRelease, 8, 16, 8, 16);
  settings.loop_fraction = 0x80000000u;
  Bank().SetMono(0, NumberedFrames(16), settings);
  Start();
  QueueGate(0, true);
  const std::vector<float> expected = {9, 10, 11, 12, 13, 14, 15, 16, 16, 9.5f, 10.5f, 11.5f,
                                       12.5f, 13.5f, 14.5f, 15.5f, 16, 9, 10};
  EXPECT_TRUE(SameSamples(Render(static_cast<std::int32_t>(expected.size())).left, expected));
}

TEST_P(EngineEdges, BackwardPlayFromAnEndPointOfZeroReadsFrameZeroForTheFrameBelow) {
  // End 1 makes frame 0 the end point; backward play starts at frame -1.
  Bank().SetMono(0, NumberedFrames(8), Points(kPlayModeEnd, 0, 1, 0, 8));
  StartFloat(kRate, Ratio(-1.0f));
  Start();
  QueueGate(0, true);
  FrameSequence expected;
  expected.Frames({0}).SilenceTo(16);
  EXPECT_TRUE(SameSamples(FrameNumbers(Render(16).left), expected.Frames()));
}

// Cases that edit the bank between renders.
class EngineEdgesBetweenRenders : public EngineEdges {};

TEST_P(EngineEdgesBetweenRenders, ARecordWhoseRevisionTurnsEmptyInPlaceSilencesTheNextCall) {
  Bank().SetMono(0, NumberedFrames(400), Points(kPlayModeEnd, 0, 400, 0, 400));
  Start();
  QueueGate(0, true);
  const Rendered before = Render(128);
  EditBank([](SampleBank& bank) { bank.EditRecordInPlace(0).revision = -1; });
  const Rendered after = Render(64);
  FrameSequence expected;
  expected.Run(0, 127);
  EXPECT_TRUE(SameSamples(FrameNumbers(before.left), expected.Frames()));
  EXPECT_TRUE(SameSamples(after.left, std::vector<float>(64, 0.0f)));
  EXPECT_TRUE(SameSamples(after.right, std::vector<float>(64, 0.0f)));
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, EngineEdges, ::testing::ValuesIn(kPlayerBlockSizes),
                         BlockSizeName);
INSTANTIATE_TEST_SUITE_P(BlockSizes, EngineEdgesBetweenRenders, ::testing::ValuesIn(kEditGrainBlockSizes),
                         BlockSizeName);

}  // namespace
}  // namespace kestrel::test
