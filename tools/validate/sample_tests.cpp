// Samples: a module with a sample link plays from a bank whose every sample
// ends (or starts) exactly at an unreadable page, while the bank replaces
// samples, empties slots and switches tables during notes. A read outside a
// sample faults at once; the child's fault report names the sample run.
#include "tools/validate/scenario_rounds.h"
#include "tools/validate/validate_host.h"

namespace kestrel::validate {
namespace {

void ReadsStayInsideSamples(TestContext& context) {
  if (!HasSampleLinkPin(context)) throw TestSkipped("the module has no sample link pin");
  const auto library = LibraryUnderTest(context);
  RoundOptions options;
  options.bank_edits = true;
  options.mixes = {ValueMix::kOrdinary, ValueMix::kAny, ValueMix::kFinite};
  std::vector<ScenarioSpec> rounds = DrawRounds(context, options);
  // Twice as many rounds: the bank's samples end at a page in one, start at a page in the next.
  const std::size_t count = rounds.size();
  for (std::size_t i = 0; i < count; ++i) {
    ScenarioSpec other = rounds[i];
    other.seed ^= 0x5A5A5A5Au;
    other.bank_allocation = rounds[i].bank_allocation == SampleAllocation::kGuardPageAfter
                                ? SampleAllocation::kGuardPageBefore
                                : SampleAllocation::kGuardPageAfter;
    rounds.push_back(other);
  }
  for (const ScenarioSpec& spec : rounds) RunScenario(library, spec);
}

}  // namespace

std::vector<ValidateTest> SampleTests() {
  return {
      {"samples.reads_inside",
       "a module with a sample link reads no memory outside the frames of the bank's samples, through edits, empty "
       "slots and table switches during notes",
       1, &ReadsStayInsideSamples},
  };
}

}  // namespace kestrel::validate
