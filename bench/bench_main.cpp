// Runs every case with its baseline in one process and prints the ratio table.
// Flags after the program name are Google Benchmark's and override the defaults
// below (for example --benchmark_filter=envelope to run some cases only).
#include <benchmark/benchmark.h>

#include <iostream>
#include <string>
#include <vector>

#include "bench_case.h"
#include "ratio_table.h"
#include "registration.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments = {
      argv[0],
      "--benchmark_repetitions=7",
      "--benchmark_min_time=0.01",
      "--benchmark_enable_random_interleaving=true",
  };
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  std::vector<char*> argument_pointers;
  for (std::string& argument : arguments) argument_pointers.push_back(argument.data());
  int argument_count = static_cast<int>(argument_pointers.size());

  benchmark::Initialize(&argument_count, argument_pointers.data());
  if (benchmark::ReportUnrecognizedArguments(argument_count, argument_pointers.data())) return 2;

  kestrel::bench::RegisterPlayerCases();
  kestrel::bench::RegisterEnvelopeCases();
  kestrel::bench::RegisterGateSplitCases();
  kestrel::bench::RegisterHostCallCases();

  kestrel::bench::RatioTableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const int misses = reporter.PrintTable(kestrel::bench::RegisteredCases(), std::cout);
  std::cout << (misses == 0 ? "every case within its target\n"
                            : std::to_string(misses) + " case(s) miss their target\n");
  return 0;
}
