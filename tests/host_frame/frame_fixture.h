#pragma once
// Shared set-up of the frame tests: the probe module loaded through the
// reference host, instances in a chosen pin layout, and a bare object with a
// callback of the test's own for the few checks the host cannot show (what the
// module does before it is told anything, and what it does while it closes).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/instance.h"
#include "host/module_library.h"
#include "test_module/probe_protocol.h"

namespace kestrel::test {

std::shared_ptr<host::ModuleLibrary> ProbeLibrary();

host::InstanceOptions ProbeOptions(probe::Layout layout);

// Records of one side and opcode from an instance's log.
std::vector<host::CallbackRecord> Calls(const host::Instance& instance, std::int32_t opcode,
                                        host::CallerSide side = host::CallerSide::kDsp);

// The line "Assertion failed: <text>, file <source>, line <n>" for the check in
// host_frame/<file> whose line holds marker.
std::string ExpectedCheckLine(const std::string& file, const std::string& marker,
                              const std::string& text, const std::string& source);

// A module object made with makeModule and a callback that only writes down
// what it is called with and answers the pin count and the clock.
class BareObject {
 public:
  struct Call {
    std::int32_t opcode;
    std::int32_t index;
    std::int32_t value;
    float opt;
    ProcessEntryFn entry_process;  // DspEntry.process at the time of the call
  };

  BareObject(std::int32_t type, std::uint32_t host_word, std::int32_t pin_count = 0);
  ~BareObject();

  DspEntry* Dsp() const { return static_cast<DspEntry*>(m_entry); }
  GuiEntry* Gui() const { return static_cast<GuiEntry*>(m_entry); }
  std::int32_t Dispatch(std::int32_t opcode, std::int32_t index = 0, std::int32_t value = 0,
                        void* ptr = nullptr, float opt = 0.0f);
  void Deliver(HostEvent event);
  // Answers that the object is gone, so the destructor closes nothing.
  void Forget() { m_entry = nullptr; }
  std::uint32_t clock = 0;
  std::vector<Call> calls;
  std::int32_t pin_count;

 private:
  static std::intptr_t Callback(void* entry, std::int32_t opcode, std::int32_t index,
                                std::int32_t value, void* ptr, float opt);
  std::int32_t m_type;
  void* m_entry;
  std::vector<float> m_buffer;
};

}  // namespace kestrel::test
