#pragma once
// What the host learns from a module library: its description and its pins,
// as a text table or as JSON.
#include <string>

namespace kestrel::tool {

// Loads the library (a path or a module name) and describes it; throws
// ToolError naming the library.
std::string DescribeModuleLibrary(const std::string& name_or_path, bool as_json);

}  // namespace kestrel::tool
