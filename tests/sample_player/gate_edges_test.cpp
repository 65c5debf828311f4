// The streaming gate's edge search against the one-sample on test, with an
// edge at every position of a group of four and at the tail.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "sample_player/gate_edges_inline.h"

namespace kestrel::test {
namespace {

float FromBits(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

TEST(GateEdges, FindsTheFirstSampleWhoseStateDiffersFromTheRunAtEveryPosition) {
  struct EdgeValue {
    std::uint32_t bits;
    bool on;
  };
  const EdgeValue values[] = {{0x00000000u, false},  // +0.0
                              {0x80000000u, false},  // -0.0
                              {0xBF800000u, false},  // -1.0
                              {0xFFC00000u, false},  // NaN with the sign bit
                              {0x7FC00000u, true},   // NaN without it
                              {0x00000001u, true},   // smallest positive
                              {0x7F800000u, true},   // +infinity
                              {0x3F000000u, true}};  // 0.5
  constexpr std::int32_t kCount = 11;
  for (const EdgeValue& edge_value : values) {
    const float steady = edge_value.on ? -0.0f : std::numeric_limits<float>::denorm_min();
    for (std::int32_t from = 0; from < 5; ++from) {
      for (std::int32_t edge = from; edge <= kCount; ++edge) {
        std::vector<float> gate(kCount, steady);
        if (edge < kCount) gate[static_cast<std::size_t>(edge)] = FromBits(edge_value.bits);
        EXPECT_EQ(sample_player::NextGateEdge(gate.data(), from, kCount, !edge_value.on), edge)
            << "value bits " << std::hex << edge_value.bits << std::dec << " from " << from;
      }
    }
  }
}

TEST(GateEdges, EndsAtTheCountWhenNothingChanges) {
  const std::vector<float> gate(9, 1.0f);
  EXPECT_EQ(sample_player::NextGateEdge(gate.data(), 0, 9, true), 9);
  EXPECT_EQ(sample_player::NextGateEdge(gate.data(), 0, 9, false), 0);
  EXPECT_EQ(sample_player::NextGateEdge(gate.data(), 9, 9, false), 9);
}

}  // namespace
}  // namespace kestrel::test
