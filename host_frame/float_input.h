#pragma once
// What a module keeps of one DT_FSAMPLE input between pin changes: whether it
// streams (the module then reads its buffer sample by sample) and, when it
// does not, the one value it holds.
#include "host_event.h"
#include "pin.h"

namespace kestrel {

struct FloatInput {
  bool streaming = false;
  float value = 0.0f;

  // From a status event on the pin, inside OnPinStateChange.
  void Update(Pin* pin) {
    streaming = pin->Status() == STATUS_STREAMING;
    value = pin->CurrentSample();
  }
  // A product with a static zero is zero whatever the other factor does.
  bool IsStaticZero() const { return !streaming && value == 0.0f; }
};

}  // namespace kestrel
