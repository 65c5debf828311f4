#pragma once
// A pin description as the host keeps it, copied out of the module's record,
// and the rules for reading list texts and default texts.
#include <cstdint>
#include <string>
#include <vector>

#include "host_frame/pin_properties.h"

namespace kestrel::host {

struct PinInfo {
  std::int32_t list_index = 0;
  // -1 for a pin that lives on the GUI side only.
  std::int32_t dsp_number = -1;
  std::string name;
  std::string default_text;
  std::string extra_text;
  bool has_default_text = false;
  bool has_extra_text = false;
  std::int32_t direction = DR_IN;
  std::int32_t datatype = DT_FSAMPLE;
  std::uint32_t flags = 0;
  void* variable = nullptr;

  bool IsDsp() const { return dsp_number >= 0; }
  bool IsInput() const { return direction == DR_IN; }
};

// Copies a module's record; null texts become empty strings.
PinInfo MakePinInfo(const PinProperties& props, std::int32_t list_index, std::int32_t dsp_number);

struct ListItem {
  std::string text;
  std::int16_t value;
};

// "A,B=5,C" -> {A 0}, {B 5}, {C 6}: an item "X=n" has value n, any other the previous value + 1.
std::vector<ListItem> ParseListItems(const std::string& extra_text);

// The value a list pin's text names: a number is taken as the item value itself, otherwise
// the item whose text matches; throws HostError if neither.
std::int16_t ListValueOf(const PinInfo& pin, const std::string& text);

// The value a DT_FSAMPLE pin carries for a shown value: a tenth of it; empty text gives 0.
float FloatPinValueOf(const std::string& shown_text);

}  // namespace kestrel::host
