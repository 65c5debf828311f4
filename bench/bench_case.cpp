#include "bench_case.h"

namespace kestrel::bench {
namespace {

std::vector<BenchCase>& Registry() {
  static std::vector<BenchCase> cases;
  return cases;
}

}  // namespace

double TargetRatioFor(std::int32_t frames_per_call) {
  return frames_per_call >= 1024 ? 1.25 : 2.0;
}

void RegisterCase(const BenchCase& bench_case, BenchFunction module, BenchFunction baseline) {
  Registry().push_back(bench_case);
  benchmark::RegisterBenchmark(bench_case.ModuleName().c_str(), std::move(module));
  benchmark::RegisterBenchmark(bench_case.BaselineName().c_str(), std::move(baseline));
}

const std::vector<BenchCase>& RegisteredCases() { return Registry(); }

}  // namespace kestrel::bench
