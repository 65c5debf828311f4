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

}  // namespace
}  // namespace kestrel::validate::test
