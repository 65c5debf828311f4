// The library's two exported functions.
#include "host_frame/module_exports.h"
#include "sample_player/gui_module.h"
#include "sample_player/module.h"
#include "sample_player/module_description.h"

namespace kestrel {
// Stored lowest byte first on x86, so memory holds 1, P, S, K.
const std::uint32_t kLibraryDspMagic = 0x4B535031;  // "KSP1"
}

// The mixer defines a function of this same name and signature, so the two sets of exports belong
// in separate libraries.
KESTREL_EXPORT std::int32_t getModuleProperties(std::int32_t index, kestrel::ModuleInfo* info) {
  return kestrel::FillModuleProperties(kestrel::sample_player::kModuleDescription, index, info);
}

// Unlike the mixer, the player supplies a GUI class of its own beside its DSP class.
KESTREL_EXPORT void* makeModule(std::int32_t index, std::int32_t type,
                                kestrel::HostCallback host_callback, std::uint32_t host_word) {
  return kestrel::MakeModuleObject<kestrel::sample_player::Module,
                                   kestrel::sample_player::GuiModule>(index, type, host_callback,
                                                                      host_word);
}
