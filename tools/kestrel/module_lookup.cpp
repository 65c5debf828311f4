/*
 * Turns a module name or a path into the path of an existing library file. A text with a slash is
 * checked as it stands, while a name is tried in each search folder in order and the first regular
 * file wins. The folders derived from the running executable come before those of the environment,
 * so the environment can add modules but not replace one of the same name. When a name is not
 * found, the same folders are scanned again for names to suggest.
 */
#include "tools/kestrel/module_lookup.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "host/module_library.h"
#include "tools/kestrel/suggestion.h"
#include "tools/kestrel/tool_error.h"

namespace kestrel::tool {

namespace {

std::string ToolFolder() {
  char buffer[PATH_MAX];
  // readlink writes no terminating null, so the returned length marks the end of the path.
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

}  // namespace

std::vector<std::string> ModuleSearchFolders() {
  const std::string tool = ToolFolder();
  const auto parent = tool.find_last_of('/');
  // For a tool in /opt/kestrel/bin the prefix is /opt/kestrel; for one in /bin it is empty, which
  // gives /modules.
  const std::string prefix = parent == std::string::npos || parent == 0 ? std::string() : tool.substr(0, parent);
  std::vector<std::string> folders = {prefix + "/modules", prefix + "/lib/kestrel"};
  if (const char* list = std::getenv("KESTREL_MODULE_PATH")) {
    std::string rest = list;
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      const std::string folder = rest.substr(0, colon);
      // Empty entries are dropped, so "a::b" adds just a and b.
      if (!folder.empty()) folders.push_back(folder);
      rest = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
    }
  }
  return folders;
}

bool IsModulePath(const std::string& text) { return text.find('/') != std::string::npos; }

std::string FindModuleLibrary(const std::string& name_or_path) {
  if (IsModulePath(name_or_path)) {
    if (!IsFile(name_or_path)) throw ToolError(name_or_path + ": no such module library");
    return name_or_path;
  }
  std::string searched;
  if (!name_or_path.empty()) {
    for (const std::string& folder : ModuleSearchFolders()) {
      const std::string path = host::ModulePath(name_or_path, folder);
      if (IsFile(path)) return path;
      searched += (searched.empty() ? "" : ", ") + folder;
    }
  }
  std::vector<std::string> known;
  for (const std::string& folder : ModuleSearchFolders()) {
    if (DIR* dir = opendir(folder.c_str())) {
      while (const dirent* entry = readdir(dir)) {
        const std::string file = entry->d_name;
        // The size test leaves out a file named just ".so", which would give an empty module name.
        // A module present in two folders is listed twice.
        if (file.size() > 3 && file.compare(file.size() - 3, 3, ".so") == 0) known.push_back(file.substr(0, file.size() - 3));
      }
      closedir(dir);
    }
  }
  throw ToolError("module '" + name_or_path + "' not found" + DidYouMean(name_or_path, known) + " (looked in " +
                  searched + ")");
}

}  // namespace kestrel::tool
