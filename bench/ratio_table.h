#pragma once
// Collects every repetition of every benchmark and prints one table: per case
// the median cost of the module, the median cost of its baseline from the same
// run, their ratio and whether it meets the case's target.
#include <benchmark/benchmark.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "bench_case.h"

namespace kestrel::bench {

class RatioTableReporter : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context& context) override;
  void ReportRuns(const std::vector<Run>& runs) override;

  // Prints the table; returns the number of cases that miss their target.
  int PrintTable(const std::vector<BenchCase>& cases, std::ostream& out) const;
  // Prints the fitted cost per call and per sample of every fit, and the
  // module's own cost per call above an empty process call; returns the number
  // of fits whose own cost misses its target.
  int PrintFitTable(const std::vector<CallCostFit>& fits, std::ostream& out) const;

 private:
  // The median nanoseconds per iteration of a benchmark, or a negative value
  // when it did not run.
  double MedianNanoseconds(const std::string& name) const;

  // CPU nanoseconds per iteration of every repetition, by benchmark name.
  std::map<std::string, std::vector<double>> m_nanoseconds_per_iteration;
  std::vector<std::string> m_errors;
};

}  // namespace kestrel::bench
