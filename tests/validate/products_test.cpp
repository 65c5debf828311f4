// Both products and the utility modules pass every validator test at the
// strictness CI runs.
#include <gtest/gtest.h>

#include "validate/validate_runs.h"

namespace kestrel::validate::test {
namespace {

class ProductTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ProductTest, PassesEveryTest) {
  const std::string product = GetParam();
  const ValidateRun run = ValidateModule(product);
  ASSERT_FALSE(run.records.empty()) << run.report;
  for (const TestRecord& record : run.records) {
    if (record.test == "samples.reads_inside" && product != "sample_player") {
      EXPECT_EQ(record.status, "skip");
      continue;
    }
    EXPECT_EQ(record.status, "pass") << record.test << ": " << record.seen << "\n  " << record.reproduce;
  }
}

INSTANTIATE_TEST_SUITE_P(Products, ProductTest, ::testing::Values("stage_envelope", "sample_player", "gain", "mix"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// At the highest strictness, seed 201 draws an envelope that holds 0 for about 5600 frames
// and then ramps towards 3.9e37: in blocks of 1 its start lies a rounding of each of those
// held calls away from the start in blocks of 64, which the rule must allow for.
TEST(ProductBlockSizeTest, EnvelopeRampAfterALongHold) {
  const ValidateRun run = ValidateModule("stage_envelope", "^determinism\\.block_size$", 10, 201);
  const TestRecord* record = run.Find("determinism.block_size");
  ASSERT_NE(record, nullptr) << run.report;
  EXPECT_EQ(record->status, "pass") << record->seen;
}

}  // namespace
}  // namespace kestrel::validate::test
