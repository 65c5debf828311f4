// kestrel validate as a user runs it: the list, a run's closing line and exit
// code, and mistakes on the command line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kestrel/tool_runner.h"

namespace kestrel::tool::test {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;

// Listing needs no library argument. Four names from different groups are looked for, not the full
// text, so tests can be added without a change here.
TEST(ValidateCommand, ListsEveryTestWithItsRule) {
  const ToolRun run = RunTool({"validate", "--list"});
  EXPECT_EQ(run.exit_code, 0);
  for (const char* test : {"library.exports", "processing.no_allocation", "samples.reads_inside", "threads.parallel_instances"}) {
    EXPECT_THAT(run.out, HasSubstr(test));
  }
}

TEST(ValidateCommand, RunEndsWithTheCountsAndExitsZeroWhenAllPass) {
  // The filter is a regular expression: the anchor and the escaped dot pick names that begin with
  // "library.". RunTool quotes it, so the shell leaves it alone. The count of 5 below has to
  // change when that group grows.
  const ToolRun run = RunTool({"validate", "stage_envelope", "--filter", "^library\\.", "--seed", "5"});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("seed 5"));
  EXPECT_THAT(run.out, EndsWith("5 passed, 0 failed, 0 skipped\n"));
}

TEST(ValidateCommand, JsonFileHoldsEveryResultAndOnlyFailedPrintsNoPasses) {
  const std::string json = FreshFolder("validate_json") + "/results.json";
  const ToolRun run = RunTool({"validate", "sample_player", "--filter", "^(library|description)\\.", "--seed", "2",
                               "--strictness", "1", "--only-failed", "--json", json});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  // The spaces matter: the closing "10 passed" contains "pass" too, but without two spaces after
  // it. The option affects the printed text alone, as the passes must still be in the JSON file.
  EXPECT_THAT(run.out, ::testing::Not(HasSubstr("  pass  ")));
  EXPECT_THAT(run.out, EndsWith("10 passed, 0 failed, 0 skipped\n"));
  const std::string results = ReadFile(json);
  EXPECT_THAT(results, HasSubstr("\"test\": \"library.exports\", \"status\": \"pass\""));
  EXPECT_THAT(results, HasSubstr("\"test\": \"description.list_texts\", \"status\": \"pass\""));
  EXPECT_THAT(results, HasSubstr("\"passed\": 10,\n  \"failed\": 0,\n  \"skipped\": 0"));
}

TEST(ValidateCommand, AFileThatIsNoLibraryFailsToLoadAndSkipsTheRest) {
  const std::string path = FreshFolder("validate_not_a_library") + "/notes.so";
  // This text cannot be loaded as a library, so one test fails and the 14 others under the filter
  // are skipped. Exit code 1 stands for failed tests, against 2 for command line mistakes.
  WriteFile(path, "not a library\n");
  const ToolRun run = RunTool({"validate", path, "--filter", "^(library|processing)\\.", "--seed", "1"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.out, HasSubstr("FAIL  library.loads"));
  EXPECT_THAT(run.out, HasSubstr("skip  processing.any_input: the library does not load"));
  EXPECT_THAT(run.out, EndsWith("0 passed, 1 failed, 14 skipped\n"));
}

TEST(ValidateCommand, CommandLineMistakesExitTwoWithAMessage) {
  // Each case makes one mistake: 11 is just above the highest strictness, and "(" is a group that
  // is not closed. Messages are matched in part, so the text around them may vary.
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{"validate"}, "no library given"},
      {{"validate", "stage_envelope", "--strictness", "11"}, "--strictness takes a whole number from 1 to 10"},
      {{"validate", "stage_envelope", "--filter", "("}, "is not a regular expression"},
      {{"validate", "no_such_module"}, "no_such_module: no such file"},
      {{"validate", "stage_envelope", "--bogus"}, "unknown option --bogus"},
  };
  for (const auto& bad : cases) {
    const ToolRun run = RunTool(bad.arguments);
    EXPECT_EQ(run.exit_code, 2) << bad.message;
    EXPECT_THAT(run.err, HasSubstr(bad.message));
  }
}

}  // namespace
}  // namespace kestrel::tool::test
