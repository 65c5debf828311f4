/*
 * Loads the probe module, builds options for an instance of it and turns the callback records it
 * logs into typed values. A test creates an Instance from ProbeLibrary and ProbeOptions, runs it,
 * then compares ProcessCalls, PinChanges or OutputOf with what it expects.
 */
#pragma once
// The host probe as the host's tests drive it, and readers for what it reported.
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "host/instance.h"
#include "host/module_library.h"
#include "host_probe_protocol.h"

namespace kestrel::host {

inline std::shared_ptr<ModuleLibrary> LoadTestModule(const char* name) {
  return ModuleLibrary::Load(ModulePath(name, KESTREL_MODULE_DIR));
}

inline std::shared_ptr<ModuleLibrary> ProbeLibrary() {
  // The static holds a reference until the program ends, so the tests share one loaded library.
  static const std::shared_ptr<ModuleLibrary> library = LoadTestModule("host_probe");
  return library;
}

inline InstanceOptions ProbeOptions(std::int32_t block_size_frames = 64, std::uint32_t start_clock = 0) {
  InstanceOptions options;
  options.block_size_frames = block_size_frames;
  options.start_clock = start_clock;
  return options;
}

struct ProcessCall {
  std::int32_t offset;
  std::int32_t frames;
  std::uint32_t clock;

  friend bool operator==(const ProcessCall& a, const ProcessCall& b) {
    return a.offset == b.offset && a.frames == b.frames && a.clock == b.clock;
  }
};

struct PinChange {
  std::int32_t dsp_number;
  std::int32_t status;
  std::uint32_t clock;
  float value;

  friend bool operator==(const PinChange& a, const PinChange& b) {
    // The value is compared exactly, so a change that carries a NaN equals nothing, not even
    // itself.
    return a.dsp_number == b.dsp_number && a.status == b.status && a.clock == b.clock && a.value == b.value;
  }
};

// The probe sends the clock in the pointer-sized field. The cast keeps the low 32 bits, so a clock
// such as 0xFFFFFFFE comes back unchanged even if it was sign-extended on the way.
inline std::uint32_t ClockOf(const CallbackRecord& record) {
  return static_cast<std::uint32_t>(record.ptr);
}

inline std::vector<ProcessCall> ProcessCalls(const Instance& instance) {
  std::vector<ProcessCall> calls;
  for (const CallbackRecord& r : instance.Log().WithOpcode(host_probe::PROBE_PROCESS)) {
    calls.push_back({r.index, r.value, ClockOf(r)});
  }
  return calls;
}

inline std::vector<PinChange> PinChanges(const Instance& instance) {
  std::vector<PinChange> changes;
  for (const CallbackRecord& r : instance.Log().WithOpcode(host_probe::PROBE_PIN_CHANGE)) {
    // In these records index is the DSP pin number, value the status and opt the pin's float
    // value.
    changes.push_back({r.index, r.value, ClockOf(r), r.opt});
  }
  return changes;
}

// Copies one block, so the result survives later processing. The buffer pointer is used unchecked:
// dsp_number must name a pin that has a buffer.
inline std::vector<float> OutputOf(const Instance& instance, std::int32_t dsp_number) {
  const float* buffer = instance.Buffer(dsp_number);
  return std::vector<float>(buffer, buffer + instance.BlockSize());
}

}  // namespace kestrel::host

// GoogleTest prints these in failure messages.
namespace kestrel::host {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ProcessCall.
inline void PrintTo(const ProcessCall& c, std::ostream* os) {
  *os << "{offset " << c.offset << ", frames " << c.frames << ", clock " << c.clock << "}";
}
inline void PrintTo(const PinChange& c, std::ostream* os) {
  *os << "{pin " << c.dsp_number << ", status " << c.status << ", clock " << c.clock << ", value " << c.value << "}";
}
}  // namespace kestrel::host
