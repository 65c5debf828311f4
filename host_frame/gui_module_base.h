#pragma once
// GuiModuleBase: the base of every GUI object. It has no pins and no audio;
// it reaches the module's GUI-side pins through its host by list index.
#include <cstdint>

#include "entry_records.h"
#include "host_callback.h"
#include "module_base.h"
#include "opcodes.h"

namespace kestrel {

class GuiModuleBase;

struct GuiPinRef {
  std::int32_t index;
  GuiModuleBase* owner;

  void SetValueInt(std::int32_t value);
};

class GuiModuleBase {
 public:
  GuiModuleBase(HostCallback host_callback, std::uint32_t host_word);

  virtual ~GuiModuleBase();
  virtual std::int32_t Dispatch(std::int32_t opcode, std::int32_t index, std::int32_t value,
                                void* ptr, float opt);
  virtual void OnGuiOpen(bool flag);
  virtual void OnGuiClose();
  virtual void GuiHook2(std::int32_t index, void* ptr);
  virtual void GuiHook3(void* ptr, float opt, IndexValuePair pair);
  virtual void GuiHook4(void* ptr, float opt, IndexValuePair pair);
  virtual void GuiHook5(void* ptr, float opt, IndexValuePair pair);
  virtual void GuiHook8(void* ptr);
  virtual void GuiHook9(void* ptr);
  virtual std::int32_t GuiHook10();  // only the low 8 bits count
  virtual void GuiHook11(std::int32_t index);
  virtual void GuiHook12(std::int32_t index);
  virtual void OnDspMessage(std::int32_t value, std::int32_t index, void* ptr);
  virtual void OnGuiPinNotice(GuiPinRef* ref);

  std::intptr_t CallHost(std::int32_t opcode, std::int32_t index = 0, std::int32_t value = 0,
                         void* ptr = nullptr, float opt = 0.0f);
  GuiPinRef* GetGuiPin(std::int32_t index);

  GuiEntry* Entry() { return &m_entry; }

 protected:
  HostCallback host_callback;
  GuiEntry m_entry;

 private:
  GuiModuleBase(const GuiModuleBase&) = delete;
  GuiModuleBase& operator=(const GuiModuleBase&) = delete;
};

}  // namespace kestrel
