#pragma once
// A new value for an input pin, as the caller queues it: a constant float, a
// per-sample stream, or an integer for list and integer pins.
#include <cstdint>

#include "host/stream_source.h"
#include "host_frame/host_event.h"

namespace kestrel::host {

struct PinFeed {
  enum class Kind { kFloat, kStream, kInteger };

  Kind kind = Kind::kFloat;
  float float_value = 0.0f;
  std::int32_t integer_value = 0;
  StreamSource stream;
  // The status the pin event carries.
  std::int32_t status = STATUS_ONE_CHANGE;

  // A DT_FSAMPLE pin holding value from the event on.
  static PinFeed Float(float value, std::int32_t status = STATUS_ONE_CHANGE);
  // A DT_FSAMPLE pin following source from the event on, until the next feed of the pin.
  static PinFeed Stream(StreamSource source, std::int32_t status = STATUS_STREAMING);
  // A DT_LIST (16-bit), DT_BYTE (8-bit), DT_WORD or DT_INTEGER (32-bit) pin.
  static PinFeed Integer(std::int32_t value, std::int32_t status = STATUS_ONE_CHANGE);
};

}  // namespace kestrel::host
