#pragma once
// The scenarios of a test's rounds, drawn from the run's seed: more rounds and
// longer scenarios at higher strictness, every block size from 1 to 4096 and
// sample rates from 8 kHz to 192 kHz.
#include <vector>

#include "tools/validate/scenario.h"
#include "tools/validate/test_catalog.h"

namespace kestrel::validate {

struct RoundOptions {
  // Round i uses mixes[i % size].
  std::vector<ValueMix> mixes = {ValueMix::kAny, ValueMix::kFinite, ValueMix::kOrdinary};
  bool streams = true;
  bool bank_edits = false;
};

std::vector<ScenarioSpec> DrawRounds(const TestContext& context, const RoundOptions& options);

// Runs the rounds and fails the test with the first break of rule.
void RequireRule(TestContext& context, Rule rule, const RoundOptions& options = {});

}  // namespace kestrel::validate
