#pragma once
// Gate inputs written as steps of exact bit patterns, each with the state the
// modules must give it, so one sequence can be delivered three ways: its own
// values as events, its own values as a stream, and 1.0 / 0.0 events at the
// clocks where the state changes.
#include <cstdint>
#include <vector>

#include "support/float_bits.h"

namespace kestrel::test {

inline constexpr std::uint32_t kPlusZeroBits = 0x00000000u;
inline constexpr std::uint32_t kMinusZeroBits = 0x80000000u;
inline constexpr std::uint32_t kPlusNaNBits = 0x7FC00000u;
inline constexpr std::uint32_t kMinusNaNBits = 0xFFC00000u;
inline constexpr std::uint32_t kSmallestPositiveBits = 0x00000001u;  // about 1e-45
inline constexpr std::uint32_t kOneBits = 0x3F800000u;

// From `clock` on the gate holds the float with these bits.
struct GateStep {
  std::uint32_t clock;
  std::uint32_t bits;
  bool high;
};

struct GateSequence {
  const char* name;
  std::vector<GateStep> steps;  // the first at clock 0, clocks rising
};

struct GateEdge {
  std::uint32_t clock;
  bool high;
};

// The sequences every module's gate runs through; edges fall at least 40
// samples apart and the last step is at clock 560 or earlier.
inline const std::vector<GateSequence>& GateRuleSequences() {
  static const std::vector<GateSequence> sequences = {
      {"0 -> +NaN -> -0.0 -> 1e-45 -> 0 -> -NaN -> 1",
       {{0, kPlusZeroBits, false},
        {40, kPlusNaNBits, true},
        {160, kMinusZeroBits, false},
        {230, kSmallestPositiveBits, true},
        {350, kPlusZeroBits, false},
        {420, kMinusNaNBits, false},
        {470, kOneBits, true}}},
      {"starts on +NaN, then 0, +NaN and -NaN",
       {{0, kPlusNaNBits, true},
        {170, kPlusZeroBits, false},
        {260, kPlusNaNBits, true},
        {400, kMinusNaNBits, false}}},
      {"starts on -0.0, then 1e-45, -NaN and +NaN",
       {{0, kMinusZeroBits, false},
        {60, kSmallestPositiveBits, true},
        {190, kMinusNaNBits, false},
        {300, kPlusNaNBits, true},
        {560, kMinusZeroBits, false}}},
  };
  return sequences;
}

inline constexpr int kGateSequenceFrames = 640;

// The gate as a stream of `frames` samples.
inline std::vector<float> GateStream(const GateSequence& sequence, int frames) {
  std::vector<float> samples(static_cast<std::size_t>(frames));
  for (const GateStep& step : sequence.steps) {
    for (int i = static_cast<int>(step.clock); i < frames; ++i) {
      samples[static_cast<std::size_t>(i)] = FloatFromBits(step.bits);
    }
  }
  return samples;
}

// The clocks where the written state changes, with the state the gate starts in first.
inline std::vector<GateEdge> GateStates(const GateSequence& sequence) {
  std::vector<GateEdge> states;
  for (const GateStep& step : sequence.steps) {
    if (states.empty() || states.back().high != step.high) states.push_back({step.clock, step.high});
  }
  return states;
}

}  // namespace kestrel::test
