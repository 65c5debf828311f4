#pragma once
// Text for the tool's JSON output.
#include <string>

namespace kestrel::tool {

// The text as a JSON string literal, quotes included.
std::string JsonString(const std::string& text);

}  // namespace kestrel::tool
