#pragma once
// A text as a JSON string: quoted, with quotes, backslashes and control characters escaped.
#include <cstdio>
#include <string>

namespace kestrel {

inline std::string JsonText(const std::string& text) {
  std::string json = "\"";
  for (const unsigned char c : text) {
    switch (c) {
      case '"': json += "\\\""; break;
      case '\\': json += "\\\\"; break;
      case '\n': json += "\\n"; break;
      case '\r': json += "\\r"; break;
      case '\t': json += "\\t"; break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          json += escaped;
        } else {
          json += static_cast<char>(c);
        }
    }
  }
  return json + "\"";
}

}  // namespace kestrel
