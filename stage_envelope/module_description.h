#pragma once
// What getModuleProperties reports for the envelope library.
#include "host_frame/module_exports.h"

namespace kestrel::stage_envelope {

extern const ModuleDescription kModuleDescription;

}  // namespace kestrel::stage_envelope
