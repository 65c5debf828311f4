// Paths that must agree sample for sample: one patch at three block sizes,
// and a streaming gate against a static gate with the same edges.
#include <cstring>
#include <limits>

#include "envelope_fixture.h"
#include "support/gate_sequences.h"

namespace kestrel::test {
namespace {

constexpr float kRate = 64000.0f;  // milliseconds mode: a time value t lasts t x 640 samples

struct StaticPatchCase {
  const char* name;
  EnvelopePatch patch;
  std::vector<GateEdge> edges;
};

std::vector<StaticPatchCase> StaticPatches() {
  // Lengths of 32 to 512 samples: steps of 1/2^k keep the progress exact however the block
  // is cut, so the three block sizes must give the same bits.
  const std::array<float, 12> times = {0.1f, 0.2f, 0.05f, 0.4f, 0.8f, 0.1f,
                                       0.2f, 0.4f, 0.05f, 0.1f, 0.8f, 0.2f};
  std::vector<StaticPatchCase> cases;
  {
    StaticPatchCase one_shot{"one-shot through every shape", TenSampleSegments(), {}};
    one_shot.patch.times = times;
    for (int j = 0; j < 12; ++j) one_shot.patch.shapes[j] = j + 1;  // Exp .. Step
    one_shot.edges = {{0, true}, {700, false}, {1500, true}, {1501, false}};
    cases.push_back(one_shot);
  }
  {
    StaticPatchCase sustain{"sustain with repeat, PickUp", TenSampleSegments(), {}};
    sustain.patch.times = times;
    sustain.patch.shapes = {5, 9, 12, 2, 7, 11, 0, 3, 8, 10, 4, 6};
    sustain.patch.sustain_stage = 4;
    sustain.patch.repeat_from_stage = 2;
    sustain.patch.retrigger_mode = kPickUp;
    sustain.patch.repeat_mode = kPickUp;
    sustain.edges = {{10, true}, {3001, false}, {3333, true}, {5000, false}, {9000, true}};
    cases.push_back(sustain);
  }
  {
    StaticPatchCase looping{"repeat from Start", TenSampleSegments(), {}};
    looping.patch.times = times;
    looping.patch.shapes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    looping.patch.repeat_from_stage = 0;
    looping.edges = {{64, true}, {9999, false}};
    cases.push_back(looping);
  }
  return cases;
}

std::vector<float> RenderStatic(const StaticPatchCase& c, int block_frames, int frames) {
  EnvelopeRig rig(c.patch, {block_frames, kRate});
  for (const GateEdge& edge : c.edges) rig.SetFloatAt(edge.clock, kGatePin, edge.high ? 1.0f : 0.0f);
  std::vector<float> out = rig.Render(frames);
  EXPECT_EQ(rig.AudioPathAllocations(), 0u);
  out.resize(static_cast<std::size_t>(frames));
  return out;
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b, std::size_t* first_difference) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) {
      *first_difference = i;
      return false;
    }
  }
  return a.size() == b.size();
}

TEST(EnvelopeEquivalence, AStaticPatchRendersTheSameBitsAtBlockSizes1And64And4096) {
  const int frames = 12000;
  for (const StaticPatchCase& c : StaticPatches()) {
    const std::vector<float> one = RenderStatic(c, 1, frames);
    for (int block : {64, 4096}) {
      std::size_t at = 0;
      EXPECT_TRUE(SameBits(one, RenderStatic(c, block, frames), &at))
          << c.name << ": block " << block << " first differs at sample " << at;
    }
  }
}

using GateEquivalence = EnvelopeTest;

TEST_P(GateEquivalence, AStreamingGateAndAStaticGateWithTheSameEdgesRenderTheSameBits) {
  const int frames = 12000;
  for (const StaticPatchCase& c : StaticPatches()) {
    EnvelopeRig& static_rig = MakeRig(c.patch, {0, kRate});
    EnvelopeRig& streaming_rig = MakeRig(c.patch, {0, kRate});
    std::vector<float> gate(frames, 0.0f);
    for (const GateEdge& edge : c.edges) {
      static_rig.SetFloatAt(edge.clock, kGatePin, edge.high ? 1.0f : 0.0f);
      for (int i = static_cast<int>(edge.clock); i < frames; ++i) gate[i] = edge.high ? 1.0f : 0.0f;
    }
    streaming_rig.StreamSamples(kGatePin, gate);
    std::vector<float> a = static_rig.Render(frames);
    std::vector<float> b = streaming_rig.Render(frames);
    a.resize(frames);
    b.resize(frames);
    std::size_t at = 0;
    EXPECT_TRUE(SameBits(a, b, &at)) << c.name << ": first differs at sample " << at;
  }
}

// Edges at every position of a four-sample group and in the tail of a call,
// with samples that are high only by their bits being a positive integer: a
// NaN is high or low by its sign bit, -0.0 and negative values are low, the
// smallest positive value is high.
TEST_P(GateEquivalence, AStreamingGateIsHighOnlyForPositiveBitsWhereverItsEdgesFall) {
  const float kPlusNaN = FloatFromBits(kPlusNaNBits);
  const float kMinusNaN = FloatFromBits(kMinusNaNBits);
  const float kSmallest = std::numeric_limits<float>::denorm_min();
  const float low_values[] = {0.0f, -0.0f, -1.0f, kMinusNaN};
  const float high_values[] = {1.0f, kSmallest, kPlusNaN};
  EnvelopePatch patch = TenSampleSegments();
  patch.sustain_stage = 3;
  const int frames = 700;
  std::vector<float> gate(frames);
  std::vector<GateEdge> edges;
  bool high = false;
  int next_edge = 3;
  for (int i = 0, step = 0; i < frames; ++i) {
    if (i == next_edge) {
      high = !high;
      edges.push_back({static_cast<std::uint32_t>(i), high});
      next_edge += 13 + step++ % 7;  // edges land on every lane and offset
    }
    gate[i] = high ? high_values[i % 3] : low_values[i % 4];
  }
  EnvelopeRig& static_rig = MakeRig(patch, {0, kRate});
  EnvelopeRig& streaming_rig = MakeRig(patch, {0, kRate});
  for (const GateEdge& edge : edges) static_rig.SetFloatAt(edge.clock, kGatePin, edge.high ? 1.0f : 0.0f);
  streaming_rig.StreamSamples(kGatePin, gate);
  std::vector<float> a = static_rig.Render(frames);
  std::vector<float> b = streaming_rig.Render(frames);
  a.resize(frames);
  b.resize(frames);
  std::size_t at = 0;
  EXPECT_TRUE(SameBits(a, b, &at)) << "first differs at sample " << at;
}

// Each sequence three ways: its own values as events, its own values as a
// stream, and 1.0 / 0.0 events where its written state changes. A rising
// edge reaches the sustain level 30 samples later.
TEST_P(GateEquivalence, AGateSequenceRendersTheSameAsEventsAsAStreamAndAsItsEdges) {
  EnvelopePatch patch = TenSampleSegments();
  patch.sustain_stage = 3;
  const int frames = kGateSequenceFrames;
  for (const GateSequence& sequence : GateRuleSequences()) {
    const std::vector<GateEdge> states = GateStates(sequence);
    EnvelopePatch edges_patch = patch;
    edges_patch.gate = states.front().high ? 1.0f : 0.0f;
    EnvelopeRig& edges_rig = MakeRig(edges_patch);
    for (std::size_t i = 1; i < states.size(); ++i) {
      edges_rig.SetFloatAt(states[i].clock, kGatePin, states[i].high ? 1.0f : 0.0f);
    }
    EnvelopePatch events_patch = patch;
    events_patch.gate = FloatFromBits(sequence.steps.front().bits);
    EnvelopeRig& events_rig = MakeRig(events_patch);
    for (std::size_t i = 1; i < sequence.steps.size(); ++i) {
      events_rig.SetFloatAt(sequence.steps[i].clock, kGatePin, FloatFromBits(sequence.steps[i].bits));
    }
    EnvelopeRig& stream_rig = MakeRig(patch);
    stream_rig.StreamSamples(kGatePin, GateStream(sequence, frames));

    std::vector<float> expected = edges_rig.Render(frames);
    expected.resize(frames);
    for (const GateEdge& edge : states) {
      if (edge.high) {
        EXPECT_EQ(expected[edge.clock + 35], kLevels[2]) << sequence.name << " at " << edge.clock;
      }
    }
    for (EnvelopeRig* rig : {&events_rig, &stream_rig}) {
      std::vector<float> out = rig->Render(frames);
      out.resize(frames);
      std::size_t at = 0;
      EXPECT_TRUE(SameBits(expected, out, &at))
          << sequence.name << (rig == &events_rig ? " as events" : " as a stream")
          << ": first differs at sample " << at;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, GateEquivalence, ::testing::Values(1, 64, 4096), BlockSizeName);

}  // namespace
}  // namespace kestrel::test
