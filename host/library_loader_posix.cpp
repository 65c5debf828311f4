/*
 * Loads a module library through the POSIX dynamic loader and looks up its two entry points. Load
 * closes the handle again if an export is missing; otherwise the ModuleLibrary owns it until its
 * destructor, so the module's code must not be called after the last shared_ptr is gone.
 */
#include <dlfcn.h>

#include "host/allocation_counter.h"
#include "host/host_error.h"
#include "host/module_library.h"

namespace kestrel::host {
namespace {

std::string LastLoaderMessage() {
  // dlerror returns null when no error is pending, and reading a message clears it.
  const char* message = dlerror();
  return message != nullptr ? message : "unknown loader error";
}

}  // namespace

std::string NativeLibraryPath(const std::string& path) { return path; }

std::shared_ptr<ModuleLibrary> ModuleLibrary::Load(const std::string& path) {
  dlerror();
  // A path without a slash would go through the system's library search path.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  // RTLD_NOW makes unresolved symbols fail here instead of at a later call.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    throw HostError("cannot load module library " + path + ": " + LastLoaderMessage());
  }
  void* get_properties = dlsym(handle, "getModuleProperties");
  if (get_properties == nullptr) {
    // Read before dlclose, which may replace the message.
    const std::string message = LastLoaderMessage();
    dlclose(handle);
    throw HostError("module library " + path + " has no export getModuleProperties: " + message);
  }
  void* make_module = dlsym(handle, "makeModule");
  if (make_module == nullptr) {
    const std::string message = LastLoaderMessage();
    dlclose(handle);
    throw HostError("module library " + path + " has no export makeModule: " + message);
  }
  PrepareAllocationCounting(handle);
  return std::shared_ptr<ModuleLibrary>(
      new ModuleLibrary(path, handle, reinterpret_cast<GetModulePropertiesFn>(get_properties),
                        reinterpret_cast<MakeModuleFn>(make_module)));
}

ModuleLibrary::~ModuleLibrary() { dlclose(m_handle); }

}  // namespace kestrel::host
