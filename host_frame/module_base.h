#pragma once
// ModuleBase: the base of every DSP module object. It holds the entry record
// the host calls through, turns dispatcher opcodes into virtual calls, calls
// the host back, and holds the current process function.
#include <cstdint>

#include "entry_records.h"
#include "host_callback.h"
#include "opcodes.h"
#include "pin.h"
#include "pin_properties.h"
#include "rounding_setup.h"

namespace kestrel {

// Each library defines the magic its DSP entry records carry.
extern const std::uint32_t kLibraryDspMagic;

namespace process_detail {
template <auto MemberFunction>
struct Thunk;
}  // namespace process_detail

struct IndexValuePair {
  std::int32_t index;
  std::int32_t value;
};

class ModuleBase {
 public:
  ModuleBase(HostCallback host_callback, std::uint32_t host_word);

  // Slot order matters to nobody outside, but it follows the host's table.
  virtual ~ModuleBase();
  virtual void OnPinStateChange(Pin* pin);
  virtual void OnEvent(HostEvent* event);
  virtual std::int32_t Dispatch(std::int32_t opcode, std::int32_t index, std::int32_t value,
                                void* ptr, float opt);
  virtual void Open();
  virtual void Close();
  virtual void Reserved6();
  virtual void SetSampleRate(float rate);
  virtual void SetBlockSize(std::int32_t size);
  virtual float SampleRate();
  virtual std::int32_t BlockSize();
  virtual bool DescribePin(std::int32_t index, PinProperties* props);
  virtual bool Reserved12();
  virtual bool Reserved13();
  virtual void OnNotify();
  virtual void OnNotifyIndex(std::int32_t index);
  virtual void OnWordEvent(std::uint32_t time_stamp, std::int32_t value, std::int16_t tag);
  virtual void OnMessage(std::int32_t value, std::int32_t index, void* ptr);

  // Inline where the host's floating-point words are the module's (the usual
  // case): the call then goes straight to the host.
  std::intptr_t CallHost(std::int32_t opcode, std::int32_t index = 0, std::int32_t value = 0,
                         void* ptr = nullptr, float opt = 0.0f) {
    if (m_host_call != nullptr && m_host_call->WordsDiffer()) {
      return CallHostHandingBack(opcode, index, value, ptr, opt);
    }
    if (host_callback == nullptr) return 0;
    return host_callback(&m_entry, opcode, index, value, ptr, opt);
  }
  std::uint32_t SampleClock();
  void SetProcessFunction(const ProcessRef& ref);

  Pin* GetPin(std::int32_t index);
  bool FetchPinProperties(std::int32_t index, PinProperties* props);

  DspEntry* Entry() { return &m_entry; }
  const ProcessRef& CurrentProcess() const { return m_process; }

  void ProcessNothing(std::int32_t buffer_offset, std::int32_t sample_frames);

 protected:
  HostCallback host_callback;
  DspEntry m_entry;
  float m_sample_rate;
  std::int32_t m_block_size;
  Pin* m_pins;
  ProcessRef m_process;

 private:
  ModuleBase(const ModuleBase&) = delete;
  ModuleBase& operator=(const ModuleBase&) = delete;

  // The host's entries into the object; each runs under a HostCallScope.
  template <auto MemberFunction>
  friend struct process_detail::Thunk;
  static std::int32_t DispatchEntry(DspEntry* entry, std::int32_t opcode, std::int32_t index,
                                    std::int32_t value, void* ptr, float opt);
  static void EventEntry(ModuleBase* object, HostEvent* event);

  // A call back into the host with the host's own floating-point words.
  std::intptr_t CallHostHandingBack(std::int32_t opcode, std::int32_t index, std::int32_t value,
                                    void* ptr, float opt);

  HostCallScope* m_host_call = nullptr;
};

namespace process_detail {
template <class M, void (M::*MemberFunction)(std::int32_t, std::int32_t)>
struct Thunk<MemberFunction> {
  static void Call(ModuleBase* object, std::int32_t buffer_offset, std::int32_t sample_frames) {
    M* const module = static_cast<M*>(object);
    // Called by module code (a gate splitter running its inner function):
    // the words are the module's already.
    if (object->m_host_call != nullptr) return (module->*MemberFunction)(buffer_offset, sample_frames);
    HostCallScope scope(object->m_host_call);
    (module->*MemberFunction)(buffer_offset, sample_frames);
  }
};
}  // namespace process_detail

inline void Pin::SendStatus(std::uint32_t sample_clock, std::int32_t status) {
  m_module->CallHost(HOST_SET_PIN_STATUS, m_index, status,
                     reinterpret_cast<void*>(static_cast<std::uintptr_t>(sample_clock)));
}

// The reference the host calls for a module's member process function.
template <auto MemberFunction>
constexpr ProcessRef ProcessFunction() {
  return ProcessRef{&process_detail::Thunk<MemberFunction>::Call, {0, 0}};
}

}  // namespace kestrel
