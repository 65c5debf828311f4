/*
 * Keeps two process-wide lists, one of cases and one of cost fits, and hands the benchmarks of an
 * entry to Google Benchmark as the entry is added. Benchmark names are built from the stored
 * label, so a list entry is enough to work them out again after the run. Registration therefore
 * comes first, then the run, then the reading of both lists.
 */
#include "bench_case.h"

namespace kestrel::bench {
namespace {

std::vector<BenchCase>& Registry() {
  static std::vector<BenchCase> cases;
  return cases;
}

std::vector<CallCostFit>& FitRegistry() {
  static std::vector<CallCostFit> fits;
  return fits;
}

}  // namespace

double TargetRatioFor(std::int32_t frames_per_call, CaseKind kind) {
  // The call length is tested before the kind: kCurve gives 1.25 at 64 frames and 1.05 at 1024.
  if (frames_per_call < 1024) return 1.25;
  switch (kind) {
    case CaseKind::kUnityCopy:
    case CaseKind::kFixedStep:
    case CaseKind::kCurve: return 1.05;
    case CaseKind::kPerSampleRate: return 1.10;
    case CaseKind::kOther: return 1.25;
  }
  return 1.25;
}

void RegisterCase(const BenchCase& bench_case, BenchFunction module, BenchFunction baseline) {
  Registry().push_back(bench_case);
  benchmark::RegisterBenchmark(bench_case.ModuleName().c_str(), std::move(module));
  benchmark::RegisterBenchmark(bench_case.BaselineName().c_str(), std::move(baseline));
}

const std::vector<BenchCase>& RegisteredCases() { return Registry(); }

std::string CallCostFit::ModuleName(std::int32_t frames) const {
  return "fit: " + label + " @" + std::to_string(frames) + "#module";
}

std::string CallCostFit::BaselineName(std::int32_t frames) const {
  return "fit: " + label + " @" + std::to_string(frames) + "#baseline";
}

void RegisterCallCostFit(const std::string& label, BenchFactory module, BenchFactory baseline) {
  const CallCostFit fit{label};
  FitRegistry().push_back(fit);
  // The factories are called here, once per length, so one fit adds ten benchmarks.
  for (const std::int32_t frames : kFitCallLengths) {
    benchmark::RegisterBenchmark(fit.ModuleName(frames).c_str(), module(frames));
    benchmark::RegisterBenchmark(fit.BaselineName(frames).c_str(), baseline(frames));
  }
}

const std::vector<CallCostFit>& RegisteredFits() { return FitRegistry(); }

}  // namespace kestrel::bench
