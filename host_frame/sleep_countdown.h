#pragma once
// Counting samples of settled output down to a sleep request, and the
// request itself.
#include <cstdint>

#include "host_frame/block_clock.h"
#include "host_frame/module_base.h"
#include "host_frame/opcodes.h"

namespace kestrel {

// Once due, the countdown stays due and stops moving, so it cannot wrap
// however long the output stays settled.
class SleepCountdown {
 public:
  void Reload(std::int32_t samples) { m_samples_left = samples; }
  // Counts samples off; true when the countdown is due, at this call and at
  // every later one until it is reloaded.
  bool CountDown(std::int32_t samples) {
    m_samples_left = m_samples_left > samples ? m_samples_left - samples : 0;
    return m_samples_left <= 0;
  }

 private:
  std::int32_t m_samples_left = 0;
};

// Asks the host to stop calling until the next event. The clock is resolved
// first: the module can be woken in the middle of a later block, where a
// count from this block's start no longer means anything.
inline void RequestSleep(ModuleBase& module, BlockClock& clock, std::int32_t sample_pin) {
  clock.Resolve(module, sample_pin);
  module.CallHost(HOST_SLEEP);
}

}  // namespace kestrel
