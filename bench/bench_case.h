#pragma once
// A benchmark case is a pair measured in the same run: the module driven
// through the reference host, and the plain loop it is compared with. Both
// report one iteration per process call of `samples_per_iteration` samples.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrel::bench {

using BenchFunction = std::function<void(benchmark::State&)>;

struct BenchCase {
  std::string label;
  std::int32_t samples_per_iteration;
  // Largest acceptable module/baseline ratio; 0 when the case has no target.
  double target_ratio;
  // Costs are per call rather than per output sample.
  bool per_call;
  // Above 0: a polyphony case of this many voices, whose costs are per
  // voice-sample and which also shows how many voices one core renders in
  // real time.
  std::int32_t voices = 0;

  std::string ModuleName() const { return label + "#module"; }
  std::string BaselineName() const { return label + "#baseline"; }
};

// What a module case renders, for its target at 1024-sample calls.
enum class CaseKind { kUnityCopy, kFixedStep, kPerSampleRate, kCurve, kOther };

// The target for a module case: every case within 1.25 of its baseline at
// 64-sample calls; at 1024-sample calls the render loops' targets (unity copy
// against memcpy, fixed step and curves within 1.05, per-sample rate within
// 1.10), everything else within 1.25.
double TargetRatioFor(std::int32_t frames_per_call, CaseKind kind = CaseKind::kOther);

// Registers both halves of a case and remembers it for the table.
void RegisterCase(const BenchCase& bench_case, BenchFunction module, BenchFunction baseline);

const std::vector<BenchCase>& RegisteredCases();

// The two process-call lengths every module case runs at.
inline constexpr std::int32_t kCallLengths[] = {64, 1024};

// The cost of one call of n samples, fitted as per_call + n per_sample over
// these call lengths, for a module case and its baseline.
inline constexpr std::int32_t kFitCallLengths[] = {1, 8, 64, 1024, 4096};

// A module's own cost per call above an empty process call through the host
// may be at most this many nanoseconds.
inline constexpr double kOwnCallCostTargetNanoseconds = 10.0;

using BenchFactory = std::function<BenchFunction(std::int32_t frames_per_call)>;

struct CallCostFit {
  std::string label;
  std::string ModuleName(std::int32_t frames) const;
  std::string BaselineName(std::int32_t frames) const;
};

// Registers the module and the baseline at every call length of kFitCallLengths.
void RegisterCallCostFit(const std::string& label, BenchFactory module, BenchFactory baseline);

const std::vector<CallCostFit>& RegisteredFits();

// The benchmark whose cost per call the fits count from: an empty process call
// through the host.
inline constexpr const char* kEmptyProcessCallLabel = "host: empty process call (player)";

}  // namespace kestrel::bench
