#include "tools/kestrel/module_lookup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "host/module_library.h"
#include "tools/kestrel/tool_error.h"

namespace kestrel::tool {

namespace {

std::string ToolFolder() {
  char buffer[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return ".";
  std::string path(buffer, static_cast<std::size_t>(length));
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool IsFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::vector<std::string> ModuleSearchFolders() {
  const std::string tool = ToolFolder();
  return {tool, tool + "/modules", tool + "/../modules", tool + "/../lib/kestrel", host::DefaultModuleDirectory()};
}

std::string FindModuleLibrary(const std::string& name_or_path) {
  if (name_or_path.find('/') != std::string::npos || EndsWith(name_or_path, ".so")) {
    if (!IsFile(name_or_path)) throw ToolError(name_or_path + ": no such module library");
    return name_or_path;
  }
  std::string searched;
  for (const std::string& folder : ModuleSearchFolders()) {
    const std::string path = host::ModulePath(name_or_path, folder);
    if (IsFile(path)) return path;
    searched += (searched.empty() ? "" : ", ") + folder;
  }
  throw ToolError("module '" + name_or_path + "' not found (looked in " + searched + ")");
}

}  // namespace kestrel::tool
