/*
 * Binds a pin to a module's member or to the pin's own storage, then passes status changes to the
 * module and reads samples through that binding. Init has to run first, because the other calls
 * use the module pointer it stores.
 */
#include "pin.h"

#include <cstring>

#include "contract_check.h"
#include "module_base.h"

namespace kestrel {

namespace {
constexpr const char* kSource = "..\\host_frame\\Pin";
}

void Pin::Init(ModuleBase* module, std::int32_t index, std::int32_t datatype, void* variable) {
  m_module = module;
  m_index = index;
  m_datatype = datatype;
  m_variable = variable;
  m_status = STATUS_STATIC;
  if (variable != nullptr) {
    m_storage.word_value = 0;
    return;
  }
  switch (datatype) {
    case DT_LIST:
      m_storage.list_value = 0;
      break;
    case DT_BYTE:
      m_storage.byte_value = 0;
      break;
    case DT_FSAMPLE:
      m_storage.buffer =
          reinterpret_cast<float*>(module->CallHost(HOST_PIN_BUFFER, index));
      break;
    case DT_WORD:
    case DT_INTEGER:
      m_storage.word_value = 0;
      break;
    default:
      // An unlisted datatype without a variable leaves m_variable as it was, null on a new pin.
      return;
  }
  m_variable = &m_storage;
}

void Pin::ApplyStatus(std::int32_t status) {
  m_status = status;
  m_module->OnPinStateChange(this);
  // A one-time change is over once the module has handled it; other statuses stay until the next
  // call.
  if (status == STATUS_ONE_CHANGE) m_status = STATUS_STATIC;
}

const float* Pin::CurrentSampleAddress() {
  KESTREL_CHECK(m_datatype == DT_FSAMPLE, "m_datatype == DT_FSAMPLE", kSource);
  const std::uint32_t start =
      static_cast<std::uint32_t>(m_module->CallHost(HOST_BUFFER_START_CLOCK, m_index));
  const std::uint32_t now = m_module->SampleClock();
  const float* buffer = *static_cast<float* const*>(m_variable);
  // Unsigned subtraction stays right when the clock wraps: start 0xFFFFFFF0 and now 5 give element
  // 21.
  return buffer + (now - start);
}

float Pin::CurrentSample() { return *CurrentSampleAddress(); }

std::int32_t Pin::CurrentSampleBits() {
  std::int32_t bits;
  std::memcpy(&bits, CurrentSampleAddress(), sizeof bits);
  return bits;
}

}  // namespace kestrel
