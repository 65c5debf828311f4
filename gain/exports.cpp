// The library's two exported functions.
#include "gain/gain_module.h"
#include "host_frame/gui_module_base.h"
#include "host_frame/module_exports.h"

namespace kestrel {
// A const at namespace scope is private to its file unless an earlier declaration makes it extern.
const std::uint32_t kLibraryDspMagic = 0x4B474E31;  // "KGN1"
}

namespace {

// The adjacent literals join into one text whose line breaks are the \n characters, so a new line
// needs its own.
const kestrel::ModuleDescription kDescription = {
    "Kestrel_Gain",
    "Gain_Stage_Kestrel2026",
    "Gain stage\n"
    "Audio Out = Audio In x Gain, sample by sample. A Gain of 10 passes the audio unchanged,\n"
    "so an envelope's output (10 = full scale) connected to Gain shapes the loudness.\n"
    "Part of the Kestrel modules. Free to use in any patch.",
    false,
    0,
};

}  // namespace

// The index is passed on unchecked, and the helper's result is returned as it is.
KESTREL_EXPORT std::int32_t getModuleProperties(std::int32_t index, kestrel::ModuleInfo* info) {
  return kestrel::FillModuleProperties(kDescription, index, info);
}

// Both module classes are fixed here at compile time; the index and type are left to the helper.
KESTREL_EXPORT void* makeModule(std::int32_t index, std::int32_t type,
                                kestrel::HostCallback host_callback, std::uint32_t host_word) {
  return kestrel::MakeModuleObject<kestrel::gain::Module, kestrel::GuiModuleBase>(index, type, host_callback,
                                                                                  host_word);
}
