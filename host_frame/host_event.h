/*
 * Fixes the 20-byte event layout shared with the host; the asserts stop a build whose offsets
 * differ.
 */
#pragma once
// A time-stamped event delivered by the host, and the pin statuses.
#include <cstddef>
#include <cstdint>

namespace kestrel {

enum EventKind : std::int32_t {
  EV_PIN_STATUS = 0,
  EV_WORD = 2,
  EV_RESET = 6,
  EV_CALL = 21,
};

enum PinStatus : std::int32_t {
  STATUS_STATIC = 0,
  STATUS_ONE_CHANGE = 1,
  STATUS_STREAMING = 2,
};

// For EV_PIN_STATUS, ptr_value is the pin index and int_value the status; EV_WORD uses int_value
// and the low half of int_value2.
struct HostEvent {
  std::uint32_t time_stamp;
  std::int32_t kind;
  std::int32_t int_value;
  std::int32_t int_value2;
  std::intptr_t ptr_value;
};

static_assert(sizeof(HostEvent) == 20);
static_assert(offsetof(HostEvent, time_stamp) == 0);
static_assert(offsetof(HostEvent, kind) == 4);
static_assert(offsetof(HostEvent, int_value) == 8);
static_assert(offsetof(HostEvent, int_value2) == 12);
static_assert(offsetof(HostEvent, ptr_value) == 16);

}  // namespace kestrel
