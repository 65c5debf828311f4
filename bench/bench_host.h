#pragma once
// Setting up module instances for the benchmarks through the reference host:
// every case drives the real library through its entry records.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/instance.h"
#include "host/module_library.h"
#include "host/pin_feed.h"

namespace kestrel::bench {

// The library from the build's modules folder, loaded once per program.
std::shared_ptr<host::ModuleLibrary> BenchLibrary(const std::string& module_name);

struct NamedFeed {
  std::string pin_name;
  host::PinFeed feed;
};

// An instance created, given these start values instead of its pin defaults,
// opened, and sent one status event per input, as the host starts a module.
std::unique_ptr<host::Instance> StartInstance(const std::string& module_name, float sample_rate,
                                              std::int32_t block_size_frames,
                                              const std::vector<NamedFeed>& feeds);

// Whether the first output of a module case equals what its baseline wrote for the
// same input; marks the benchmark as failed when not, so a baseline that stopped
// doing the module's arithmetic cannot pass unnoticed.
bool OutputsMatch(benchmark::State& state, const float* module_out, const float* baseline_out,
                  std::int32_t frames, const char* what);

}  // namespace kestrel::bench
