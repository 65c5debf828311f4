/*
 * Brings modules up for the benchmarks and compares their output with a baseline's. Libraries are
 * cached by name, instances are built on top of that cache, and the comparison reports its first
 * difference through the benchmark state.
 */
#include "bench_host.h"

#include <cstdio>
#include <cstring>
#include <map>

namespace kestrel::bench {

std::shared_ptr<host::ModuleLibrary> BenchLibrary(const std::string& module_name) {
  // The map holds a reference for the life of the program, so a library stays loaded between
  // cases.
  static std::map<std::string, std::shared_ptr<host::ModuleLibrary>> loaded;
  auto found = loaded.find(module_name);
  if (found == loaded.end()) {
    found = loaded.emplace(module_name, host::ModuleLibrary::Load(host::ModulePath(module_name)))
                .first;
  }
  return found->second;
}

std::unique_ptr<host::Instance> StartInstance(const std::string& module_name, float sample_rate,
                                              std::int32_t block_size_frames,
                                              const std::vector<NamedFeed>& feeds) {
  host::InstanceOptions options;
  options.sample_rate = sample_rate;
  options.block_size_frames = block_size_frames;
  // Opening and defaults are held back so that the feeds below are in place before Open runs.
  options.open = false;
  options.deliver_defaults = false;
  auto instance = std::make_unique<host::Instance>(BenchLibrary(module_name), options);
  for (const NamedFeed& named : feeds) {
    instance->SetStartFeed(instance->DspNumberOf(named.pin_name), named.feed);
  }
  instance->Open();
  instance->DeliverDefaults();
  return instance;
}

bool OutputsMatch(benchmark::State& state, const float* module_out, const float* baseline_out,
                  std::int32_t frames, const char* what) {
  for (std::int32_t i = 0; i < frames; ++i) {
    // Bits are compared, not values: 0.0 against -0.0 counts as a difference, while two NaNs with
    // equal bits match.
    if (std::memcmp(&module_out[i], &baseline_out[i], sizeof(float)) != 0) {
      char message[160];
      std::snprintf(message, sizeof message,
                    "%s differs from the baseline at sample %d: module %.9g, baseline %.9g", what,
                    static_cast<int>(i), static_cast<double>(module_out[i]),
                    static_cast<double>(baseline_out[i]));
      state.SkipWithError(message);
      return false;
    }
  }
  return true;
}

}  // namespace kestrel::bench
