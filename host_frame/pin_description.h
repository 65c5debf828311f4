#pragma once
// A row of a module's constant pin table, and how DescribePin hands it to the
// host together with the member the pin is bound to.
#include <cstdint>

#include "pin_properties.h"

namespace kestrel {

struct PinDescription {
  const char* name;
  std::int32_t direction;
  std::int32_t datatype;
  const char* default_text;
  const char* extra_text;
  std::uint32_t flags;
};

// Fills the words a description carries; the frame has cleared the others.
inline void WritePinDescription(const PinDescription& description, void* variable,
                                PinProperties* props) {
  props->variable = variable;
  props->direction = description.direction;
  props->datatype = description.datatype;
  props->name = description.name;
  props->default_text = description.default_text;
  props->extra_text = description.extra_text;
  props->flags = description.flags;
}

}  // namespace kestrel
