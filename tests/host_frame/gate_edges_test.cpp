// The streaming gate's edge search against each one-sample test, with an edge
// at every position of a group of four and at the tail.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "host_frame/gate_edges.h"
#include "support/float_bits.h"

namespace kestrel::test {
namespace {

TEST(GateEdges, FindsTheFirstSampleWhoseStateDiffersFromTheRunAtEveryPosition) {
  struct EdgeValue {
    std::uint32_t bits;
    bool above_zero;       // GateAboveZero
    bool bits_above_zero;  // GateBitsAboveZero
  };
  const EdgeValue values[] = {{0x00000000u, false, false},  // +0.0
                              {0x80000000u, false, false},  // -0.0
                              {0xBF800000u, false, false},  // -1.0
                              {0xFFC00000u, false, false},  // NaN with the sign bit
                              {0x7FC00000u, false, true},   // NaN without it
                              {0x00000001u, true, true},    // smallest positive
                              {0x7F800000u, true, true},    // +infinity
                              {0x3F000000u, true, true}};   // 0.5
  constexpr std::int32_t kCount = 11;
  const auto check = [&](auto next_edge, bool on, std::uint32_t bits) {
    const float steady = on ? -0.0f : std::numeric_limits<float>::denorm_min();
    for (std::int32_t from = 0; from < 5; ++from) {
      for (std::int32_t edge = from; edge <= kCount; ++edge) {
        std::vector<float> gate(kCount, steady);
        if (edge < kCount) gate[static_cast<std::size_t>(edge)] = FloatFromBits(bits);
        EXPECT_EQ(next_edge(gate.data(), from, kCount, !on), edge)
            << "value bits " << std::hex << bits << std::dec << " from " << from;
      }
    }
  };
  for (const EdgeValue& value : values) {
    check(NextGateEdge<GateAboveZero>, value.above_zero, value.bits);
    check(NextGateEdge<GateBitsAboveZero>, value.bits_above_zero, value.bits);
  }
}

TEST(GateEdges, EndsAtTheCountWhenNothingChanges) {
  const std::vector<float> gate(9, 1.0f);
  EXPECT_EQ(NextGateEdge<GateBitsAboveZero>(gate.data(), 0, 9, true), 9);
  EXPECT_EQ(NextGateEdge<GateBitsAboveZero>(gate.data(), 0, 9, false), 0);
  EXPECT_EQ(NextGateEdge<GateBitsAboveZero>(gate.data(), 9, 9, false), 9);
}

}  // namespace
}  // namespace kestrel::test
