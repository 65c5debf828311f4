#pragma once
// What a library's two exported functions do, shared by every module library.
// A library's exports file defines getModuleProperties and makeModule with
// KESTREL_EXPORT and forwards to these.
#include <cstdint>
#include <new>

#include "entry_records.h"
#include "host_callback.h"

#if defined(_WIN32)
#define KESTREL_EXPORT extern "C" __declspec(dllexport)
#else
#define KESTREL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace kestrel {

enum ObjectType : std::int32_t {
  kDspObject = 1,
  kGuiObject = 2,
};

struct ModuleDescription {
  const char* name;
  const char* identifier;
  const char* about;
  bool writes_flags;
  std::uint32_t flags;
};

// Index 0 fills the module's words of info and answers 1; any other index answers 0.
std::int32_t FillModuleProperties(const ModuleDescription& description, std::int32_t index,
                                  ModuleInfo* info);

// Index 0 creates a DSP object (type 1) or a GUI object (type 2) and returns the
// address of its entry record; anything else, or a failed allocation, returns null.
template <class DspModule, class GuiModule>
void* MakeModuleObject(std::int32_t index, std::int32_t type, HostCallback host_callback,
                       std::uint32_t host_word) {
  if (static_cast<std::uint32_t>(index) != 0) return nullptr;
  if (type == kDspObject) {
    auto* module = new (std::nothrow) DspModule(host_callback, host_word);
    return module != nullptr ? static_cast<void*>(module->Entry()) : nullptr;
  }
  if (type == kGuiObject) {
    auto* module = new (std::nothrow) GuiModule(host_callback, host_word);
    return module != nullptr ? static_cast<void*>(module->Entry()) : nullptr;
  }
  return nullptr;
}

}  // namespace kestrel
