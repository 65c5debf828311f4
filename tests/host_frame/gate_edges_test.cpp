// The gate rule, the streaming gate's edge search with an edge at every
// position of a group of four and at the tail, and the cut into runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "host_frame/gate_edges.h"
#include "support/float_bits.h"

namespace kestrel::test {
namespace {

// One bit pattern and the state it must have. Values are kept as bits because a float literal
// cannot spell out a particular NaN.
struct GateValue {
  std::uint32_t bits;
  bool high;
};

// Read as signed 32-bit integers, the high patterns are above zero and the low ones are zero or
// negative. NaN therefore follows its sign bit: 0x7FC00000 is high and 0xFFC00000 is low, which a
// plain comparison with 0.0f would not give.
const GateValue kGateValues[] = {{0x00000000u, false},  // +0.0
                                 {0x80000000u, false},  // -0.0
                                 {0xBF800000u, false},  // -1.0
                                 {0xFF800000u, false},  // -infinity
                                 {0xFFC00000u, false},  // quiet NaN with the sign bit
                                 {0xFF800001u, false},  // signalling NaN with the sign bit
                                 {0x80000001u, false},  // smallest negative
                                 {0x7FC00000u, true},   // quiet NaN without it
                                 {0x7F800001u, true},   // signalling NaN without it
                                 {0x00000001u, true},   // smallest positive
                                 {0x7F800000u, true},   // +infinity
                                 {0x3F000000u, true}};  // 0.5

TEST(GateEdges, AGateSampleIsHighExactlyWhenItsBitsAreAPositiveInteger) {
  for (const GateValue& value : kGateValues) {
    EXPECT_EQ(GateIsHigh(FloatFromBits(value.bits)), value.high) << std::hex << value.bits;
    // The value sits in lanes 0 and 2, which together make 0x5. Lane 1 is high and adds 0x2, and
    // lane 3 is low. A high value thus gives 0x7 and a low one 0x2, so swapped lanes would show.
    const float four[4] = {FloatFromBits(value.bits), 1.0f, FloatFromBits(value.bits), 0.0f};
    EXPECT_EQ(GateHighMask(four), (value.high ? 0x5 : 0x0) | 0x2) << std::hex << value.bits;
  }
}

TEST(GateEdges, FindsTheFirstSampleWhoseStateDiffersFromTheRunAtEveryPosition) {
  constexpr std::int32_t kCount = 11;
  for (const GateValue& value : kGateValues) {
    // The background has the opposite state to the value under test, and is itself a borderline
    // case: -0.0 for low, the smallest denormal for high.
    const float steady = value.high ? -0.0f : std::numeric_limits<float>::denorm_min();
    // Starting at 0 to 4 shifts the groups of four against the 11 samples. From 0 there are two
    // full groups and a tail of three; from 3 there are two groups and no tail.
    for (std::int32_t from = 0; from < 5; ++from) {
      // When edge equals kCount no sample is changed, and the search has to answer the count.
      for (std::int32_t edge = from; edge <= kCount; ++edge) {
        std::vector<float> gate(kCount, steady);
        if (edge < kCount) gate[static_cast<std::size_t>(edge)] = FloatFromBits(value.bits);
        // The last argument is the state of the current run, which is the state of the background
        // and so the reverse of the value's.
        EXPECT_EQ(NextGateEdge(gate.data(), from, kCount, !value.high), edge)
            << "value bits " << std::hex << value.bits << std::dec << " from " << from;
      }
    }
  }
}

TEST(GateEdges, EndsAtTheCountWhenNothingChanges) {
  const std::vector<float> gate(9, 1.0f);
  EXPECT_EQ(NextGateEdge(gate.data(), 0, 9, true), 9);
  // The run is said to be low but sample 0 is already high, so the edge is at the start itself. In
  // the next line the range is empty and the answer is the count, without a sample being read.
  EXPECT_EQ(NextGateEdge(gate.data(), 0, 9, false), 0);
  EXPECT_EQ(NextGateEdge(gate.data(), 9, 9, false), 9);
}

// Each piece: the state set at the edge that starts it (or -1 for none) and its run.
struct Piece {
  int set_high;
  std::int32_t first;
  std::int32_t frames;
  friend bool operator==(const Piece& a, const Piece& b) {
    return a.set_high == b.set_high && a.first == b.first && a.frames == b.frames;
  }
};

TEST(GateEdges, TheSplitterCutsAtEveryEdgeAndKeepsTheLastSampleForTheNextCall) {
  const float kPlusNaN = FloatFromBits(0x7FC00000u);
  const float kMinusNaN = FloatFromBits(0xFFC00000u);
  const float kSmallest = FloatFromBits(0x00000001u);
  struct SplitCase {
    const char* name;
    float previous;
    std::vector<float> gate;
    std::vector<Piece> pieces;
  };
  // In the third case the states are low, high, low, high, four lows, high. The previous sample
  // was low, so the first piece starts without an edge, and the later pieces start at 1, 2, 3, 4
  // and 8. The four lows are 0.0, 0.0, -1.0 and a negative NaN, which stay one run although their
  // values differ.
  const SplitCase cases[] = {
      {"no edge", 1.0f, {kPlusNaN, 2.0f, kSmallest, 1.0f, 3.0f}, {{-1, 0, 5}}},
      {"an edge on the first sample", kMinusNaN, {kPlusNaN, kPlusNaN, kPlusNaN}, {{1, 0, 3}}},
      {"edges on neighbouring samples and in the tail",
       0.0f,
       {0.0f, kPlusNaN, -0.0f, kSmallest, 0.0f, 0.0f, -1.0f, kMinusNaN, 1.0f},
       {{-1, 0, 1}, {1, 1, 1}, {0, 2, 1}, {1, 3, 1}, {0, 4, 4}, {1, 8, 1}}},
      {"nothing to cut", -0.0f, {}, {}},
  };
  for (const SplitCase& c : cases) {
    std::vector<Piece> pieces;
    int pending_high = -1;
    float previous = c.previous;
    SplitAtGateEdges(
        c.gate.data(), static_cast<std::int32_t>(c.gate.size()), previous,
        [&](bool high) {
          // Each edge must be followed by its run before the next edge comes, so the slot has to
          // be empty here.
          EXPECT_EQ(pending_high, -1) << c.name << ": two edges without a run between them";
          pending_high = high ? 1 : 0;
        },
        [&](std::int32_t first, std::int32_t frames) {
          pieces.push_back({pending_high, first, frames});
          pending_high = -1;
        });
    EXPECT_EQ(pieces, c.pieces) << c.name;
    const float expected_previous = c.gate.empty() ? c.previous : c.gate.back();
    // Bits are compared because a NaN never equals itself and -0.0 equals 0.0. An empty block must
    // leave the previous sample as it was.
    EXPECT_EQ(FloatBits(previous), FloatBits(expected_previous)) << c.name;
  }
}

}  // namespace
}  // namespace kestrel::test
