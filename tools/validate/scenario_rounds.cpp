/*
 * Draws a reproducible list of scenarios from the test's seed and strictness, and checks one rule
 * over them by running each in turn until an outcome reports a break.
 */
#include "tools/validate/scenario_rounds.h"

#include "tools/validate/validate_host.h"

namespace kestrel::validate {

std::vector<ScenarioSpec> DrawRounds(const TestContext& context, const RoundOptions& options) {
  const std::int32_t block_sizes[] = {1, 3, 16, 64, 100, 128, 256, 512, 1000, 4096};
  const float sample_rates[] = {44100.0f, 48000.0f, 8000.0f, 22050.0f, 96000.0f, 192000.0f, 11025.0f, 88200.0f};
  RandomSource random(context.Seed());
  std::vector<ScenarioSpec> rounds;
  // Integer scaling: strictness 1 gives 3 rounds, 5 gives 3 + 37 * 4 / 9 = 19, and 10 gives 40.
  const int count = context.Scaled(3, 40);
  for (int i = 0; i < count; ++i) {
    ScenarioSpec spec;
    // The order of the draws is part of what a seed means: adding, removing or moving one changes
    // the scenarios that follow.
    spec.seed = random.Next64();
    // The modulo needs at least one entry in mixes.
    spec.values = options.mixes[static_cast<std::size_t>(i) % options.mixes.size()];
    // The first rounds cover the extremes of block size and rate.
    spec.block_size_frames = i == 0 ? 1 : i == 1 ? 4096 : block_sizes[random.Below(10)];
    spec.sample_rate = i == 0 ? 8000.0f : i == 1 ? 192000.0f : sample_rates[random.Below(8)];
    spec.duration_frames = static_cast<std::uint32_t>(context.Scaled(3000, 60000)) + random.Below(4000);
    // Leaves room for three full blocks of 4096; at strictness 1 the drawn length stays below 7000
    // frames.
    if (spec.block_size_frames == 4096) spec.duration_frames = std::max<std::uint32_t>(spec.duration_frames, 3 * 4096);
    // Gives 16, 32, 64, 128, 256 or 512 frames.
    spec.mean_event_gap_frames = 16u << random.Below(6);
    spec.streams = options.streams;
    spec.random_start = random.Chance(0.6f);
    spec.bank_edits = options.bank_edits;
    spec.bank_allocation = random.Chance(0.5f) ? SampleAllocation::kGuardPageAfter : SampleAllocation::kGuardPageBefore;
    // The clock wraps from 2^32 - 1 to 0 during some pedantic rounds.
    if (context.Pedantic() && random.Chance(0.25f)) spec.start_clock = 0u - random.Below(spec.duration_frames);
    spec.hang_limit_seconds = 5.0;
    rounds.push_back(spec);
  }
  return rounds;
}

void RequireRule(TestContext& context, Rule rule, const RoundOptions& options) {
  const auto library = LibraryUnderTest(context);
  for (const ScenarioSpec& spec : DrawRounds(context, options)) {
    const ScenarioOutcome outcome = RunScenario(library, spec);
    // An empty text means that the rule held.
    if (!outcome.Break(rule).empty()) throw TestFailure(outcome.Break(rule));
  }
}

}  // namespace kestrel::validate
