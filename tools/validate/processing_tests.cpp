// Processing: random pin values (ordinary, huge, tiny, denormal, NaN and
// infinite), random statuses, events that split blocks anywhere and
// streaming inputs, with every process call checked against the host's rules.
#include "tools/validate/scenario_rounds.h"
#include "tools/validate/validate_host.h"

namespace kestrel::validate {
namespace {

// The outcome is dropped on purpose of the rule-specific tests: a recorded rule break does not
// fail this one. RunScenario still throws when the instance cannot be created.
void SurvivesAnyInput(TestContext& context) {
  const auto library = LibraryUnderTest(context);
  RoundOptions options;
  // kAny is enough by itself, since DrawFloat under that mix also gives finite extremes and
  // ordinary values, not just NaN and infinities.
  options.mixes = {ValueMix::kAny};
  for (const ScenarioSpec& spec : DrawRounds(context, options)) RunScenario(library, spec);
}

// Each of these wrappers binds one rule to the plain function of a context that the table below
// needs, so every rule is reported as a test of its own. They use the default round options.
void NoAllocation(TestContext& context) { RequireRule(context, Rule::kNoAllocation); }
void WritesInRange(TestContext& context) { RequireRule(context, Rule::kWritesInRange); }
void WritesWholeRange(TestContext& context) { RequireRule(context, Rule::kWritesWholeRange); }
void StatusesValid(TestContext& context) { RequireRule(context, Rule::kStatuses); }
void ProcessChangesAnnounced(TestContext& context) { RequireRule(context, Rule::kProcessChanges); }
void SleepKeepsOutputsConstant(TestContext& context) { RequireRule(context, Rule::kSleepConstant); }
void CallTimeBounded(TestContext& context) { RequireRule(context, Rule::kCallTime); }
void HeldValuesAnnounced(TestContext& context) { RequireRule(context, Rule::kHeldValue); }

// kAny is left out because ScenarioRun skips its finite check under that mix: an input may then be
// NaN itself, and such a round could never break the rule.
void FiniteOutputFromFiniteInput(TestContext& context) {
  RoundOptions options;
  options.mixes = {ValueMix::kFinite, ValueMix::kOrdinary};
  RequireRule(context, Rule::kFiniteOutput, options);
}

// A denormal gives a warning instead of a failure, and the first one ends the test, so a module
// that makes many of them is warned about once.
void DenormalOutput(TestContext& context) {
  const auto library = LibraryUnderTest(context);
  RoundOptions options;
  // The denormal check in ScenarioRun looks at every mix, unlike the finite check, so this list is
  // what limits the test to finite inputs.
  options.mixes = {ValueMix::kOrdinary, ValueMix::kFinite};
  for (const ScenarioSpec& spec : DrawRounds(context, options)) {
    const ScenarioOutcome outcome = RunScenario(library, spec);
    if (!outcome.denormal_output.empty()) {
      context.Warn(outcome.denormal_output);
      return;
    }
  }
}

}  // namespace

// The functions have internal linkage, so other code reaches them through this table. Every row
// passes strictness 1 except the denormal one, which passes kPedanticStrictness.
std::vector<ValidateTest> ProcessingTests() {
  return {
      {"processing.any_input",
       "no crash, failed contract check or hang with any pin values (NaN, infinities, denormals, huge and tiny), "
       "statuses, event times and streaming inputs",
       1, &SurvivesAnyInput},
      {"processing.no_allocation", "no heap allocation during process calls and event deliveries", 1, &NoAllocation},
      {"processing.writes_in_range",
       "a process call writes no output frame outside its range, nothing around any buffer, and no input buffer", 1,
       &WritesInRange},
      {"processing.writes_whole_range", "a process call writes every frame of its range of every output", 1,
       &WritesWholeRange},
      {"processing.statuses",
       "HOST_SET_PIN_STATUS only on output pins, only status 1 or 2, and at a clock inside the current call", 1,
       &StatusesValid},
      {"processing.held_values",
       "an output whose last status is 1 (or that has none) keeps its value until it sends a new status", 1,
       &HeldValuesAnnounced},
      {"processing.process_changes",
       "every change of DspEntry.process is announced with HOST_PROCESS_CHANGED, and no announcement comes without one",
       1, &ProcessChangesAnnounced},
      {"processing.sleep_constant",
       "at HOST_SLEEP every output buffer holds one value, which is what the host keeps until the next event", 1,
       &SleepKeepsOutputsConstant},
      {"processing.finite_output", "no NaN or infinity on an output while every input is finite", 1,
       &FiniteOutputFromFiniteInput},
      {"processing.call_time",
       "every process call stays within a budget per call and per frame drawn from the module's own median cost", 1,
       &CallTimeBounded},
      {"processing.denormal_output", "no denormal on an output while the inputs are finite (a warning)",
       kPedanticStrictness, &DenormalOutput},
  };
}

}  // namespace kestrel::validate
