/*
 * Builds the text of the tool's errors: ErrorAt puts the place in front, and the ToolError
 * constructor then escapes the whole, file name included.
 */
#include "tools/kestrel/tool_error.h"

#include <cstdio>

namespace kestrel::tool {

std::string ToolError::OneLine(const std::string& message) {
  std::string out;
  for (char c : message) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

ToolError ErrorAt(const SourceRegion& where, const std::string& message) {
  std::string text = where.file;
  if (where.line > 0) {
    text += ":" + std::to_string(where.line);
    if (where.column > 0) text += ":" + std::to_string(where.column);
  }
  return ToolError(text + ": " + message);
}

}  // namespace kestrel::tool
