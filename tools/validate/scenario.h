#pragma once
// A seeded scenario for one instance: sample rate, block size, input events
// at any clock, streaming inputs, a sample bank behind every link pin, and
// bank edits between blocks. Running it checks every process call against
// the host's rules and keeps what the host saw on each output.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/module_library.h"
#include "host/sample_bank.h"
#include "host/thread_float_state.h"
#include "tools/validate/random_values.h"

namespace kestrel::validate {

struct ScenarioSpec {
  std::uint64_t seed = 1;
  float sample_rate = 44100.0f;
  std::int32_t block_size_frames = 64;
  std::uint32_t start_clock = 0;
  std::uint32_t duration_frames = 8192;
  ValueMix values = ValueMix::kAny;
  // Streaming inputs besides value changes.
  bool streams = true;
  // Every input starts from a drawn value instead of its default.
  bool random_start = false;
  std::uint32_t mean_event_gap_frames = 256;
  // Samples replaced, slots emptied and tables switched while notes play.
  bool bank_edits = false;
  SampleAllocation bank_allocation = SampleAllocation::kGuardPageAfter;
  // Process calls that do not return within this end the process (0: not watched).
  double hang_limit_seconds = 0.0;
  // The host thread's floating-point state at every call into the module.
  std::optional<host::ThreadFloatState> thread_float_state = std::nullopt;
};

// Kinds of rule a process call or event delivery can break.
enum class Rule {
  kNoAllocation,
  kWritesInRange,
  kWritesWholeRange,
  kStatuses,
  kProcessChanges,
  kSleepConstant,
  kFiniteOutput,
  kCallTime,
  kHeldValue,
};
inline constexpr int kRuleCount = 9;

struct ScenarioOutcome {
  // What the host saw on each DT_FSAMPLE output, duration_frames values each.
  std::vector<std::string> output_names;
  std::vector<std::vector<float>> outputs;
  // Per output and frame: the number of process calls so far that began while the output
  // streamed or before its first stream (at least 1 on a streaming frame, 0 before its first
  // stream), each of which may have rounded state the module carries from one call to the next.
  // A held value after a stream keeps the count, as does a later stream that starts from it.
  std::vector<std::vector<std::uint32_t>> call_starts_streaming;
  // Per output: whether it ever sent STATUS_STREAMING.
  std::vector<char> streamed;
  // The first break of each rule, empty when the rule held.
  std::array<std::string, kRuleCount> first_break;
  std::string denormal_output;
  // With a thread state: where a call first left the thread in another; empty if none did.
  std::string thread_state_break;
  std::uint32_t process_calls = 0;
  std::uint32_t events = 0;

  const std::string& Break(Rule rule) const { return first_break[static_cast<int>(rule)]; }
};

// A short description of the scenario for messages: rate, block size, value mix.
std::string DescribeScenario(const ScenarioSpec& spec);

// Throws TestFailure when the host cannot set the instance up.
ScenarioOutcome RunScenario(const std::shared_ptr<host::ModuleLibrary>& library, const ScenarioSpec& spec);

// Several instances of the library, each with its own scenario, processed block by block in
// turn on this thread, or each on a thread of its own at the same time (unwatched).
std::vector<ScenarioOutcome> RunScenariosInterleaved(const std::shared_ptr<host::ModuleLibrary>& library,
                                                     const std::vector<ScenarioSpec>& specs);
std::vector<ScenarioOutcome> RunScenariosOnThreads(const std::shared_ptr<host::ModuleLibrary>& library,
                                                   const std::vector<ScenarioSpec>& specs);

// The first frame where two recordings of the same outputs differ in bits (zeros of either sign
// count as equal); frame -1 if none.
struct OutputDifference {
  std::int64_t frame = -1;
  std::size_t output = 0;
  float first = 0.0f;
  float second = 0.0f;
};
OutputDifference FirstDifference(const ScenarioOutcome& first, const ScenarioOutcome& second);
// The same between two runs of one scenario in different block sizes: a frame may differ by one
// rounding of 2^-24 per process call, in either run, that began while the output streamed before
// that frame, of the larger of 1 and the values plus the frames since the first stream times the
// output's local step per frame (a position carried along a stretch shifts it in time), plus the
// difference the frame before had; frames before an output's first stream must match in bits. Outputs that never stream in either run (control-rate outputs that change
// at call starts) are left out. within_rounding is set when some frame differs in bits inside
// that allowance.
OutputDifference FirstDifferenceBeyondCallRounding(const ScenarioOutcome& first, const ScenarioOutcome& second,
                                                   bool* within_rounding);
std::string DescribeDifference(const ScenarioOutcome& outcome, const OutputDifference& difference);

}  // namespace kestrel::validate
