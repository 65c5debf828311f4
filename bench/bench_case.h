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

  std::string ModuleName() const { return label + "#module"; }
  std::string BaselineName() const { return label + "#baseline"; }
};

// The target for a module case: within 1.25 of its baseline for 1024-sample
// calls, within 2 for 64-sample calls.
double TargetRatioFor(std::int32_t frames_per_call);

// Registers both halves of a case and remembers it for the table.
void RegisterCase(const BenchCase& bench_case, BenchFunction module, BenchFunction baseline);

const std::vector<BenchCase>& RegisteredCases();

// The two process-call lengths every module case runs at.
inline constexpr std::int32_t kCallLengths[] = {64, 1024};

}  // namespace kestrel::bench
