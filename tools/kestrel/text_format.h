#pragma once
// Text for the tool's tables and JSON output.
#include <string>

namespace kestrel::tool {

// The text as a JSON string literal, quotes included.
std::string JsonString(const std::string& text);

// printf into a string (up to 511 characters).
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kestrel::tool
