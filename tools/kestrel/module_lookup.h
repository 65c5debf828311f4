#pragma once
// Finds a module library: a module name is looked up only in the module
// folders (the tool's own, then the folders of $KESTREL_MODULE_PATH), never
// through the system's library search path; a path is taken only where the
// caller allows paths.
#include <string>
#include <vector>

namespace kestrel::tool {

// The folders a module name is looked up in, in order: the modules folder
// next to the tool's folder, ../lib/kestrel, then $KESTREL_MODULE_PATH
// (folders separated by ':').
std::vector<std::string> ModuleSearchFolders();

// True when `text` names a file (it holds a slash) rather than a module.
bool IsModulePath(const std::string& text);

// A path is returned as it is when it names a file; a name is returned as
// the first existing "<folder>/<name>.so". Throws ToolError listing the
// folders searched when none exists.
std::string FindModuleLibrary(const std::string& name_or_path);

}  // namespace kestrel::tool
