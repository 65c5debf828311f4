#pragma once
// Pin values as a patch writes them, turned into what the host delivers:
// float pins in the scale the host shows (the buffer carries a tenth), list
// pins by item text or item value.
#include <optional>
#include <string>
#include <vector>

#include "host/pin_feed.h"
#include "host/pin_info.h"
#include "tools/kestrel/patch_description.h"

namespace kestrel::tool {

struct ShownRange {
  double minimum;
  double maximum;
};

// The range a float pin's extra text gives ("max,min,max,min"), if any.
std::optional<ShownRange> FloatPinRange(const host::PinInfo& pin);

// Throws ToolError at the value's region for a text that names no list item,
// a number that is no item's value, a float outside the pin's range, or a
// pin of a type a patch cannot set.
host::PinFeed FeedForValue(const host::PinInfo& pin, const PinValue& value);

// Checks a shown value against the pin's range (streams check their extremes).
void CheckShownValue(const host::PinInfo& pin, double shown, const SourceRegion& where);

// A list's items as "text=value" separated by ", ", with runs of numbered
// items condensed: "OFF=-1, 1 .. 12" (texts equal to their values) or
// "1 .. 128=0 .. 127".
std::string CondensedItems(const std::vector<host::ListItem>& items);

// The host's name of a pin type.
std::string DataTypeName(std::int32_t datatype);

}  // namespace kestrel::tool
