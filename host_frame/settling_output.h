#pragma once
// One DT_FSAMPLE output whose module reports its own status: STATUS_STREAMING
// from the first sample that changes per sample, STATUS_ONE_CHANGE from the
// first sample of a new constant value, and a request to sleep once a whole
// buffer holds that value (the host keeps a sleeping module's buffers as they
// are, so every element must already be right).
#include <cstdint>

#include "host_event.h"
#include "module_base.h"
#include "opcodes.h"
#include "pin.h"
#include "sleep_countdown.h"
#include "sleep_countdown.h"

namespace kestrel {

class SettlingOutput {
 public:
  // In Open, after the base Open has created the pins.
  void Init(Pin* pin, std::int32_t block_frames) {
    m_pin = pin;
    m_block_frames = block_frames;
    m_status = -1;
    m_constant_pending = false;
    m_sleep_countdown.Reload(block_frames);
    m_value = 0.0f;
    m_reported_value = 0.0f;
  }

  // In OnPinStateChange: the output holds value from the next sample on. The
  // value already reported, while still reported, needs no new status.
  void HoldConstant(float value) {
    m_value = value;
    if (m_status == STATUS_ONE_CHANGE && value == m_reported_value) {
      m_constant_pending = false;
      return;
    }
    m_constant_pending = true;
    m_sleep_countdown.Reload(m_block_frames);
  }

  // The constant the output holds.
  float Value() const { return m_value; }

  // At the start of a process call whose output changes per sample.
  void Streaming(ModuleBase& module) {
    if (m_status == STATUS_STREAMING) return;
    m_status = STATUS_STREAMING;
    m_pin->SendStatus(module.SampleClock(), STATUS_STREAMING);
  }

  // At the start of a process call that writes the constant.
  void Constant(ModuleBase& module) {
    if (!m_constant_pending) return;
    m_constant_pending = false;
    m_status = STATUS_ONE_CHANGE;
    m_reported_value = m_value;
    m_pin->SendStatus(module.SampleClock(), STATUS_ONE_CHANGE);
  }

  // After a call wrote sample_frames samples of the constant: asks the host to
  // sleep once a block's worth has been written, and at every later call.
  void WroteConstant(ModuleBase& module, std::int32_t sample_frames) {
    if (m_sleep_countdown.CountDown(sample_frames)) module.CallHost(HOST_SLEEP);
  }

  std::int32_t Status() const { return m_status; }

 private:
  Pin* m_pin = nullptr;
  std::int32_t m_block_frames = 0;
  std::int32_t m_status = -1;
  bool m_constant_pending = false;
  SleepCountdown m_sleep_countdown;
  float m_value = 0.0f;
  float m_reported_value = 0.0f;
};

}  // namespace kestrel
