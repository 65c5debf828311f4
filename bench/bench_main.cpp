// Runs every case with its baseline in one process and prints the ratio table
// and the fitted costs per call. Flags after the program name are Google
// Benchmark's and override the defaults below (for example
// --benchmark_filter=envelope to run some cases only); --json FILE also writes
// Google Benchmark's JSON report of every run to FILE.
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
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--json") {
      if (i + 1 >= argc) {
        std::cerr << "--json needs a file name\n";
        return 2;
      }
      arguments.push_back(std::string("--benchmark_out=") + argv[++i]);
      arguments.emplace_back("--benchmark_out_format=json");
    } else {
      arguments.push_back(argument);
    }
  }
  std::vector<char*> argument_pointers;
  for (std::string& argument : arguments) argument_pointers.push_back(argument.data());
  int argument_count = static_cast<int>(argument_pointers.size());

  benchmark::Initialize(&argument_count, argument_pointers.data());
  if (benchmark::ReportUnrecognizedArguments(argument_count, argument_pointers.data())) return 2;

  kestrel::bench::RegisterPlayerCases();
  kestrel::bench::RegisterEnvelopeCases();
  kestrel::bench::RegisterGateSplitCases();
  kestrel::bench::RegisterHostCallCases();
  kestrel::bench::RegisterPolyphonyCases();
  kestrel::bench::RegisterSimdLoopCases();

  kestrel::bench::RatioTableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const int misses = reporter.PrintTable(kestrel::bench::RegisteredCases(), std::cout) +
                     reporter.PrintFitTable(kestrel::bench::RegisteredFits(), std::cout);
  std::cout << (misses == 0 ? "every case within its target\n"
                            : std::to_string(misses) + " case(s) miss their target\n");
  return 0;
}
