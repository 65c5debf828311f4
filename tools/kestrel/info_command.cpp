#include "tools/kestrel/info_command.h"

#include <cstdio>
#include <sstream>
#include <vector>

#include "host/host_error.h"
#include "host/instance.h"
#include "host/module_library.h"
#include "host_frame/pin_properties.h"
#include "tools/kestrel/module_lookup.h"
#include "tools/kestrel/pin_values.h"
#include "tools/kestrel/tool_error.h"

namespace kestrel::tool {

namespace {

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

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
  std::uint32_t rest = flags;
  for (const Name& name : kNames) {
    if (flags & name.bit) {
      names.push_back(name.name);
      rest &= ~name.bit;
    }
  }
  if (rest) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%x", rest);
    names.push_back(buffer);
  }
  return names;
}

struct Description {
  ModuleInfo info{};
  std::string name, identifier, about;
  std::vector<host::PinInfo> pins;
};

std::string Text(const char* text) { return text ? std::string(text) : std::string(); }

std::string Join(const std::vector<std::string>& parts, const std::string& separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? separator : "") + parts[i];
  return out;
}

std::string RangeOrList(const host::PinInfo& pin) {
  if (pin.datatype == DT_LIST) {
    std::vector<std::string> items;
    for (const host::ListItem& item : host::ParseListItems(pin.extra_text)) {
      items.push_back(item.text + "=" + std::to_string(item.value));
    }
    return Join(items, ",");
  }
  if (auto range = FloatPinRange(pin)) return Number(range->minimum) + " to " + Number(range->maximum);
  return pin.extra_text;
}

std::string AsText(const Description& d) {
  std::ostringstream out;
  out << "name:              " << d.name << "\n"
      << "identifier:        " << d.identifier << "\n"
      << "flags:             " << d.info.flags << "\n"
      << "interface version: " << d.info.interface_version << "\n"
      << "about:\n";
  std::istringstream about(d.about);
  for (std::string line; std::getline(about, line);) out << "  | " << line << "\n";
  out << "pins: " << d.pins.size() << "\n";
  char header[160];
  std::snprintf(header, sizeof header, "%5s %4s  %-32s %-4s %-8s %-9s %s\n", "index", "dsp", "name", "dir", "type",
                "default", "range or list items (text=value); flags");
  out << header;
  for (const host::PinInfo& pin : d.pins) {
    char line[256];
    const std::string dsp = pin.IsDsp() ? std::to_string(pin.dsp_number) : "-";
    std::snprintf(line, sizeof line, "%5d %4s  %-32s %-4s %-8s %-9s ", pin.list_index, dsp.c_str(), pin.name.c_str(),
                  pin.IsInput() ? "in" : "out", DataTypeName(pin.datatype).c_str(),
                  pin.has_default_text ? ("\"" + pin.default_text + "\"").c_str() : "-");
    out << line << RangeOrList(pin);
    const std::vector<std::string> flags = FlagNames(pin.flags);
    if (!flags.empty()) out << (RangeOrList(pin).empty() ? "" : "; ") << "flags " << Join(flags, "|");
    out << "\n";
  }
  return out.str();
}

std::string AsJson(const Description& d) {
  std::ostringstream out;
  out << "{\n  \"name\": " << JsonString(d.name) << ",\n  \"identifier\": " << JsonString(d.identifier)
      << ",\n  \"about\": " << JsonString(d.about) << ",\n  \"flags\": " << d.info.flags
      << ",\n  \"interface_version\": " << d.info.interface_version << ",\n  \"pins\": [";
  for (std::size_t i = 0; i < d.pins.size(); ++i) {
    const host::PinInfo& pin = d.pins[i];
    out << (i ? "," : "") << "\n    {\"index\": " << pin.list_index << ", \"dsp_number\": ";
    if (pin.IsDsp()) out << pin.dsp_number; else out << "null";
    out << ", \"name\": " << JsonString(pin.name) << ", \"direction\": \"" << (pin.IsInput() ? "in" : "out")
        << "\", \"data_type\": \"" << DataTypeName(pin.datatype) << "\", \"default\": ";
    if (pin.has_default_text) out << JsonString(pin.default_text); else out << "null";
    out << ", \"extra_text\": ";
    if (pin.has_extra_text) out << JsonString(pin.extra_text); else out << "null";
    if (pin.datatype == DT_LIST) {
      out << ", \"items\": [";
      const auto items = host::ParseListItems(pin.extra_text);
      for (std::size_t k = 0; k < items.size(); ++k) {
        out << (k ? ", " : "") << "{\"text\": " << JsonString(items[k].text) << ", \"value\": " << items[k].value
            << "}";
      }
      out << "]";
    } else if (auto range = FloatPinRange(pin)) {
      out << ", \"range\": {\"min\": " << Number(range->minimum) << ", \"max\": " << Number(range->maximum) << "}";
    }
    out << ", \"flags\": " << pin.flags << ", \"flag_names\": [";
    const auto names = FlagNames(pin.flags);
    for (std::size_t k = 0; k < names.size(); ++k) out << (k ? ", " : "") << JsonString(names[k]);
    out << "]}";
  }
  out << "\n  ]\n}\n";
  return out.str();
}

}  // namespace

std::string DescribeModuleLibrary(const std::string& name_or_path, bool as_json) {
  const std::string path = FindModuleLibrary(name_or_path);
  Description description;
  try {
    auto library = host::ModuleLibrary::Load(path);
    description.info = library->Properties();
    description.name = Text(description.info.name);
    description.identifier = Text(description.info.identifier);
    description.about = Text(description.info.about);
    host::InstanceOptions options;
    options.open = false;
    options.deliver_defaults = false;
    host::Instance instance(library, options);
    description.pins = instance.Pins();
  } catch (const host::HostError& error) {
    const std::string message = error.what();
    throw ToolError(message.find(path) == std::string::npos ? path + ": " + message : message);
  }
  return as_json ? AsJson(description) : AsText(description);
}

}  // namespace kestrel::tool
