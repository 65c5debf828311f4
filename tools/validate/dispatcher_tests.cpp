// Dispatcher: the entry records the host holds, opcodes without a meaning,
// the process-function record, and the GUI object's requests.
#include <climits>
#include <cstdio>

#include "host_frame/opcodes.h"
#include "tools/validate/validate_host.h"

namespace kestrel::validate {
namespace {

// A distinctive nonzero value, so an entry that drops the host word or leaves it zero cannot pass.
// Both the DSP and the GUI entry must hold it.
constexpr std::uint32_t kHostWord = 0xC0FFEE42u;

// The result is ten characters, such as 0x0000000C, which with the terminator fits the buffer.
std::string Hex(std::uint32_t word) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(word));
  return text;
}

// Keeps the low 32 bits of an address, for use in messages. The checks themselves compare the full
// pointers, so a shortened value never decides a test.
std::uint32_t Word(const void* pointer) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// Reads the records through the pointers the host holds. Each row pairs the value seen with a
// verdict worked out as the table is built, so the loops only look for the first bad row and name
// it.
void EntryRecordsAsTheHostReadsThem(TestContext& context) {
  host::InstanceOptions options;
  options.host_word = kHostWord;
  auto instance = MakeInstance(context, options);
  const DspEntry& dsp = *instance->Dsp();
  const struct {
    const char* field;
    std::uint32_t seen;
    bool ok;
  } dsp_fields[] = {
      {"version", static_cast<std::uint32_t>(dsp.version), dsp.version == 1},
      {"host_word", dsp.host_word, dsp.host_word == kHostWord},
      {"object", Word(dsp.object), dsp.object != nullptr},
      {"spare", dsp.spare, dsp.spare == 0},
      {"dispatch", Word(reinterpret_cast<void*>(dsp.dispatch)), dsp.dispatch != nullptr},
      {"process", Word(reinterpret_cast<void*>(dsp.process)), dsp.process != nullptr},
      {"event", Word(reinterpret_cast<void*>(dsp.event)), dsp.event != nullptr},
      {"reserved", dsp.reserved[0] | dsp.reserved[1] | dsp.reserved[2] | dsp.reserved[3],
       (dsp.reserved[0] | dsp.reserved[1] | dsp.reserved[2] | dsp.reserved[3]) == 0},
  };
  for (const auto& field : dsp_fields) {
    if (!field.ok) throw TestFailure(std::string("DspEntry.") + field.field + " holds " + Hex(field.seen));
  }
  const GuiEntry& gui = *instance->Gui();
  // The OR is zero only if all five words are zero. In a failure it shows their combined bits:
  // words holding 1 and 4 are reported as 0x00000005.
  const std::uint32_t reserved = gui.reserved[0] | gui.reserved[1] | gui.reserved[2] | gui.reserved[3] | gui.reserved[4];
  const struct {
    const char* field;
    std::uint32_t seen;
    bool ok;
  } gui_fields[] = {
      {"magic", gui.magic, gui.magic == 0x5345504Du},
      {"version", static_cast<std::uint32_t>(gui.version), gui.version == 1},
      {"dispatch", Word(reinterpret_cast<void*>(gui.dispatch)), gui.dispatch != nullptr},
      {"host_word", gui.host_word, gui.host_word == kHostWord},
      {"object", Word(gui.object), gui.object != nullptr},
      {"reserved", reserved, reserved == 0},
  };
  for (const auto& field : gui_fields) {
    if (!field.ok) throw TestFailure(std::string("GuiEntry.") + field.field + " holds " + Hex(field.seen));
  }
}

// Sends opcodes that should do nothing and checks three effects on the DSP side: the answer, the
// number of host calls logged and the process pointer. The GUI side is checked for the first two.
void OpcodesWithoutMeaningAnswerZero(TestContext& context) {
  auto instance = MakeInstance(context, {});
  // Blocks run before and after the opcodes, so these arrive at an instance in the middle of
  // processing and not at a fresh one.
  instance->ProcessBlocks(2);
  const auto process = instance->Dsp()->process;
  // Besides gaps in the numbering, the list has a negative value and both ends of the range, which
  // would expose a lookup that checks only one bound.
  for (const std::int32_t opcode : {4, 5, 9, 11, 14, 15, 21, 100, -1, INT32_MIN, INT32_MAX}) {
    const std::size_t calls = instance->Log().Records().size();
    // The index, value and float arguments are nonzero, so a dispatcher that handed one back, say
    // 3, would not pass as answering 0.
    const std::int32_t answer = instance->Dispatch(opcode, 3, 5, nullptr, 0.25f);
    if (answer != 0) throw TestFailure("dispatcher opcode " + std::to_string(opcode) + " answered " + std::to_string(answer));
    // The log length was taken just before the call, so growth can only come from this opcode.
    if (instance->Log().Records().size() != calls) {
      throw TestFailure("dispatcher opcode " + std::to_string(opcode) + " called the host");
    }
    if (instance->Dsp()->process != process) {
      throw TestFailure("dispatcher opcode " + std::to_string(opcode) + " changed DspEntry.process");
    }
  }
  // The GUI dispatcher needs its own list because the two number their opcodes separately: 13 is
  // tried only here, 4 only on the DSP side.
  for (const std::int32_t opcode : {13, 14, 20, 100, -1, INT32_MIN}) {
    const std::size_t calls = instance->Log().Records().size();
    const std::int32_t answer = instance->GuiDispatch(opcode, 1, 2, nullptr, 0.0f);
    if (answer != 0) throw TestFailure("GUI opcode " + std::to_string(opcode) + " answered " + std::to_string(answer));
    if (instance->Log().Records().size() != calls) throw TestFailure("GUI opcode " + std::to_string(opcode) + " called the host");
  }
  // Processing has to go on working after all the refused opcodes.
  instance->ProcessBlocks(2);
}

// Follows the record from the dispatcher's answer to the process function, then asks a second
// instance for its record to show that the two do not share one. Both instances stay alive
// throughout, so equal addresses would mean real sharing.
void ProcessInfoRecord(TestContext& context) {
  auto first = MakeInstance(context, {});
  auto second = MakeInstance(context, {});
  // The address comes back as a signed 32-bit answer. Going through the unsigned type first keeps
  // a high address from being sign-extended where pointers are wider: -16 becomes 0xFFFFFFF0.
  const auto* record_first = reinterpret_cast<const ProcessInfo*>(static_cast<std::uintptr_t>(
      static_cast<std::uint32_t>(first->Dispatch(MOD_PROCESS_INFO))));
  if (record_first == nullptr) throw TestFailure("MOD_PROCESS_INFO answered 0");
  // Copied before the second instance is asked, so that call cannot change the values compared
  // later.
  const ProcessInfo copy = *record_first;
  // The null test on the process pointer must come before the next check, which reads through it.
  if (copy.record_version != 1 || copy.process_size != 12 || copy.process == nullptr || copy.reserved != 0) {
    throw TestFailure("MOD_PROCESS_INFO gave {" + std::to_string(copy.record_version) + ", " +
                      std::to_string(copy.process_size) + ", " + Hex(Word(copy.process)) + ", " +
                      std::to_string(copy.reserved) + "}, not {1, 12, an address, 0}");
  }
  // The record does not hold the function itself but points at another record whose code field
  // must equal the entry's process pointer.
  if (copy.process->code != first->Dsp()->process) {
    throw TestFailure("the process function MOD_PROCESS_INFO points at (" + Hex(Word(reinterpret_cast<void*>(copy.process->code))) +
                      ") is not the one in DspEntry.process (" + Hex(Word(reinterpret_cast<void*>(first->Dsp()->process))) + ")");
  }
  const auto* record_second = reinterpret_cast<const ProcessInfo*>(static_cast<std::uintptr_t>(
      static_cast<std::uint32_t>(second->Dispatch(MOD_PROCESS_INFO))));
  if (record_second != nullptr && record_second->process == copy.process) {
    throw TestFailure("MOD_PROCESS_INFO of two instances points at the same process function record");
  }
}

// Closes the GUI object first and the DSP object second, after one processed block, so the answers
// come from an instance that has been in use. Each answer must be exactly 1.
void CloseAnswersOne(TestContext& context) {
  host::InstanceOptions options;
  auto instance = MakeInstance(context, options);
  instance->ProcessBlocks(1);
  const std::int32_t gui_answer = instance->GuiDispatch(GUI_CLOSE);
  if (gui_answer != 1) throw TestFailure("GUI_CLOSE answered " + std::to_string(gui_answer));
  const std::int32_t dsp_answer = instance->Dispatch(MOD_CLOSE);
  if (dsp_answer != 1) throw TestFailure("MOD_CLOSE answered " + std::to_string(dsp_answer));
}

}  // namespace

// Names are prefixed with the group, and each description states the rule that its function
// enforces, so the two should change together.
std::vector<ValidateTest> DispatcherTests() {
  return {
      {"dispatcher.entry_records",
       "DspEntry and GuiEntry hold version 1, the host word, the object, the entry functions and zero reserved words", 1,
       &EntryRecordsAsTheHostReadsThem},
      {"dispatcher.unknown_opcodes",
       "dispatcher and GUI opcodes without a meaning answer 0 and change nothing, between process calls too", 1,
       &OpcodesWithoutMeaningAnswerZero},
      {"dispatcher.process_info",
       "MOD_PROCESS_INFO answers {1, 12, the instance's own process-function record, 0}", 1, &ProcessInfoRecord},
      {"dispatcher.close", "GUI_CLOSE and MOD_CLOSE answer 1", 1, &CloseAnswersOne},
  };
}

}  // namespace kestrel::validate
