#pragma once
// One pin description, as a module's DescribePin fills it.
#include <cstddef>
#include <cstdint>

namespace kestrel {

enum DataType : std::int32_t {
  DT_LIST = 0,
  DT_BYTE = 4,
  DT_FSAMPLE = 5,
  DT_WORD = 6,
  DT_INTEGER = 8,
};

enum Direction : std::int32_t {
  DR_IN = 0,
  DR_OUT = 1,
};

enum PinFlag : std::uint32_t {
  IO_REPEATING = 8,
  IO_PRIVATE = 0x100,
  IO_UI_COMMUNICATION = 0x400,
  IO_DSP_TOO = 0x8000,
  IO_PATCH_STORE = 0x10000,
};

struct PinProperties {
  void* variable;
  std::int32_t direction;
  std::int32_t datatype;
  const char* name;
  const char* default_text;
  const char* extra_text;
  std::uint32_t flags;
  std::uint32_t reserved;
};

static_assert(sizeof(PinProperties) == 32);
static_assert(offsetof(PinProperties, variable) == 0);
static_assert(offsetof(PinProperties, direction) == 4);
static_assert(offsetof(PinProperties, datatype) == 8);
static_assert(offsetof(PinProperties, name) == 12);
static_assert(offsetof(PinProperties, default_text) == 16);
static_assert(offsetof(PinProperties, extra_text) == 20);
static_assert(offsetof(PinProperties, flags) == 24);
static_assert(offsetof(PinProperties, reserved) == 28);

// A pin gets a DSP pin object unless it lives on the GUI side only.
inline bool IsDspPin(const PinProperties& props) {
  return (props.flags & IO_UI_COMMUNICATION) == 0 || (props.flags & IO_DSP_TOO) != 0;
}

}  // namespace kestrel
