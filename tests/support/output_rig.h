#pragma once
// One instance of a module library driven by the reference host at a chosen
// block size: start values and later changes queued at sample clocks, one
// output collected block by block (while the module sleeps the collected
// samples are the buffer as the module left it, as a connected input reads
// it), and the statuses and sleep requests the module sent.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/allocation_counter.h"
#include "host/instance.h"
#include "host/module_library.h"
#include "host_frame/host_event.h"
#include "host_frame/opcodes.h"
#include "support/block_size_name.h"
#include "support/status_at.h"

namespace kestrel::test {

class OutputRig {
 public:
  OutputRig(const std::string& module, std::int32_t block_frames, std::int32_t output_pin)
      : m_output_pin(output_pin) {
    host::InstanceOptions options;
    options.block_size_frames = block_frames;
    options.deliver_defaults = false;
    options.log_capacity = 1u << 18;
    m_instance = std::make_unique<host::Instance>(
        host::ModuleLibrary::Load(host::ModulePath(module, KESTREL_MODULE_DIR)), options);
  }

  host::Instance& Instance() { return *m_instance; }

  // Before Start: the value an input starts with instead of its default.
  void StartWith(std::int32_t pin, host::PinFeed feed) { m_instance->SetStartFeed(pin, std::move(feed)); }
  void Start() {
    m_allocations_at_start = host::AudioPathAllocationCount();
    m_instance->DeliverDefaults();
  }

  // Whole blocks until at least frames samples exist; the first frames samples of the output.
  std::vector<float> Render(std::int32_t frames) {
    const std::int32_t block = m_instance->BlockSize();
    while (static_cast<std::int32_t>(m_output.size()) < frames) {
      m_instance->ProcessBlock();
      const float* buffer = m_instance->Buffer(m_output_pin);
      m_output.insert(m_output.end(), buffer, buffer + block);
    }
    return std::vector<float>(m_output.begin(), m_output.begin() + frames);
  }

  std::vector<StatusAt> OutputStatuses() const {
    std::vector<StatusAt> statuses;
    for (const host::CallbackRecord& record : m_instance->Log().WithOpcode(HOST_SET_PIN_STATUS)) {
      if (record.index == m_output_pin) {
        statuses.push_back({static_cast<std::uint32_t>(record.ptr), record.value});
      }
    }
    return statuses;
  }

  std::vector<std::uint32_t> SleepClocks() const {
    std::vector<std::uint32_t> clocks;
    for (const host::CallbackRecord& record : m_instance->Log().WithOpcode(HOST_SLEEP)) {
      clocks.push_back(record.clock);
    }
    return clocks;
  }

  std::uint64_t AudioPathAllocations() const {
    return host::AudioPathAllocationCount() - m_allocations_at_start;
  }

 private:
  std::unique_ptr<host::Instance> m_instance;
  std::int32_t m_output_pin;
  std::vector<float> m_output;
  std::uint64_t m_allocations_at_start = 0;
};

// The block sizes every utility-module case runs at.
inline const std::vector<std::int32_t> kUtilityBlockSizes = {1, 64, 4096};

}  // namespace kestrel::test
