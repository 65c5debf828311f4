/*
 * Turns the raw texts and numbers of a module's pin record into values the host can own and use.
 * MakePinInfo copies the record, ParseListItems expands a list text into numbered items, and
 * ListValueOf and FloatPinValueOf convert a text into the value a pin carries.
 */
#include "host/pin_info.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

#include "host/host_error.h"

namespace kestrel::host {
namespace {

std::string TextOrEmpty(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

bool ParseWholeInteger(const std::string& text, long& value) {
  if (text.empty()) return false;
  // strtol sets errno on overflow but doesn't clear it on success, so an old error must be wiped
  // first. Comparing end with the text's end rejects "12x".
  errno = 0;
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return errno == 0 && end == text.c_str() + text.size();
}

}  // namespace

PinInfo MakePinInfo(const PinProperties& props, std::int32_t list_index, std::int32_t dsp_number) {
  PinInfo pin;
  pin.list_index = list_index;
  pin.dsp_number = dsp_number;
  pin.name = TextOrEmpty(props.name);
  pin.default_text = TextOrEmpty(props.default_text);
  pin.extra_text = TextOrEmpty(props.extra_text);
  pin.has_default_text = props.default_text != nullptr;
  pin.has_extra_text = props.extra_text != nullptr;
  pin.direction = props.direction;
  pin.datatype = props.datatype;
  pin.flags = props.flags;
  pin.variable = props.variable;
  return pin;
}

std::vector<ListItem> ParseListItems(const std::string& extra_text) {
  std::vector<ListItem> items;
  if (extra_text.empty()) return items;
  std::int32_t next_value = 0;
  std::size_t start = 0;
  // The <= lets a trailing comma yield a last, empty item: "A," gives "A" with 0 and "" with 1.
  while (start <= extra_text.size()) {
    std::size_t comma = extra_text.find(',', start);
    if (comma == std::string::npos) comma = extra_text.size();
    const std::string item = extra_text.substr(start, comma - start);
    const std::size_t equals = item.find('=');
    long value = next_value;
    std::string text = item;
    if (equals != std::string::npos) {
      text = item.substr(0, equals);
      // A failed parse may have overwritten value with a partial result, so it is reset: "X=4y"
      // takes the running number, not 4.
      if (!ParseWholeInteger(item.substr(equals + 1), value)) value = next_value;
    }
    items.push_back({text, static_cast<std::int16_t>(value)});
    next_value = static_cast<std::int16_t>(value) + 1;
    start = comma + 1;
  }
  return items;
}

std::int16_t ListValueOf(const PinInfo& pin, const std::string& text) {
  long value = 0;
  // Numbers win over item texts, and needn't match an item: "7" gives 7 even in a list of two.
  if (ParseWholeInteger(text, value)) {
    if (value < std::numeric_limits<std::int16_t>::min() || value > std::numeric_limits<std::int16_t>::max()) {
      throw HostError("list value " + text + " of pin \"" + pin.name + "\" does not fit 16 bits");
    }
    return static_cast<std::int16_t>(value);
  }
  for (const ListItem& item : ParseListItems(pin.extra_text)) {
    if (item.text == text) return item.value;
  }
  throw HostError("pin \"" + pin.name + "\" has no list item \"" + text + "\"");
}

float FloatPinValueOf(const std::string& shown_text) {
  if (shown_text.empty()) return 0.0f;
  char* end = nullptr;
  const double shown = std::strtod(shown_text.c_str(), &end);
  // This rejects just text without a leading number; "25 Hz" reads as 25 and gives 2.5.
  if (end == shown_text.c_str()) throw HostError("\"" + shown_text + "\" is not a number");
  return static_cast<float>(shown / 10.0);
}

}  // namespace kestrel::host
