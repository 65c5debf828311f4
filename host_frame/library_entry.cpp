#include "library_entry.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace kestrel {

namespace {
void* g_instance_handle = nullptr;
}

int LibraryEntry(void* instance_handle, unsigned long, void*) {
  g_instance_handle = instance_handle;
  return 1;
}

void* LibraryInstanceHandle() { return g_instance_handle; }

}  // namespace kestrel

#if defined(_WIN32)

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  return kestrel::LibraryEntry(instance, reason, reserved);
}

#else

namespace {

// The Linux loader has no entry routine with a handle: run one at load and
// unload, and take the handle from the address of this very function.
void* OwnHandle() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&OwnHandle), &info) == 0) return nullptr;
  return info.dli_fbase;
}

constexpr unsigned long kProcessDetach = 0;
constexpr unsigned long kProcessAttach = 1;

__attribute__((constructor)) void OnLibraryLoad() {
  kestrel::LibraryEntry(OwnHandle(), kProcessAttach, nullptr);
}

__attribute__((destructor)) void OnLibraryUnload() {
  kestrel::LibraryEntry(OwnHandle(), kProcessDetach, nullptr);
}

}  // namespace

#endif
