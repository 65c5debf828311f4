#pragma once
// The sample clock of a module's next sample, kept without a host call in
// every process call: a call at buffer offset 0 begins a block, and from then
// on the clock counts samples from the block's first sample until something
// that is stamped with the clock (a status, a sleep request) resolves it
// against the host's clock for the start of the block.
#include <cstdint>

#include "host_frame/module_base.h"
#include "host_frame/opcodes.h"

namespace kestrel {

class BlockClock {
 public:
  // A process call at buffer offset 0.
  void StartBlock() {
    m_clock = 0;
    m_counts_from_block_start = true;
  }
  // A clock the host gave, such as SampleClock() while an event is delivered.
  void Set(std::uint32_t clock) {
    m_clock = clock;
    m_counts_from_block_start = false;
  }
  void Advance(std::uint32_t samples) { m_clock += samples; }
  void Advance(std::int32_t samples) { m_clock += static_cast<std::uint32_t>(samples); }

  // The sample clock. While it still counts from the block's start, it asks the
  // host once for the clock of element 0 of the buffer of pin sample_pin.
  std::uint32_t Resolve(ModuleBase& module, std::int32_t sample_pin) {
    if (m_counts_from_block_start) {
      m_clock += static_cast<std::uint32_t>(module.CallHost(HOST_BUFFER_START_CLOCK, sample_pin));
      m_counts_from_block_start = false;
    }
    return m_clock;
  }
  // The clock as it stands: the sample clock once resolved.
  std::uint32_t Value() const { return m_clock; }

 private:
  std::uint32_t m_clock = 0;
  bool m_counts_from_block_start = false;
};

}  // namespace kestrel
