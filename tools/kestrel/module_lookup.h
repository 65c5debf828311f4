#pragma once
// Finds a module library from what the user typed: a path, or a module name
// looked up next to the tool and then in the build's modules folder.
#include <string>
#include <vector>

namespace kestrel::tool {

// The folders a module name is looked up in, in order.
std::vector<std::string> ModuleSearchFolders();

// A path (anything with a slash or ending in ".so") is returned as it is;
// a name is returned as the first existing "<folder>/<name>.so". Throws
// ToolError listing the folders searched when none exists.
std::string FindModuleLibrary(const std::string& name_or_path);

}  // namespace kestrel::tool
