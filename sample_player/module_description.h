#pragma once
// What getModuleProperties tells the host about the sample player.
#include "host_frame/module_exports.h"

namespace kestrel::sample_player {

extern const ModuleDescription kModuleDescription;

}  // namespace kestrel::sample_player
