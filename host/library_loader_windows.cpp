/*
 * Loads a module library through the Windows loader and looks up its two entry points. Load frees
 * the handle again if an export is missing; otherwise the ModuleLibrary owns it until its
 * destructor, so the module's code must not be called after that.
 */
#include <windows.h>

#include "host/allocation_counter.h"
#include "host/host_error.h"
#include "host/module_library.h"

namespace kestrel::host {
namespace {

std::string LastLoaderMessage() {
  // Taken first, because the calls below can change the thread's last error.
  const DWORD code = GetLastError();
  char* text = nullptr;
  // With ALLOCATE_BUFFER the function stores a pointer to its own buffer in text, hence the cast
  // and the LocalFree below.
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 && text != nullptr ? std::string(text, length) : std::string();
  if (text != nullptr) LocalFree(text);
  // System messages end in a line break, which would split the one-line error.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  return "error " + std::to_string(code) + (message.empty() ? "" : " (" + message + ")");
}

}  // namespace

// "/tmp/a.dll" becomes "Z:\tmp\a.dll"; a relative path only has its slashes turned.
std::string NativeLibraryPath(const std::string& path) {
  std::string native = path;
  if (!native.empty() && native[0] == '/') native = "Z:" + native;
  for (char& c : native) {
    if (c == '/') c = '\\';
  }
  return native;
}

std::shared_ptr<ModuleLibrary> ModuleLibrary::Load(const std::string& path) {
  HMODULE handle = LoadLibraryA(NativeLibraryPath(path).c_str());
  if (handle == nullptr) {
    throw HostError("cannot load module library " + path + ": " + LastLoaderMessage());
  }
  FARPROC get_properties = GetProcAddress(handle, "getModuleProperties");
  if (get_properties == nullptr) {
    // Read before FreeLibrary, which may change the last error.
    const std::string message = LastLoaderMessage();
    FreeLibrary(handle);
    throw HostError("module library " + path + " has no export getModuleProperties: " + message);
  }
  FARPROC make_module = GetProcAddress(handle, "makeModule");
  if (make_module == nullptr) {
    const std::string message = LastLoaderMessage();
    FreeLibrary(handle);
    throw HostError("module library " + path + " has no export makeModule: " + message);
  }
  PrepareAllocationCounting(handle);
  return std::shared_ptr<ModuleLibrary>(
      new ModuleLibrary(path, handle, reinterpret_cast<GetModulePropertiesFn>(reinterpret_cast<void*>(get_properties)),
                        reinterpret_cast<MakeModuleFn>(reinterpret_cast<void*>(make_module))));
}

ModuleLibrary::~ModuleLibrary() { FreeLibrary(static_cast<HMODULE>(m_handle)); }

}  // namespace kestrel::host
