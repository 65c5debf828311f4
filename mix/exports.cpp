// The library's two exported functions.
#include "host_frame/gui_module_base.h"
#include "host_frame/module_exports.h"
#include "mix/mix_module.h"

namespace kestrel {
// The first letter is the highest byte, so in little-endian memory the bytes lie as 1, X, M, K.
const std::uint32_t kLibraryDspMagic = 0x4B4D5831;  // "KMX1"
}

namespace {

// The four adjacent text literals join into one initializer; a comma between them would shift
// every later field.
const kestrel::ModuleDescription kDescription = {
    "Kestrel_Mix4",
    "Mix4_Kestrel2026",
    "Four-channel mixer\n"
    "Mix Out = Input 1 x Level 1 + ... + Input 4 x Level 4, sample by sample.\n"
    "A Level of 10 adds its input unchanged; 0 leaves the channel out.\n"
    "Part of the Kestrel modules. Free to use in any patch.",
    false,
    0,
};

}  // namespace

KESTREL_EXPORT std::int32_t getModuleProperties(std::int32_t index, kestrel::ModuleInfo* info) {
  return kestrel::FillModuleProperties(kDescription, index, info);
}

// The mixer brings its own DSP class and takes the frame's GuiModuleBase unchanged as its GUI
// class.
KESTREL_EXPORT void* makeModule(std::int32_t index, std::int32_t type,
                                kestrel::HostCallback host_callback, std::uint32_t host_word) {
  return kestrel::MakeModuleObject<kestrel::mix::Module, kestrel::GuiModuleBase>(index, type, host_callback,
                                                                                 host_word);
}
