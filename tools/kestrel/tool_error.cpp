#include "tools/kestrel/tool_error.h"

namespace kestrel::tool {

ToolError ErrorAt(const SourceRegion& where, const std::string& message) {
  std::string text = where.file;
  if (where.line > 0) {
    text += ":" + std::to_string(where.line);
    if (where.column > 0) text += ":" + std::to_string(where.column);
  }
  return ToolError(text + ": " + message);
}

}  // namespace kestrel::tool
