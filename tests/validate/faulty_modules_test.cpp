// Each deliberately faulty module fails the validator test that checks its
// fault, with a message that says what happened and a seeded reproduction;
// the same module without the fault passes every test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "validate/validate_runs.h"

namespace kestrel::validate::test {
namespace {

using ::testing::HasSubstr;

// One module library, the validator test it must fail, and a piece of text expected in that test's
// finding. Strictness stays at 2 unless a case sets its own, as the parallel threads case does
// with 7.
struct FaultCase {
  const char* module;
  const char* failing_test;
  const char* seen;
  int strictness = 2;
};

class FaultyModuleTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultyModuleTest, FailsTheTestForItsFault) {
  const FaultCase& fault = GetParam();
  // The anchors keep the run to the one named test. The count of 0 passed, 1 failed, 0 skipped
  // expected below depends on that.
  const ValidateRun run = ValidateModule(fault.module, std::string("^") + fault.failing_test + "$", fault.strictness);
  const TestRecord* record = run.Find(fault.failing_test);
  // Stops the test here when the record is missing, because the next lines dereference it. The
  // full report is printed to show what ran instead.
  ASSERT_NE(record, nullptr) << run.report;
  EXPECT_EQ(record->status, "fail") << run.report;
  EXPECT_THAT(record->seen, HasSubstr(fault.seen)) << run.report;
  // Seed 1 is the default of ValidateModule, so changing that default means changing this text
  // too.
  EXPECT_THAT(record->reproduce, HasSubstr("--seed 1 --strictness " + std::to_string(fault.strictness))) << run.report;
  EXPECT_NE(run.exit_code, 0);
  EXPECT_THAT(run.report, HasSubstr("0 passed, 1 failed, 0 skipped\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultyModuleTest,
    ::testing::Values(
        FaultCase{"validate_fixture_allocates", "processing.no_allocation", "allocated"},
        FaultCase{"validate_fixture_unwritten_end", "processing.writes_whole_range", "unwritten while the output streams"},
        FaultCase{"validate_fixture_hangs", "processing.any_input", "did not return within"},
        FaultCase{"validate_fixture_nan_output", "processing.finite_output", "while every input was finite"},
        FaultCase{"validate_fixture_status_on_input", "processing.statuses", "on input \"In\""},
        FaultCase{"validate_fixture_sleeps_early", "processing.sleep_constant", "asked HOST_SLEEP"},
        FaultCase{"validate_fixture_global_state", "determinism.instances", "differs from the same scenario run alone"},
        FaultCase{"validate_fixture_global_state", "threads.parallel_instances", "on two threads at once differs", 7},
        FaultCase{"validate_fixture_reads_past_sample", "samples.reads_inside", "past the end of a run"},
        FaultCase{"validate_fixture_writes_past_end", "processing.writes_in_range", "wrote"},
        FaultCase{"validate_fixture_writes_input", "processing.writes_in_range", "of input \"In\""},
        FaultCase{"validate_fixture_changes_held_value", "processing.held_values", "with no status since its last one"},
        FaultCase{"validate_fixture_stale_glide_end", "determinism.block_size", "blocks of 64 and of"},
        FaultCase{"validate_fixture_leaves_x87_precision", "determinism.host_thread_state",
                  "left the thread's floating-point state changed; first after process"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) {
      // Drops the 17 characters of "validate_fixture_", so the hangs case becomes
      // hangs_processing_any_input once its dot is replaced. The test name is part of it because
      // global_state appears twice and GoogleTest needs unique names.
      std::string name = std::string(info.param.module).substr(17) + "_" + info.param.failing_test;
      // GoogleTest accepts only letters, digits and underscores in parameter names, so the dots
      // have to go.
      for (char& c : name) {
        if (c == '.') c = '_';
      }
      return name;
    });

TEST(FaultFreeFixture, PassesEveryTest) {
  const ValidateRun run = ValidateModule("validate_fixture_clean");
  // Without this check a run that produced no records would pass the loop below untested.
  ASSERT_FALSE(run.records.empty());
  for (const TestRecord& record : run.records) {
    // A skip is required here, not just tolerated: a pass would fail the expectation as well.
    if (record.test == "samples.reads_inside") {
      EXPECT_EQ(record.status, "skip") << run.report;
    } else {
      EXPECT_EQ(record.status, "pass") << record.test << ": " << record.seen;
    }
  }
  EXPECT_EQ(run.exit_code, 0) << run.report;
}

}  // namespace
}  // namespace kestrel::validate::test
