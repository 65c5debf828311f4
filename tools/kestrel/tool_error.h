#pragma once
// The tool's one error type: a one-line message that names the file, and the
// line where there is one.
#include <stdexcept>
#include <string>

namespace kestrel::tool {

struct SourceRegion {
  std::string file;
  int line = 0;  // 0: no line
  int column = 0;
};

// Control characters in the message (from names and values in a patch) are
// shown escaped, so a message always stays on one line.
class ToolError : public std::runtime_error {
 public:
  explicit ToolError(const std::string& message) : std::runtime_error(OneLine(message)) {}

 private:
  static std::string OneLine(const std::string& message);
};

// "file:line:column: message", or "file: message" without a line.
ToolError ErrorAt(const SourceRegion& where, const std::string& message);

}  // namespace kestrel::tool
