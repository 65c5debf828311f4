// The gate read one way on every path: a sequence of exact gate values gives
// the same Left output as events, as a stream and as clean 1.0 / 0.0 edges.
#include <gtest/gtest.h>

#include <vector>

#include "host/stream_source.h"
#include "sample_player/player_fixture.h"
#include "support/gate_sequences.h"

namespace kestrel::test {
namespace {

using namespace player_pin;

using GateRule = PlayerTest;

enum class GateDelivery { kEdges, kEvents, kStream };

// Loop/Rel over frames 10..29: a rising edge starts the note at frame 0, a
// falling one lets it run on to the end at frame 100.
TEST_P(GateRule, AGateSequenceRendersTheSameAsEventsAsAStreamAndAsItsEdges) {
  const auto render = [this](const GateSequence& sequence, GateDelivery delivery) {
    Reset();
    Bank().SetMono(0, NumberedFrames(100), Points(kPlayModeLoopRelease, 0, 100, 10, 30));
    const std::vector<GateEdge> states = GateStates(sequence);
    switch (delivery) {
      case GateDelivery::kEdges:
        StartFloat(kGate, states.front().high ? 1.0f : 0.0f);
        Start();
        for (std::size_t i = 1; i < states.size(); ++i) QueueGate(states[i].clock, states[i].high);
        break;
      case GateDelivery::kEvents:
        StartFloat(kGate, FloatFromBits(sequence.steps.front().bits));
        Start();
        for (std::size_t i = 1; i < sequence.steps.size(); ++i) {
          QueueFloat(sequence.steps[i].clock, kGate, FloatFromBits(sequence.steps[i].bits));
        }
        break;
      case GateDelivery::kStream:
        StartStream(kGate, host::SamplesSource(0, GateStream(sequence, kGateSequenceFrames)));
        Start();
        break;
    }
    return Render(kGateSequenceFrames).left;
  };
  for (const GateSequence& sequence : GateRuleSequences()) {
    const std::vector<float> expected = render(sequence, GateDelivery::kEdges);
    for (const GateEdge& edge : GateStates(sequence)) {
      if (edge.high) {
        EXPECT_EQ(FrameNumberOf(expected[edge.clock + 5]), 5) << sequence.name << " at " << edge.clock;
      }
    }
    for (GateDelivery delivery : {GateDelivery::kEvents, GateDelivery::kStream}) {
      const std::vector<float> out = render(sequence, delivery);
      ASSERT_EQ(out.size(), expected.size());
      for (std::size_t i = 0; i < out.size(); ++i) {
        ASSERT_EQ(FloatBits(out[i]), FloatBits(expected[i]))
            << sequence.name << (delivery == GateDelivery::kEvents ? " as events" : " as a stream")
            << ": first differs at sample " << i;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, GateRule, ::testing::Values(1, 64, 4096), BlockSizeName);

}  // namespace
}  // namespace kestrel::test
