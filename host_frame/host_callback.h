#pragma once
// The function through which a module object calls its host. The first
// argument is the address of the calling object's entry record (DspEntry or
// GuiEntry); the host tells the two sides apart by that address.
#include <cstdint>

namespace kestrel {

using HostCallback = std::intptr_t (*)(void* entry, std::int32_t opcode, std::int32_t index,
                                       std::int32_t value, void* ptr, float opt);

static_assert(sizeof(void*) == 4, "the host interface is 32-bit: build with -m32 or for i686");

}  // namespace kestrel
