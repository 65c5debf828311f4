#pragma once
// A loaded module library and its two exported functions.
#include <cstdint>
#include <memory>
#include <string>

#include "host_frame/entry_records.h"
#include "host_frame/host_callback.h"

namespace kestrel::host {

using GetModulePropertiesFn = std::int32_t (*)(std::int32_t index, ModuleInfo* info);
using MakeModuleFn = void* (*)(std::int32_t index, std::int32_t type, HostCallback host_callback,
                               std::uint32_t host_word);

// Where module libraries are found: $KESTREL_MODULE_DIR if set, else the build's modules folder.
std::string DefaultModuleDirectory();

// "<directory>/<name>.so" on Linux, "<directory>/<name>.dll" on Windows.
std::string ModulePath(const std::string& name, const std::string& directory = DefaultModuleDirectory());

// A path as the platform loader takes it: on Windows "/a/b" becomes "Z:\a\b"; elsewhere unchanged.
std::string NativeLibraryPath(const std::string& path);

class ModuleLibrary {
 public:
  // Loads the library; throws HostError naming the path and the loader's message if the file
  // or either export is missing.
  static std::shared_ptr<ModuleLibrary> Load(const std::string& path);

  ~ModuleLibrary();
  ModuleLibrary(const ModuleLibrary&) = delete;
  ModuleLibrary& operator=(const ModuleLibrary&) = delete;

  // The library's getModuleProperties(index, info), called as is.
  std::int32_t GetModuleProperties(std::int32_t index, ModuleInfo* info) const;
  // The library's makeModule(index, type, callback, host_word), called as is.
  void* MakeModule(std::int32_t index, std::int32_t type, HostCallback host_callback,
                   std::uint32_t host_word) const;
  // getModuleProperties(0) on a zeroed record; throws HostError if the library answers 0.
  ModuleInfo Properties() const;

  const std::string& Path() const { return m_path; }

 private:
  ModuleLibrary(std::string path, void* handle, GetModulePropertiesFn get_properties,
                MakeModuleFn make_module);

  std::string m_path;
  void* m_handle;
  GetModulePropertiesFn m_get_properties;
  MakeModuleFn m_make_module;
};

}  // namespace kestrel::host
