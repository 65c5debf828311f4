// The rule determinism.block_size applies to two recordings of one output:
// what a rounding carried between calls may explain, and what it may not.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tools/validate/scenario.h"

namespace kestrel::validate::test {
namespace {

// One output: values and, per frame, the process calls so far that began while it streamed
// or before its first stream.
ScenarioOutcome OneOutput(std::vector<float> values, std::vector<std::uint32_t> roundings) {
  ScenarioOutcome outcome;
  outcome.output_names = {"Out"};
  outcome.outputs = {std::move(values)};
  outcome.call_starts_streaming = {std::move(roundings)};
  outcome.streamed = {1};
  return outcome;
}

struct RuleCase {
  const char* name;
  std::vector<float> first, second;
  std::vector<std::uint32_t> first_roundings, second_roundings;
  std::int64_t failing_frame;  // -1: within the rule
  bool within_rounding;
};

// One step of a float at 1 (2^-23).
const float kUlp1 = std::nextafter(1.0f, 2.0f) - 1.0f;

class BlockSizeRuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(BlockSizeRuleTest, FailsOnlyBeyondTheRoundings) {
  const RuleCase& c = GetParam();
  const ScenarioOutcome first = OneOutput(c.first, c.first_roundings);
  const ScenarioOutcome second = OneOutput(c.second, c.second_roundings);
  bool within = false;
  const OutputDifference difference = FirstDifferenceBeyondCallRounding(first, second, &within);
  EXPECT_EQ(difference.frame, c.failing_frame);
  EXPECT_EQ(within, c.within_rounding);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockSizeRuleTest,
    ::testing::Values(
        RuleCase{"identical", {0, 0.25f, 0.5f, 0.5f}, {0, 0.25f, 0.5f, 0.5f}, {0, 1, 1, 1}, {0, 1, 2, 2}, -1, false},
        RuleCase{"held_before_any_stream_differs_by_a_bit",
                 {1, 1, 1},
                 {1, 1 + kUlp1, 1 + kUlp1},
                 {0, 0, 0},
                 {0, 0, 0},
                 1,
                 false},
        RuleCase{"streamed_level_one_rounding_apart", {0, 1, 1}, {0, 1 + kUlp1, 1}, {0, 1, 1}, {0, 1, 1}, -1, true},
        // A ramp that arrived with a small shift in time, then holds the level it reached.
        RuleCase{"held_level_keeps_the_ramp_difference",
                 {0, 0.25f, 0.5f, 0.75f, 0.75f, 0.75f, 0.75f},
                 {0, 0.25f, 0.5f, 0.75f + 4 * kUlp1, 0.75f + 4 * kUlp1, 0.75f + 4 * kUlp1, 0.75f + 4 * kUlp1},
                 {1, 1, 2, 2, 2, 2, 2},
                 {1, 2, 3, 4, 4, 4, 4},
                 -1,
                 true},
        // The same held level, but reached only at the hold: a new difference with no step.
        RuleCase{"held_level_jumps_after_the_ramp",
                 {0, 0.25f, 0.5f, 0.75f, 0.75f},
                 {0, 0.25f, 0.5f, 0.75f, 0.75f + 64 * kUlp1},
                 {1, 1, 2, 2, 2},
                 {1, 2, 3, 4, 4},
                 4,
                 false},
        // A stream one whole frame late in the second run.
        RuleCase{"stream_a_frame_late",
                 {0, 0.25f, 0.5f, 0.75f, 1},
                 {0, 0, 0.25f, 0.5f, 0.75f},
                 {1, 1, 1, 1, 1},
                 {1, 1, 1, 1, 1},
                 1,
                 false},
        RuleCase{"nan_against_a_number", {0, 0.5f, NAN}, {0, 0.5f, 0.5f}, {1, 1, 1}, {1, 1, 1}, 2, false}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrel::validate::test
