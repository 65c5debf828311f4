/*
 * Describes a module library as a text table or as JSON. DescribeModuleLibrary loads the library,
 * copies its properties and the pins of a briefly created instance into a Description, and hands
 * that to AsText or AsJson. Both formatters draw on the same helpers for flag names, list
 * defaults, ranges and units, so a change there shows in both outputs. The table condenses what it
 * prints, while the JSON also keeps the raw values.
 */
#include "tools/kestrel/info_command.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <vector>

#include "host/host_error.h"
#include "host/instance.h"
#include "host/module_library.h"
#include "host_frame/pin_properties.h"
#include "tools/kestrel/text_format.h"
#include "tools/kestrel/module_lookup.h"
#include "tools/kestrel/pin_values.h"
#include "tools/kestrel/tool_error.h"
#include "tools/validate/json_text.h"

namespace kestrel::tool {

namespace {

// Nine significant digits are enough to tell any two floats apart; the float nearest 0.1 prints as
// 0.100000001.
std::string Number(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.9g", value);
  return buffer;
}

std::vector<std::string> FlagNames(std::uint32_t flags) {
  struct Name {
    std::uint32_t bit;
    const char* name;
  };
  static const Name kNames[] = {{IO_REPEATING, "IO_REPEATING"},
                                {IO_PRIVATE, "IO_PRIVATE"},
                                {IO_UI_COMMUNICATION, "IO_UI_COMMUNICATION"},
                                {IO_DSP_TOO, "IO_DSP_TOO"},
                                {IO_PATCH_STORE, "IO_PATCH_STORE"}};
  std::vector<std::string> names;
  // Bits still set here after the loop have no name in the table.
  std::uint32_t rest = flags;
  for (const Name& name : kNames) {
    if (flags & name.bit) {
      names.push_back(name.name);
      rest &= ~name.bit;
    }
  }
  // Unnamed bits are kept together as one hex entry rather than dropped: a remainder of bits 16
  // and 17 becomes "0x30000".
  if (rest) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%x", rest);
    names.push_back(buffer);
  }
  return names;
}

// The strings are copies because the pointers in info come from the library, which is released
// before formatting. From info itself the formatters read just the flags and the interface
// version, both plain numbers.
struct Description {
  ModuleInfo info{};
  std::string name, identifier, about;
  std::vector<host::PinInfo> pins;
};

// A null pointer becomes an empty string; constructing std::string from null is undefined.
std::string Text(const char* text) { return text ? std::string(text) : std::string(); }

std::string Join(const std::vector<std::string>& parts, const std::string& separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? separator : "") + parts[i];
  return out;
}

// List pins give their items, pins with a float range "min to max", and others their extra text as
// it stands, which may be empty.
std::string RangeOrList(const host::PinInfo& pin) {
  if (pin.datatype == DT_LIST) return CondensedItems(host::ParseListItems(pin.extra_text));
  if (auto range = FloatPinRange(pin)) return Number(range->minimum) + " to " + Number(range->maximum);
  return pin.extra_text;
}

// The item a list pin's default value names, as "text=value".
std::optional<host::ListItem> DefaultItem(const host::PinInfo& pin) {
  if (pin.datatype != DT_LIST || !pin.has_default_text) return std::nullopt;
  char* end = nullptr;
  const long value = std::strtol(pin.default_text.c_str(), &end, 10);
  // The whole text must be a number, so "3x" names no item. Empty text needs its own test: strtol
  // stops at once on the terminator and returns 0, which would otherwise pass for value 0.
  if (pin.default_text.empty() || *end != '\0') return std::nullopt;
  for (const host::ListItem& item : host::ParseListItems(pin.extra_text)) {
    // Matched by the item's value, not its position in the list; of items with equal values the
    // first is taken.
    if (item.value == value) return item;
  }
  return std::nullopt;
}

// The quotes keep an empty default, shown as "", apart from a missing one, shown as "-". A list
// default that matches no item also falls through to its quoted raw text.
std::string DefaultColumn(const host::PinInfo& pin) {
  if (!pin.has_default_text) return "-";
  if (const auto item = DefaultItem(pin)) return item->text + "=" + std::to_string(item->value);
  return "\"" + pin.default_text + "\"";
}

// The unit of a float pin whose name does not say it: the stage times follow
// the module's "Time Mode" list.
std::string UnitOf(const host::PinInfo& pin, const std::vector<host::PinInfo>& pins) {
  // "Time 1" .. "Time 12", not "Time Scaler (Ratio)" or "Time Mode".
  if (pin.datatype != DT_FSAMPLE || pin.name.rfind("Time ", 0) != 0 || pin.name.size() < 6 ||
      !std::isdigit(static_cast<unsigned char>(pin.name[5]))) {
    // The digit of "Time 1" stands at index 5, so the size test has to come before the character
    // is read.
    return "";
  }
  // A unit is reported just when the module also has the list pin that chooses it.
  for (const host::PinInfo& other : pins) {
    if (other.name == "Time Mode" && other.datatype == DT_LIST) {
      return "seconds or milliseconds, as \"Time Mode\" selects";
    }
  }
  return "";
}

// Module flag words are the host's; their bits are named by number.
std::string ModuleFlags(std::uint32_t flags) {
  // Decimal value first, then the set bits: 5 gives "5 (bit 0, bit 2, as the host defines it)",
  // and 0 gives a bare "0".
  std::string text = std::to_string(flags);
  std::vector<std::string> bits;
  for (int bit = 0; bit < 32; ++bit) {
    // The shifted 1 is unsigned so that bit 31 can be tested without signed overflow.
    if (flags & (1u << bit)) bits.push_back("bit " + std::to_string(bit));
  }
  if (!bits.empty()) text += " (" + Join(bits, ", ") + ", as the host defines it)";
  return text;
}

std::string AsText(const Description& d) {
  std::ostringstream out;
  out << "name:              " << d.name << "\n"
      << "identifier:        " << d.identifier << "\n"
      << "flags:             " << ModuleFlags(d.info.flags) << "\n"
      << "interface version: " << d.info.interface_version << "\n"
      << "about:\n";
  std::istringstream about(d.about);
  // Splitting by line puts the margin before each line of a multi-line text; an empty text prints
  // nothing.
  for (std::string line; std::getline(about, line);) out << "  | " << line << "\n";
  out << "pins: " << d.pins.size() << "\n";
  char header[160];
  // These column widths must match those of the pin rows below, or the headings drift off their
  // columns.
  std::snprintf(header, sizeof header, "%5s %4s  %-32s %-4s %-8s %-9s %s\n", "index", "dsp", "name", "dir", "type",
                "default", "range, unit or list items (text=value); flags");
  out << header;
  for (const host::PinInfo& pin : d.pins) {
    // Holds the fixed columns alone; snprintf cuts them at 255 characters. The notes are streamed
    // separately, so a long item list is not cut.
    char line[256];
    const std::string dsp = pin.IsDsp() ? std::to_string(pin.dsp_number) : "-";
    std::snprintf(line, sizeof line, "%5d %4s  %-32s %-4s %-8s %-9s ", pin.list_index, dsp.c_str(), pin.name.c_str(),
                  pin.IsInput() ? "in" : "out", DataTypeName(pin.datatype).c_str(), DefaultColumn(pin).c_str());
    std::vector<std::string> notes;
    for (const std::string& note : {RangeOrList(pin), UnitOf(pin, d.pins)}) {
      // Empty notes are left out so that Join puts no stray "; " into the row.
      if (!note.empty()) notes.push_back(note);
    }
    const std::vector<std::string> flags = FlagNames(pin.flags);
    if (!flags.empty()) notes.push_back("flags " + Join(flags, "|"));
    out << line << Join(notes, "; ");
    out << "\n";
  }
  return out.str();
}

// Keys that may lack a value, such as dsp_number, default and extra_text, are written as null,
// while default_item, unit, items and range are left out when they don't apply.
std::string AsJson(const Description& d) {
  std::ostringstream out;
  out << "{\n  \"name\": " << JsonText(d.name) << ",\n  \"identifier\": " << JsonText(d.identifier)
      << ",\n  \"about\": " << JsonText(d.about) << ",\n  \"flags\": " << d.info.flags
      << ",\n  \"interface_version\": " << d.info.interface_version << ",\n  \"pins\": [";
  for (std::size_t i = 0; i < d.pins.size(); ++i) {
    const host::PinInfo& pin = d.pins[i];
    // The comma goes before each object but the first, since JSON allows none after the last.
    out << (i ? "," : "") << "\n    {\"index\": " << pin.list_index << ", \"dsp_number\": ";
    if (pin.IsDsp()) out << pin.dsp_number; else out << "null";
    out << ", \"name\": " << JsonText(pin.name) << ", \"direction\": \"" << (pin.IsInput() ? "in" : "out")
        << "\", \"data_type\": \"" << DataTypeName(pin.datatype) << "\", \"default\": ";
    // Null means the pin has no default, "" that its default is empty.
    if (pin.has_default_text) out << JsonText(pin.default_text); else out << "null";
    if (const auto item = DefaultItem(pin)) {
      out << ", \"default_item\": {\"text\": " << JsonText(item->text) << ", \"value\": " << item->value << "}";
    }
    if (const std::string unit = UnitOf(pin, d.pins); !unit.empty()) out << ", \"unit\": " << JsonText(unit);
    out << ", \"extra_text\": ";
    if (pin.has_extra_text) out << JsonText(pin.extra_text); else out << "null";
    // A pin gets either items or a range, never both. The list is written in full here, not
    // condensed as in the table.
    if (pin.datatype == DT_LIST) {
      out << ", \"items\": [";
      const auto items = host::ParseListItems(pin.extra_text);
      for (std::size_t k = 0; k < items.size(); ++k) {
        out << (k ? ", " : "") << "{\"text\": " << JsonText(items[k].text) << ", \"value\": " << items[k].value
            << "}";
      }
      out << "]";
    } else if (auto range = FloatPinRange(pin)) {
      out << ", \"range\": {\"min\": " << Number(range->minimum) << ", \"max\": " << Number(range->maximum) << "}";
    }
    // The raw number stands beside the names so a reader can test bits without parsing the hex
    // entry.
    out << ", \"flags\": " << pin.flags << ", \"flag_names\": [";
    const auto names = FlagNames(pin.flags);
    for (std::size_t k = 0; k < names.size(); ++k) out << (k ? ", " : "") << JsonText(names[k]);
    out << "]}";
  }
  out << "\n  ]\n}\n";
  return out.str();
}

}  // namespace

std::string DescribeModuleLibrary(const std::string& name_or_path, bool as_json) {
  // Stands outside the try block, so an error from the lookup reaches the caller unchanged.
  const std::string path = FindModuleLibrary(name_or_path);
  // Declared before the try block because it has to outlive the library and the instance.
  Description description;
  try {
    auto library = host::ModuleLibrary::Load(path);
    description.info = library->Properties();
    description.name = Text(description.info.name);
    description.identifier = Text(description.info.identifier);
    description.about = Text(description.info.about);
    host::InstanceOptions options;
    // The instance serves just to list the pins, so opening it and delivering defaults are both
    // switched off.
    options.open = false;
    options.deliver_defaults = false;
    host::Instance instance(library, options);
    description.pins = instance.Pins();
  } catch (const host::HostError& error) {
    const std::string message = error.what();
    // The path is put in front just when the message lacks it, so the error names the library
    // without naming it twice.
    throw ToolError(message.find(path) == std::string::npos ? path + ": " + message : message);
  }
  return as_json ? AsJson(description) : AsText(description);
}

}  // namespace kestrel::tool
