/*
 * Turns a patch's pin value into the host's feed, choosing the conversion by the pin's type.
 * FeedForValue is the entry: it parses or looks up the value, sends floats through
 * CheckShownValue, which asks FloatPinRange for limits, and throws at the value's place in the
 * patch when nothing fits. CondensedItems and DataTypeName supply wording for those errors.
 * Nothing is kept between calls.
 */
#include "tools/kestrel/pin_values.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "host_frame/pin_properties.h"
#include "tools/kestrel/suggestion.h"

namespace kestrel::tool {

namespace {

// The number must reach the end of the text: "5 dB" fails, while leading blanks pass because
// strtod skips them. errno is cleared first since strtod only sets it, on a result out of range
// such as "1e999"; isfinite then refuses "inf" and "nan".
bool ParseNumber(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  return errno == 0 && end == text.c_str() + text.size() && std::isfinite(value);
}

std::string Shown(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

bool IntegerText(const std::string& text, long& number) {
  // At most nine characters keeps the number below 1000000000, so strtol cannot overflow even a
  // 32-bit long.
  if (text.empty() || text.size() > 9) return false;
  char* end = nullptr;
  number = std::strtol(text.c_str(), &end, 10);
  return end == text.c_str() + text.size();
}

}  // namespace

std::string CondensedItems(const std::vector<host::ListItem>& items) {
  std::string text;
  auto add = [&](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
  for (std::size_t i = 0; i < items.size();) {
    // The longest run from i of numbered texts and values that both count up by one.
    std::size_t end = i + 1;
    long first = 0;
    if (IntegerText(items[i].text, first)) {
      long number = 0;
      while (end < items.size() && IntegerText(items[end].text, number) &&
             number == first + static_cast<long>(end - i) && items[end].value == items[i].value + static_cast<int>(end - i)) {
        ++end;
      }
    }
    if (end - i >= 3) {
      const host::ListItem& last = items[end - 1];
      // Text and value rise in step, so comparing the first item settles the whole run.
      const bool same = items[i].text == std::to_string(items[i].value);
      add(items[i].text + " .. " + last.text +
          (same ? "" : "=" + std::to_string(items[i].value) + " .. " + std::to_string(last.value)));
      i = end;
    } else {
      add(items[i].text + "=" + std::to_string(items[i].value));
      ++i;
    }
  }
  return text;
}

std::string DataTypeName(std::int32_t datatype) {
  switch (datatype) {
    case DT_LIST: return "list";
    case DT_BYTE: return "byte";
    case DT_FSAMPLE: return "float";
    case DT_WORD: return "word";
    case DT_INTEGER: return "integer";
    default: return "type " + std::to_string(datatype);
  }
}

// Only the first two numbers count, and their order does not matter: "10,0,10,0" gives 0 to 10.
// One unreadable part, or fewer than two numbers, means no range, and the pin's values then go
// unchecked apart from being finite.
std::optional<ShownRange> FloatPinRange(const host::PinInfo& pin) {
  if (pin.datatype != DT_FSAMPLE || pin.extra_text.empty()) return std::nullopt;
  std::vector<double> numbers;
  std::stringstream in(pin.extra_text);
  std::string part;
  while (std::getline(in, part, ',')) {
    double value;
    if (!ParseNumber(part, value)) return std::nullopt;
    numbers.push_back(value);
  }
  if (numbers.size() < 2) return std::nullopt;
  return ShownRange{std::min(numbers[0], numbers[1]), std::max(numbers[0], numbers[1])};
}

void CheckShownValue(const host::PinInfo& pin, double shown, const SourceRegion& where) {
  if (!std::isfinite(shown)) throw ErrorAt(where, "pin \"" + pin.name + "\" needs a finite value");
  if (auto range = FloatPinRange(pin); range && (shown < range->minimum || shown > range->maximum)) {
    throw ErrorAt(where, "value " + Shown(shown) + " is outside the range " + Shown(range->minimum) + " to " +
                             Shown(range->maximum) + " of pin \"" + pin.name + "\"");
  }
}

host::PinFeed FeedForValue(const host::PinInfo& pin, const PinValue& value) {
  if (pin.datatype == DT_FSAMPLE) {
    double shown = value.number;
    if (!value.is_number && !ParseNumber(value.text, shown)) {
      throw ErrorAt(value.where, "pin \"" + pin.name + "\" takes a number, not \"" + value.text + "\"");
    }
    CheckShownValue(pin, shown, value.where);
    // The range was checked in the shown scale, so the division comes last: 5 becomes 0.5 in the
    // buffer.
    return host::PinFeed::Float(static_cast<float>(shown / 10.0));
  }
  if (pin.datatype == DT_LIST) {
    const std::vector<host::ListItem> items = host::ParseListItems(pin.extra_text);
    if (value.is_number) {
      for (const host::ListItem& item : items) {
        // Compared as doubles, so 1.5 matches no item instead of being cut to 1.
        if (item.value == value.number) return host::PinFeed::Integer(item.value);
      }
      throw ErrorAt(value.where, "pin \"" + pin.name + "\" has no list item with value " + Shown(value.number) +
                                     " (items: " + CondensedItems(items) + ")");
    }
    for (const host::ListItem& item : items) {
      // The text must equal the item's exactly, and the first of equal texts wins. A number given
      // as text is looked up here as a text, not as an item value.
      if (item.text == value.text) return host::PinFeed::Integer(item.value);
    }
    std::vector<std::string> texts;
    for (const host::ListItem& item : items) texts.push_back(item.text);
    const std::string suggestion = DidYouMean(value.text, texts);
    throw ErrorAt(value.where, "pin \"" + pin.name + "\" has no list item \"" + value.text + "\"" +
                                   (suggestion.empty() ? " (items: " + CondensedItems(items) + ")" : suggestion));
  }
  if (pin.datatype == DT_INTEGER || pin.datatype == DT_WORD || pin.datatype == DT_BYTE) {
    double number = value.number;
    // NaN differs from its own floor and infinity exceeds the limit, so both are refused here, and
    // what passes fits the cast to 32 bits.
    if ((!value.is_number && !ParseNumber(value.text, number)) || number != std::floor(number) ||
        std::fabs(number) > 2147483647.0) {
      throw ErrorAt(value.where, "pin \"" + pin.name + "\" takes an integer");
    }
    return host::PinFeed::Integer(static_cast<std::int32_t>(number));
  }
  throw ErrorAt(value.where, "pin \"" + pin.name + "\" is of " + DataTypeName(pin.datatype) +
                                 " type, which a patch cannot set");
}

}  // namespace kestrel::tool
