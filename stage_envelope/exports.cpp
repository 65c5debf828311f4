// The library's two exported functions.
#include "host_frame/module_exports.h"
#include "stage_envelope/envelope_module.h"
#include "stage_envelope/gui_module.h"
#include "stage_envelope/module_description.h"

namespace kestrel {
const std::uint32_t kLibraryDspMagic = 0x4B455631;  // "KEV1"
}

// Passes the envelope's one description on with the host's index and record, and returns the
// helper's result unchanged.
KESTREL_EXPORT std::int32_t getModuleProperties(std::int32_t index, kestrel::ModuleInfo* info) {
  return kestrel::FillModuleProperties(kestrel::stage_envelope::kModuleDescription, index, info);
}

// One entry point serves both the DSP class and the GUI class; MakeModuleObject gets both types,
// and the caller receives an untyped pointer.
KESTREL_EXPORT void* makeModule(std::int32_t index, std::int32_t type,
                                kestrel::HostCallback host_callback, std::uint32_t host_word) {
  return kestrel::MakeModuleObject<kestrel::stage_envelope::Module,
                                   kestrel::stage_envelope::GuiModule>(index, type, host_callback,
                                                                       host_word);
}
