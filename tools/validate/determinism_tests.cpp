// Determinism: a seeded scenario gives the same bits every time, whatever the
// block size when only events change the inputs, whatever floating-point
// state the host's thread calls with, and whatever other instances of the
// library do meanwhile.
#include <algorithm>
#include <string>

#include "host/thread_float_state.h"
#include "tools/validate/scenario_rounds.h"
#include "tools/validate/validate_host.h"

namespace kestrel::validate {
namespace {

// Both runs get the same spec and the same loaded library, so anything the first run leaves behind
// in the library can show up in the second. The comparison allows no tolerance.
void SameTwice(TestContext& context) {
  const auto library = LibraryUnderTest(context);
  RoundOptions options;
  options.mixes = {ValueMix::kFinite, ValueMix::kAny, ValueMix::kOrdinary};
  for (const ScenarioSpec& spec : DrawRounds(context, options)) {
    const ScenarioOutcome first = RunScenario(library, spec);
    const ScenarioOutcome second = RunScenario(library, spec);
    const OutputDifference difference = FirstDifference(first, second);
    // A difference at frame 0 is a real one, so only a negative frame stands for equal outcomes.
    if (difference.frame >= 0) {
      throw TestFailure("the second run of the same scenario differs: " + DescribeDifference(first, difference) + "; " +
                        DescribeScenario(spec));
    }
  }
}

// Takes blocks of 64 frames as the reference and holds runs in blocks of 1 and 4096 against it.
// Unlike the other tests here it compares with a tolerance, because state carried from call to
// call may round differently when the calls are cut differently.
void IndependentOfBlockSize(TestContext& context) {
  const auto library = LibraryUnderTest(context);
  RoundOptions options;
  options.mixes = {ValueMix::kOrdinary, ValueMix::kFinite};
  // The promise covers inputs changed by events only, so the rounds are drawn without streams.
  options.streams = false;
  bool warned = false;
  // Taken by value because the block size is overwritten before the reference run.
  for (ScenarioSpec spec : DrawRounds(context, options)) {
    spec.block_size_frames = 64;
    const ScenarioOutcome reference = RunScenario(library, spec);
    // The two sizes lie on either side of the reference: 4096 frames in full blocks take 4096
    // calls at size 1, 64 calls at size 64 and a single call at size 4096.
    for (const std::int32_t block : {1, 4096}) {
      ScenarioSpec other = spec;
      other.block_size_frames = block;
      const ScenarioOutcome outcome = RunScenario(library, other);
      bool within_rounding = false;
      const OutputDifference difference = FirstDifferenceBeyondCallRounding(reference, outcome, &within_rounding);
      if (difference.frame >= 0) {
        throw TestFailure("blocks of 64 and of " + std::to_string(block) + " frames differ: " +
                          DescribeDifference(reference, difference) + " (64 first); " + DescribeScenario(spec));
      }
      // Reached only when the tolerant comparison found nothing to fail on. The flag lives outside
      // both loops, so one test run warns at most once, however many rounds and block sizes differ
      // in their last bits.
      if (within_rounding && context.Pedantic() && !warned) {
        // The tolerant comparison gave no frame to report, so the exact one is run to find the
        // first differing bits for the message.
        const OutputDifference bits = FirstDifference(reference, outcome);
        context.Warn("blocks of 64 and of " + std::to_string(block) + " frames differ within the rounding of state "
                     "carried between calls: " + DescribeDifference(reference, bits) + " (64 first); " +
                     DescribeScenario(spec));
        warned = true;
      }
    }
  }
}

// Every x87 precision and rounding direction of either unit a host's thread
// may come with, against the scenario run in the thread's own state.
void IndependentOfHostThreadState(TestContext& context) {
  const auto library = LibraryUnderTest(context);
  std::vector<ScenarioSpec> rounds = DrawRounds(context, {});
  // The minimum lets the resize shrink the list but never grow it, which would add default-built
  // specs: 6 rounds against a limit of 10 stay 6. The limit matters because each round runs once
  // for the reference and once more for every thread state.
  rounds.resize(std::min(rounds.size(), static_cast<std::size_t>(context.Scaled(2, 10))));
  for (const ScenarioSpec& spec : rounds) {
    const ScenarioOutcome reference = RunScenario(library, spec);
    for (const host::NamedThreadFloatState& state : host::HostThreadFloatStates()) {
      ScenarioSpec other = spec;
      // The thread state is the one field that departs from the reference spec, so a difference in
      // output can be put down to it.
      other.thread_float_state = state.state;
      const ScenarioOutcome outcome = RunScenario(library, other);
      // Checked before the output, so a call that leaves the thread's control words changed fails
      // the test even when the output is the same.
      if (!outcome.thread_state_break.empty()) throw TestFailure(outcome.thread_state_break);
      const OutputDifference difference = FirstDifference(reference, outcome);
      if (difference.frame >= 0) {
        throw TestFailure(std::string("with the host thread in state ") + state.name + " the output differs: " +
                          DescribeDifference(reference, difference) + " (own state first); " +
                          DescribeScenario(other));
      }
    }
  }
}

// Runs one scenario alone, then again block by block in turn with a second one, and compares the
// two outcomes of the first. The second scenario is there only as a neighbour; its own output is
// not compared.
void InstancesIndependent(TestContext& context) {
  const auto library = LibraryUnderTest(context);
  const std::vector<ScenarioSpec> rounds = DrawRounds(context, {});
  // Rounds are used in pairs and an odd last one is left out: 5 rounds give the pairs 0 and 1,
  // then 2 and 3.
  for (std::size_t i = 0; i + 1 < rounds.size(); i += 2) {
    ScenarioSpec first = rounds[i];
    ScenarioSpec second = rounds[i + 1];
    // As in a host: one sample rate and block size for every instance.
    second.block_size_frames = first.block_size_frames;
    second.sample_rate = first.sample_rate;
    // With equal lengths the neighbour has blocks to process for as long as the compared instance
    // runs.
    second.duration_frames = first.duration_frames;
    const ScenarioOutcome alone = RunScenario(library, first);
    // Outcomes are matched to specs by position, so the compared scenario has to stay first in the
    // list.
    const std::vector<ScenarioOutcome> together = RunScenariosInterleaved(library, {first, second});
    const OutputDifference difference = FirstDifference(alone, together[0]);
    if (difference.frame >= 0) {
      throw TestFailure("an instance run block by block alongside another instance of the library differs from the "
                        "same scenario run alone: " +
                        DescribeDifference(alone, difference) + " (alone first); " + DescribeScenario(first));
    }
  }
}

}  // namespace

// The test functions have internal linkage, so this table is how the rest of the program reaches
// them. A new test has to be added here to be run.
std::vector<ValidateTest> DeterminismTests() {
  return {
      {"determinism.repeatable", "the same seeded scenario run twice gives identical output", 1, &SameTwice},
      {"determinism.block_size",
       "with inputs changed by events only, the output is the same in blocks of 1, 64 and 4096 frames: bit for bit "
       "until the output first streams; from then on, held values included, within n x 2^-24 x (max(1, |a|, |b|) + "
       "t x step), n = process calls so far that began while it streamed or before its first stream, counted in both "
       "runs, t = frames since "
       "its first stream, step = its largest change per frame next to that frame in either run, plus the "
       "difference the frame before had (a pedantic warning for any bit); outputs that never stream are left out",
       1,
       &IndependentOfBlockSize},
      {"determinism.host_thread_state",
       "whatever x87 precision (24, 53, 64 bits) and rounding direction of either unit the host's thread calls with, "
       "the output is the same, and every call leaves the thread's control words as it found them",
       1, &IndependentOfHostThreadState},
      {"determinism.instances",
       "an instance gives the same output alone as next to another instance of the library processed in turn", 1,
       &InstancesIndependent},
  };
}

}  // namespace kestrel::validate
