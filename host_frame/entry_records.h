#pragma once
// The host-facing records: what getModuleProperties fills, and the entry
// records inside DSP and GUI objects whose addresses makeModule returns.
#include <cstddef>
#include <cstdint>

#include "host_event.h"

namespace kestrel {

class ModuleBase;
class GuiModuleBase;

inline constexpr std::int32_t kInterfaceVersion = 2230;
inline constexpr std::uint32_t kGuiEntryMagic = 0x5345504D;

struct ModuleInfo {
  const char* name;
  const char* identifier;
  const char* about;
  std::uint32_t flags;
  std::uint32_t extra_flags;
  std::int32_t interface_version;
};

static_assert(sizeof(ModuleInfo) == 24);
static_assert(offsetof(ModuleInfo, name) == 0);
static_assert(offsetof(ModuleInfo, identifier) == 4);
static_assert(offsetof(ModuleInfo, about) == 8);
static_assert(offsetof(ModuleInfo, flags) == 12);
static_assert(offsetof(ModuleInfo, extra_flags) == 16);
static_assert(offsetof(ModuleInfo, interface_version) == 20);

struct DspEntry;
struct GuiEntry;

// Called by the host for every request to a DSP object.
using DispatchEntryFn = std::int32_t (*)(DspEntry* entry, std::int32_t opcode, std::int32_t index,
                                         std::int32_t value, void* ptr, float opt);
// Called by the host once or more per block: render sample_frames samples from buffer_offset.
using ProcessEntryFn = void (*)(ModuleBase* object, std::int32_t buffer_offset,
                                std::int32_t sample_frames);
// Called by the host to deliver an event at its time stamp, between process calls.
using EventEntryFn = void (*)(ModuleBase* object, HostEvent* event);
// Called by the host for every request to a GUI object.
using GuiDispatchEntryFn = std::int32_t (*)(GuiEntry* entry, std::int32_t opcode,
                                            std::int32_t index, std::int32_t value, void* ptr,
                                            float opt);

struct DspEntry {
  std::uint32_t magic;
  std::int32_t version;
  std::uint32_t host_word;
  ModuleBase* object;
  std::uint32_t spare;
  DispatchEntryFn dispatch;
  ProcessEntryFn process;
  EventEntryFn event;
  std::uint32_t reserved[4];
};

static_assert(sizeof(DspEntry) == 48);
static_assert(offsetof(DspEntry, magic) == 0);
static_assert(offsetof(DspEntry, version) == 4);
static_assert(offsetof(DspEntry, host_word) == 8);
static_assert(offsetof(DspEntry, object) == 12);
static_assert(offsetof(DspEntry, spare) == 16);
static_assert(offsetof(DspEntry, dispatch) == 20);
static_assert(offsetof(DspEntry, process) == 24);
static_assert(offsetof(DspEntry, event) == 28);
static_assert(offsetof(DspEntry, reserved) == 32);

struct GuiEntry {
  std::uint32_t magic;
  std::int32_t version;
  GuiDispatchEntryFn dispatch;
  std::uint32_t host_word;
  GuiModuleBase* object;
  std::uint32_t reserved[5];
};

static_assert(sizeof(GuiEntry) == 40);
static_assert(offsetof(GuiEntry, magic) == 0);
static_assert(offsetof(GuiEntry, version) == 4);
static_assert(offsetof(GuiEntry, dispatch) == 8);
static_assert(offsetof(GuiEntry, host_word) == 12);
static_assert(offsetof(GuiEntry, object) == 16);
static_assert(offsetof(GuiEntry, reserved) == 20);

// A process function as the host sees it: the code address, then two zero words.
struct ProcessRef {
  ProcessEntryFn code;
  std::uint32_t zero[2];

  friend bool operator==(const ProcessRef& a, const ProcessRef& b) {
    return a.code == b.code && a.zero[0] == b.zero[0] && a.zero[1] == b.zero[1];
  }
  friend bool operator!=(const ProcessRef& a, const ProcessRef& b) { return !(a == b); }
};

static_assert(sizeof(ProcessRef) == 12);
static_assert(offsetof(ProcessRef, code) == 0);
static_assert(offsetof(ProcessRef, zero) == 4);

// Answer to MOD_PROCESS_INFO: {1, sizeof m_process, &m_process, 0}.
struct ProcessInfo {
  std::int32_t record_version;
  std::int32_t process_size;
  ProcessRef* process;
  std::int32_t reserved;
};

static_assert(sizeof(ProcessInfo) == 16);
static_assert(offsetof(ProcessInfo, record_version) == 0);
static_assert(offsetof(ProcessInfo, process_size) == 4);
static_assert(offsetof(ProcessInfo, process) == 8);
static_assert(offsetof(ProcessInfo, reserved) == 12);

}  // namespace kestrel
