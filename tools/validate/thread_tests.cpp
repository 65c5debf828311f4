// Threads: instances of one library processed on two threads at once give the
// same output as one after the other, so no library-wide state (a rounding
// set-up, a shared table) leaks between them.
#include "tools/validate/scenario_rounds.h"
#include "tools/validate/validate_host.h"

namespace kestrel::validate {
namespace {

void ParallelMatchesSerial(TestContext& context) {
  const auto library = LibraryUnderTest(context);
  std::vector<ScenarioSpec> rounds = DrawRounds(context, {});
  for (ScenarioSpec& spec : rounds) spec.hang_limit_seconds = 0.0;
  for (std::size_t i = 0; i + 1 < rounds.size(); i += 2) {
    std::vector<ScenarioSpec> pair = {rounds[i], rounds[i + 1]};
    // As in a host: one sample rate and block size for every instance.
    pair[1].sample_rate = pair[0].sample_rate;
    pair[1].block_size_frames = pair[0].block_size_frames;
    const ScenarioOutcome first = RunScenario(library, pair[0]);
    const ScenarioOutcome second = RunScenario(library, pair[1]);
    const std::vector<ScenarioOutcome> parallel = RunScenariosOnThreads(library, pair);
    const ScenarioOutcome* serial[] = {&first, &second};
    for (std::size_t k = 0; k < 2; ++k) {
      const OutputDifference difference = FirstDifference(*serial[k], parallel[k]);
      if (difference.frame >= 0) {
        throw TestFailure("instance " + std::to_string(k + 1) + " of two processed on two threads at once differs from " +
                          "the same scenario run alone: " + DescribeDifference(*serial[k], difference) +
                          " (alone first); " + DescribeScenario(pair[k]));
      }
    }
  }
}

}  // namespace

std::vector<ValidateTest> ThreadTests() {
  return {
      {"threads.parallel_instances",
       "two instances processed on two threads at once give the same output as each run alone", kPedanticStrictness,
       &ParallelMatchesSerial},
  };
}

}  // namespace kestrel::validate
