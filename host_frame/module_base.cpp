/*
 * Carries host requests into a DSP module and the module's calls back out. The static entries open
 * a HostCallScope on m_host_call before making the virtual call, and a call to the host made
 * meanwhile hands the host its own floating-point words if they differ. Dispatch maps opcodes to
 * virtual methods. Open builds the pin array that OnEvent indexes, so MOD_OPEN has to come before
 * the first pin status event.
 */
#include "module_base.h"

#include <cstring>
#include <new>

#include "contract_check.h"

namespace kestrel {

namespace {

constexpr const char* kSource = "..\\host_frame\\ModuleBase";

constexpr const char* kPatchStoreRuleText =
    "(((PinProperties*)ptr)->flags & IO_PATCH_STORE) == 0 || "
    "(((PinProperties*)ptr)->flags & IO_PRIVATE) != 0 || "
    "((PinProperties*)ptr)->direction == DR_OUT || "
    "( ( (PinProperties*)ptr)->flags & IO_UI_COMMUNICATION) != 0";

// Shared by all modules of the library and refilled on each MOD_PROCESS_INFO, so an answer holds
// only until the next request.
ProcessInfo g_process_info;

// An input with IO_PATCH_STORE but neither IO_PRIVATE nor IO_UI_COMMUNICATION fails; the same
// flags on a DR_OUT pin pass.
bool PatchStoreRuleHolds(const PinProperties* props) {
  return (props->flags & IO_PATCH_STORE) == 0 || (props->flags & IO_PRIVATE) != 0 ||
         props->direction == DR_OUT || (props->flags & IO_UI_COMMUNICATION) != 0;
}

}  // namespace

std::int32_t ModuleBase::DispatchEntry(DspEntry* entry, std::int32_t opcode, std::int32_t index,
                                       std::int32_t value, void* ptr, float opt) {
  ModuleBase* object = entry->object;
  HostCallScope scope(object->m_host_call);
  return object->Dispatch(opcode, index, value, ptr, opt);
}

void ModuleBase::EventEntry(ModuleBase* object, HostEvent* event) {
  HostCallScope scope(object->m_host_call);
  object->OnEvent(event);
}

ModuleBase::ModuleBase(HostCallback callback, std::uint32_t host_word) {
  m_pins = nullptr;
  host_callback = callback;
  std::memset(&m_entry, 0, sizeof m_entry);
  m_entry.magic = kLibraryDspMagic;
  m_process = ProcessFunction<&ModuleBase::ProcessNothing>();
  m_entry.process = m_process.code;
  m_entry.event = &EventEntry;
  m_entry.dispatch = &DispatchEntry;
  m_entry.host_word = host_word;
  m_entry.object = this;
  m_entry.version = 1;
  m_sample_rate = 44100.0f;
  m_block_size = 1024;
}

ModuleBase::~ModuleBase() {
  // On MOD_CLOSE the scope in DispatchEntry outlives the object, and it was given m_host_call by
  // reference, so it must be detached before that member goes away.
  if (m_host_call != nullptr) m_host_call->Detach();
  delete[] m_pins;
}

void ModuleBase::OnPinStateChange(Pin*) {}

void ModuleBase::OnEvent(HostEvent* e) {
  // Events must arrive exactly at their time: the clock is asked from the host, and a mismatch
  // aborts.
  KESTREL_CHECK(e->time_stamp == SampleClock(), "e->time_stamp == SampleClock()", kSource);
  switch (e->kind) {
    case EV_PIN_STATUS:
      GetPin(static_cast<std::int32_t>(e->ptr_value))->ApplyStatus(e->int_value);
      break;
    case EV_WORD:
      // The low 16 bits are taken as signed, so 0xFFFF arrives as -1.
      OnWordEvent(e->time_stamp, e->int_value, static_cast<std::int16_t>(e->int_value2 & 0xFFFF));
      break;
    default:
      // EV_RESET is the module's to handle. EV_CALL would jump to an address
      // that the event carries: the frame never does that.
      break;
  }
}

std::int32_t ModuleBase::Dispatch(std::int32_t opcode, std::int32_t index, std::int32_t value,
                                  void* ptr, float opt) {
  switch (opcode) {
    case MOD_OPEN:
      Open();
      return 0;
    case MOD_CLOSE:
      Close();
      delete this;
      return 1;
    case MOD_SET_SAMPLE_RATE:
      SetSampleRate(opt);
      return 0;
    case MOD_SET_BLOCK_SIZE:
      SetBlockSize(value);
      return 0;
    case MOD_DESCRIBE_PIN: {
      const bool described = DescribePin(index, static_cast<PinProperties*>(ptr));
      // Checked even when DescribePin answered false, on whatever the record then holds.
      KESTREL_CHECK(PatchStoreRuleHolds(static_cast<PinProperties*>(ptr)), kPatchStoreRuleText, kSource);
      return described ? 1 : 0;
    }
    case MOD_INVALID_7:
    case MOD_INVALID_10:
      KESTREL_CHECK(false, "false", kSource);
      return 0;
    case MOD_NOTIFY:
      OnNotify();
      if (index > 0) OnNotifyIndex(index);
      return 0;
    case MOD_MESSAGE:
      OnMessage(value, index, ptr);
      return 0;
    case MOD_PROCESS_INFO:
      g_process_info.record_version = 1;
      g_process_info.process_size = sizeof m_process;
      g_process_info.process = &m_process;
      g_process_info.reserved = 0;
      return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(&g_process_info));
    default:
      return 0;
  }
}

// j walks the descriptions while i counts only the DSP pins among them. With descriptions DSP,
// non-DSP, DSP and a host count of 4, pins 0 and 1 come from descriptions 0 and 2; if the last one
// is IO_REPEATING, pins 2 and 3 take its datatype but no variable.
void ModuleBase::Open() {
  const std::int32_t count = static_cast<std::int32_t>(CallHost(HOST_PIN_COUNT));
  if (count > 0) m_pins = new Pin[count];
  PinProperties props;
  std::int32_t i = 0;
  std::int32_t j = 0;
  while (FetchPinProperties(j, &props) && i < count) {
    if (IsDspPin(props)) {
      m_pins[i].Init(this, i, props.datatype, props.variable);
      ++i;
    }
    ++j;
  }
  // The fetch that ended the loop overwrote props, so the last description is read again.
  FetchPinProperties(j - 1, &props);
  if (IsDspPin(props) && (props.flags & IO_REPEATING) != 0) {
    for (; i < count; ++i) m_pins[i].Init(this, i, props.datatype, nullptr);
  }
}

void ModuleBase::Close() {}
void ModuleBase::Reserved6() {}
void ModuleBase::SetSampleRate(float rate) { m_sample_rate = rate; }
void ModuleBase::SetBlockSize(std::int32_t size) { m_block_size = size; }
float ModuleBase::SampleRate() { return m_sample_rate; }
std::int32_t ModuleBase::BlockSize() { return m_block_size; }
bool ModuleBase::DescribePin(std::int32_t, PinProperties*) { return false; }
bool ModuleBase::Reserved12() { return false; }
bool ModuleBase::Reserved13() { return false; }
void ModuleBase::OnNotify() {}
void ModuleBase::OnNotifyIndex(std::int32_t) {}
void ModuleBase::OnWordEvent(std::uint32_t, std::int32_t, std::int16_t) {}
void ModuleBase::OnMessage(std::int32_t, std::int32_t, void*) {}

std::intptr_t ModuleBase::CallHostHandingBack(std::int32_t opcode, std::int32_t index,
                                              std::int32_t value, void* ptr, float opt) {
  if (host_callback == nullptr) return 0;
  // m_host_call stays null while the host runs, so a process call it makes from inside opens its
  // own scope instead of passing for a call by module code.
  HostCallScope* const scope = m_host_call;
  m_host_call = nullptr;
  scope->HandBack();
  const std::intptr_t answer = host_callback(&m_entry, opcode, index, value, ptr, opt);
  scope->Resume();
  m_host_call = scope;
  return answer;
}

std::uint32_t ModuleBase::SampleClock() {
  return static_cast<std::uint32_t>(CallHost(HOST_SAMPLE_CLOCK));
}

void ModuleBase::SetProcessFunction(const ProcessRef& ref) {
  // An unchanged function costs no host call; otherwise the host is told only after both copies
  // hold the new one.
  if (ref == m_process) return;
  m_process = ref;
  m_entry.process = ref.code;
  CallHost(HOST_PROCESS_CHANGED);
}

Pin* ModuleBase::GetPin(std::int32_t index) {
  KESTREL_CHECK(m_pins != 0, "m_pins != 0", kSource);
  return &m_pins[index];
}

bool ModuleBase::FetchPinProperties(std::int32_t index, PinProperties* props) {
  // Fields that DescribePin leaves unset then read as zero.
  std::memset(props, 0, sizeof *props);
  return DescribePin(index, props);
}

void ModuleBase::ProcessNothing(std::int32_t, std::int32_t) {}

}  // namespace kestrel
