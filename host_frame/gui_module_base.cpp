/*
 * Routes host requests to a GUI object and the object's requests back. The host calls the function
 * stored in the entry record, which finds the object through that record and enters Dispatch,
 * where the opcode selects a virtual hook. The hooks here do nothing, so a derived class overrides
 * just those it needs. CallHost goes the other way and passes the entry record's address to say
 * which object is calling.
 */
#include "gui_module_base.h"

#include <cstring>

#include "contract_check.h"

namespace kestrel {

namespace {

constexpr const char* kSource = "..\\host_frame\\GuiModuleBase";

// One slot for all GUI objects of the library: each GetGuiPin call overwrites the reference handed
// out before.
GuiPinRef g_gui_pin_ref;

std::int32_t GuiDispatchEntry(GuiEntry* entry, std::int32_t opcode, std::int32_t index,
                              std::int32_t value, void* ptr, float opt) {
  return entry->object->Dispatch(opcode, index, value, ptr, opt);
}

}  // namespace

void GuiPinRef::SetValueInt(std::int32_t value) {
  owner->CallHost(GUIHOST_SET_PIN_INT, index, value, nullptr, 0.0f);
}

GuiModuleBase::GuiModuleBase(HostCallback callback, std::uint32_t host_word) {
  host_callback = callback;
  // Zeroes the reserved words too, so it has to precede the assignments.
  std::memset(&m_entry, 0, sizeof m_entry);
  m_entry.magic = kGuiEntryMagic;
  m_entry.dispatch = &GuiDispatchEntry;
  m_entry.object = this;
  m_entry.host_word = host_word;
  m_entry.version = 1;
}

GuiModuleBase::~GuiModuleBase() = default;

std::int32_t GuiModuleBase::Dispatch(std::int32_t opcode, std::int32_t index, std::int32_t value,
                                     void* ptr, float opt) {
  const IndexValuePair pair{index, value};
  switch (opcode) {
    case GUI_OPEN:
      OnGuiOpen(index == 1);
      return 0;
    case GUI_CLOSE:
      OnGuiClose();
      // The entry record lies inside the object and dies with it, so nothing after this may touch
      // a member.
      delete this;
      return 1;
    case GUI_HOOK2:
      GuiHook2(index, ptr);
      return 0;
    case GUI_HOOK3:
      GuiHook3(ptr, opt, pair);
      return 0;
    case GUI_HOOK4:
      GuiHook4(ptr, opt, pair);
      return 0;
    case GUI_HOOK5:
      GuiHook5(ptr, opt, pair);
      return 0;
    case GUI_DSP_MESSAGE:
      OnDspMessage(value, index, ptr);
      return 0;
    case GUI_PIN_NOTICE: {
      // Lives on the stack for this one notice; a handler must not keep its address.
      GuiPinRef ref{index, this};
      OnGuiPinNotice(&ref);
      return 0;
    }
    case GUI_HOOK8:
      GuiHook8(ptr);
      return 0;
    case GUI_HOOK9:
      GuiHook9(ptr);
      return 0;
    case GUI_HOOK10: {
      // Only the low 8 bits of the answer count.
      const std::int32_t answer = GuiHook10();
      // An answer of 0x100 gives 0, since its low byte is zero; 0x101 gives 1.
      return static_cast<std::uint8_t>(answer) != 0 ? 1 : 0;
    }
    case GUI_HOOK11:
      GuiHook11(index);
      return 0;
    case GUI_HOOK12:
      GuiHook12(index);
      return 0;
    default:
      return 0;
  }
}

void GuiModuleBase::OnGuiOpen(bool) {}
void GuiModuleBase::OnGuiClose() {}
void GuiModuleBase::GuiHook2(std::int32_t, void*) {}
void GuiModuleBase::GuiHook3(void*, float, IndexValuePair) {}
void GuiModuleBase::GuiHook4(void*, float, IndexValuePair) {}
void GuiModuleBase::GuiHook5(void*, float, IndexValuePair) {}
void GuiModuleBase::GuiHook8(void*) {}
void GuiModuleBase::GuiHook9(void*) {}
std::int32_t GuiModuleBase::GuiHook10() { return 0; }
void GuiModuleBase::GuiHook11(std::int32_t) {}
void GuiModuleBase::GuiHook12(std::int32_t) {}
void GuiModuleBase::OnDspMessage(std::int32_t, std::int32_t, void*) {}
void GuiModuleBase::OnGuiPinNotice(GuiPinRef*) {}

std::intptr_t GuiModuleBase::CallHost(std::int32_t opcode, std::int32_t index, std::int32_t value,
                                      void* ptr, float opt) {
  // A null callback aborts here, whereas ModuleBase answers 0 for one.
  KESTREL_CHECK(host_callback, "host_callback", kSource);
  return host_callback(&m_entry, opcode, index, value, ptr, opt);
}

GuiPinRef* GuiModuleBase::GetGuiPin(std::int32_t index) {
  g_gui_pin_ref.index = index;
  g_gui_pin_ref.owner = this;
  return &g_gui_pin_ref;
}

}  // namespace kestrel
