/*
 * Answers the host's property request for index 0; info->flags is written only if writes_flags is
 * set, and extra_flags is left as it was.
 */
#include "module_exports.h"

namespace kestrel {

std::int32_t FillModuleProperties(const ModuleDescription& description, std::int32_t index,
                                  ModuleInfo* info) {
  if (static_cast<std::uint32_t>(index) != 0) return 0;
  info->name = description.name;
  info->identifier = description.identifier;
  info->about = description.about;
  if (description.writes_flags) info->flags = description.flags;
  info->interface_version = kInterfaceVersion;
  return 1;
}

}  // namespace kestrel
