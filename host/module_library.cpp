/*
 * Builds the path of a module library and passes calls straight to the two function pointers the
 * object was constructed with, adding a check of the answer just where a record is returned by
 * value.
 */
#include "host/module_library.h"

#include <cstdlib>
#include <utility>

#include "host/host_error.h"

namespace kestrel::host {

std::string DefaultModuleDirectory() {
  const char* from_environment = std::getenv("KESTREL_MODULE_DIR");
  // An empty variable counts as unset. The text is copied into the returned string, so the result
  // doesn't depend on the environment's storage afterwards.
  if (from_environment != nullptr && from_environment[0] != '\0') return from_environment;
  return KESTREL_MODULE_DIR;
}

std::string ModulePath(const std::string& name, const std::string& directory) {
#if defined(_WIN32)
  const char* suffix = ".dll";
#else
  const char* suffix = ".so";
#endif
  // Nothing is normalized: name "gain" in "/m/" gives "/m//gain.so".
  return directory + "/" + name + suffix;
}

ModuleLibrary::ModuleLibrary(std::string path, void* handle, GetModulePropertiesFn get_properties,
                             MakeModuleFn make_module)
    : m_path(std::move(path)),
      m_handle(handle),
      m_get_properties(get_properties),
      m_make_module(make_module) {}

std::int32_t ModuleLibrary::GetModuleProperties(std::int32_t index, ModuleInfo* info) const {
  return m_get_properties(index, info);
}

void* ModuleLibrary::MakeModule(std::int32_t index, std::int32_t type, HostCallback host_callback,
                                std::uint32_t host_word) const {
  return m_make_module(index, type, host_callback, host_word);
}

ModuleInfo ModuleLibrary::Properties() const {
  ModuleInfo info{};
  if (m_get_properties(0, &info) == 0) {
    throw HostError(m_path + ": getModuleProperties(0) answered 0");
  }
  return info;
}

}  // namespace kestrel::host
