// A module that exists to show what the frame does: every override reports
// its call to the host, and its pins cover the frame's binding rules.
#include <cstring>
#include <new>

#include "host_frame/gui_module_base.h"
#include "host_frame/module_base.h"
#include "host_frame/module_exports.h"
#include "host_frame/rounding_setup.h"
#include "probe_protocol.h"

namespace kestrel {
const std::uint32_t kLibraryDspMagic = probe::kProbeDspMagic;
}

namespace kestrel::probe {
namespace {

// Converts with the current rounding of each unit: SSE, then x87.
// Both are asm so that the compiler neither folds nor moves them across a mode switch.
std::int32_t SseConvert(float value) {
  std::int32_t result;
  // MXCSR picks the rounding: 1.5f gives 2 to nearest or upward, 1 downward or toward zero.
  __asm__ __volatile__("cvtss2si %1, %0" : "=r"(result) : "x"(value));
  return result;
}
std::int32_t X87Convert(double value) {
  std::int32_t result;
  // fistpl pops the x87 stack, and the "st" clobber tells the compiler that the input register is
  // gone.
  __asm__ __volatile__("fistpl %0" : "=m"(result) : "t"(static_cast<long double>(value)) : "st");
  return result;
}

// Builds one row of a pin table. The list entries stand in the order of the Mode enumeration, so
// position 3, Allocate, is MODE_ALLOCATE. The name pointer is stored as given and must outlive
// props; the callers pass literals.
PinProperties Describe(void* variable, std::int32_t direction, std::int32_t datatype,
                       const char* name, std::uint32_t flags = 0) {
  PinProperties props{};
  props.variable = variable;
  props.direction = direction;
  props.datatype = datatype;
  props.name = name;
  props.default_text = datatype == DT_LIST ? "0" : "0.0";
  props.extra_text = datatype == DT_LIST ? "Nothing,Ones,Copy,Allocate,Same,Status,Sleep" : nullptr;
  props.flags = flags;
  return props;
}

class ProbeModule : public ModuleBase {
 public:
  using ModuleBase::ModuleBase;

  // Out is DSP pin 2 in both layouts that have it.
  static constexpr std::int32_t kOutPin = 2;

  ~ProbeModule() override { CallHost(PROBE_DESTRUCTOR); }

  // Reports before it answers, so the host also sees the indices that are refused. An index below
  // 0 or past the last pin leaves props untouched and returns false.
  bool DescribePin(std::int32_t index, PinProperties* props) override {
    CallHost(PROBE_DESCRIBE, index);
    const std::int32_t count = Layout(index, props);
    return index >= 0 && index < count;
  }

  void Open() override {
    ModuleBase::Open();
    const std::int32_t count = static_cast<std::int32_t>(CallHost(HOST_PIN_COUNT));
    // The pin count comes from the host, and m_pins is tested as well: without a pin array only
    // PROBE_OPENED is reported, which otherwise follows the bindings.
    for (std::int32_t i = 0; i < count && m_pins != nullptr; ++i) {
      CallHost(PROBE_PIN_BINDING, i, BindingOf(m_pins[i]), m_pins[i].m_variable,
               static_cast<float>(m_pins[i].m_datatype));
    }
    CallHost(PROBE_OPENED, 0, BlockSize(), nullptr, SampleRate());
  }

  void OnPinStateChange(Pin* pin) override {
    // Only a float pin has a sample to read; other data types report 0.
    const float value = pin->m_datatype == DT_FSAMPLE ? pin->CurrentSample() : 0.0f;
    CallHost(PROBE_PIN_STATE_CHANGE, pin->m_index, pin->m_status, nullptr, value);
    // The mode is applied after the report, so PROBE_PIN_STATE_CHANGE comes before any host call
    // that ApplyMode makes.
    if (pin->m_variable == &m_mode && m_entry.host_word != LAYOUT_OWN_STORAGE) ApplyMode();
  }

  void OnNotify() override { CallHost(PROBE_NOTIFY); }
  void OnNotifyIndex(std::int32_t index) override { CallHost(PROBE_NOTIFY_INDEX, index); }

  // The time stamp travels as a number in the pointer argument and must not be dereferenced.
  void OnWordEvent(std::uint32_t time_stamp, std::int32_t value, std::int16_t tag) override {
    CallHost(PROBE_WORD_EVENT, tag, value,
             reinterpret_cast<void*>(static_cast<std::uintptr_t>(time_stamp)));
  }

  // The message itself is reported first, then acted on, so a value outside the enumeration still
  // leaves a PROBE_MESSAGE record and does nothing more.
  void OnMessage(std::int32_t value, std::int32_t index, void* ptr) override {
    CallHost(PROBE_MESSAGE, index, value, ptr);
    switch (value) {
      case MESSAGE_GET_PIN_0:
        GetPin(0);
        break;
      case MESSAGE_CURRENT_SAMPLE_OF:
        // Shares its opcode with real state changes; -1 fills the status place, as only the sample
        // is being answered.
        CallHost(PROBE_PIN_STATE_CHANGE, index, -1, nullptr, GetPin(index)->CurrentSample());
        break;
      case MESSAGE_REPORT_STATUS_OF:
        CallHost(PROBE_PIN_STATUS, index, GetPin(index)->m_status);
        break;
      case MESSAGE_SEND_TO_GUI:
        CallHost(HOST_SEND_TO_GUI, 0, index);
        break;
      case MESSAGE_REPORT_ROUNDING:
        ReportRounding();
        break;
      case MESSAGE_LEAVE_X87_CONTROL:
        // Only the low 16 bits of index reach the control word, and nothing here puts the earlier
        // word back.
        WriteX87Control(static_cast<std::uint16_t>(index));
        break;
      default:
        break;
    }
  }

  // What module code finds: both control words, then how each unit rounds
  // 1.5 and -1.5 and whether an x87 sum keeps 2^-60. Everything is read before
  // the first report, which is a call into the host.
  void ReportRounding() {
    const std::uint16_t x87_control = ReadX87Control();
    const std::uint32_t sse_control = SseControlBits(ReadSseControl());
    const std::int32_t sse_up = SseConvert(1.5f);
    const std::int32_t sse_down = SseConvert(-1.5f);
    const std::int32_t x87_up = X87Convert(1.5);
    const std::int32_t x87_down = X87Convert(-1.5);
    // volatile keeps the compiler from folding the sum, so the addition runs at the precision the
    // control word sets. Rounding to nearest, a 64-bit significand keeps 2^-60 beside 1, while a
    // 53-bit one drops it and the sum equals 1.
    volatile long double tiny = 1.0L / 1152921504606846976.0L;  // 2^-60
    const long double sum = 1.0L + tiny;
    const std::int32_t keeps_tiny = sum > 1.0L ? 1 : 0;
    CallHost(PROBE_ROUNDING, 0, x87_control, AsPointer(sse_control));
    CallHost(PROBE_ROUNDING, 1, sse_up, AsPointer(static_cast<std::uint32_t>(sse_down)));
    CallHost(PROBE_ROUNDING, 2, x87_up, AsPointer(static_cast<std::uint32_t>(x87_down)));
    CallHost(PROBE_ROUNDING, 3, keeps_tiny);
  }

  // Widens without sign extension: a converted -2 arrives as 0xFFFFFFFE, also where pointers have
  // 64 bits, so a reader must cut it to 32 bits and take it as signed.
  static void* AsPointer(std::uint32_t value) {
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(value));
  }

  void ProcessOnes(std::int32_t buffer_offset, std::int32_t sample_frames) {
    CallHost(PROBE_PROCESS, buffer_offset, sample_frames);
    // The offset counts from the start of the buffer: offset 32 with 16 frames writes m_out[32] to
    // m_out[47] and leaves the rest alone.
    for (std::int32_t i = 0; i < sample_frames; ++i) m_out[buffer_offset + i] = 1.0f;
  }

  void ProcessCopy(std::int32_t buffer_offset, std::int32_t sample_frames) {
    CallHost(PROBE_PROCESS, buffer_offset, sample_frames);
    for (std::int32_t i = 0; i < sample_frames; ++i) m_out[buffer_offset + i] = m_in[buffer_offset + i];
  }

  void ProcessAllocate(std::int32_t buffer_offset, std::int32_t sample_frames) {
    CallHost(PROBE_PROCESS, buffer_offset, sample_frames);
    // The extra element makes the request at least one float even for zero frames. nothrow turns a
    // failed allocation into null, and then no output is written.
    auto* scratch = new (std::nothrow) float[static_cast<unsigned>(sample_frames) + 1];
    if (scratch != nullptr) {
      scratch[0] = 2.0f;
      // Only the first frame of the call receives 2.0; the others keep what the buffer held.
      m_out[buffer_offset] = scratch[0];
      delete[] scratch;
    }
  }

 private:
  // Fills props for the current layout and answers how many pins it has.
  std::int32_t Layout(std::int32_t index, PinProperties* props) {
    // The tables are built anew on each call because their rows hold the addresses of this
    // object's own fields.
    switch (m_entry.host_word) {
      case LAYOUT_GUI_PIN_IN_MIDDLE: {
        // The GUI-side pin takes no DSP number, so Out is row 3 here but DSP pin 2, and Extra is
        // row 4 but DSP pin 3.
        const PinProperties pins[] = {
            Describe(&m_in, DR_IN, DT_FSAMPLE, "In"),
            Describe(&m_mode, DR_IN, DT_LIST, "Mode"),
            Describe(nullptr, DR_OUT, DT_INTEGER, "Gui Middle", IO_UI_COMMUNICATION),
            Describe(&m_out, DR_OUT, DT_FSAMPLE, "Out"),
            Describe(nullptr, DR_IN, DT_FSAMPLE, "Extra", IO_REPEATING),
        };
        return Pick(pins, index, props);
      }
      case LAYOUT_GUI_PIN_LAST: {
        // With the GUI-side pin at the end, row and DSP number agree for In, Mode and Out.
        const PinProperties pins[] = {
            Describe(&m_in, DR_IN, DT_FSAMPLE, "In"),
            Describe(&m_mode, DR_IN, DT_LIST, "Mode"),
            Describe(&m_out, DR_OUT, DT_FSAMPLE, "Out"),
            Describe(nullptr, DR_OUT, DT_INTEGER, "Gui Last", IO_UI_COMMUNICATION),
        };
        return Pick(pins, index, props);
      }
      case LAYOUT_PATCH_STORE: {
        // Private and Broken are both inputs with IO_PATCH_STORE; what sets them apart is that
        // Broken lacks IO_PRIVATE.
        const PinProperties pins[] = {
            Describe(&m_in, DR_IN, DT_FSAMPLE, "Private", IO_PATCH_STORE | IO_PRIVATE),
            Describe(&m_out, DR_OUT, DT_FSAMPLE, "Output", IO_PATCH_STORE),
            Describe(nullptr, DR_IN, DT_INTEGER, "Gui", IO_PATCH_STORE | IO_UI_COMMUNICATION),
            Describe(&m_mode, DR_IN, DT_LIST, "Broken", IO_PATCH_STORE),
        };
        return Pick(pins, index, props);
      }
      // Takes any other host word too, not LAYOUT_OWN_STORAGE alone. No row names a field, so
      // m_in, m_mode and m_out are not offered for binding.
      default: {
        const PinProperties pins[] = {
            Describe(nullptr, DR_IN, DT_LIST, "List"),
            Describe(nullptr, DR_IN, DT_BYTE, "Byte"),
            Describe(nullptr, DR_IN, DT_WORD, "Word"),
            Describe(nullptr, DR_IN, DT_INTEGER, "Integer"),
            Describe(nullptr, DR_IN, 3, "Untyped"),
            Describe(nullptr, DR_IN, DT_FSAMPLE, "Float"),
            Describe(nullptr, DR_OUT, DT_INTEGER, "Both Sides", IO_UI_COMMUNICATION | IO_DSP_TOO),
        };
        return Pick(pins, index, props);
      }
    }
  }

  // N is deduced from the table, so the count follows when a row is added. It is returned even for
  // an index out of range, which DescribePin relies on to refuse that index.
  template <std::size_t N>
  static std::int32_t Pick(const PinProperties (&pins)[N], std::int32_t index, PinProperties* props) {
    // The sign is tested before the cast, since -1 as a size_t would be a huge number.
    if (index >= 0 && static_cast<std::size_t>(index) < N) *props = pins[index];
    return static_cast<std::int32_t>(N);
  }

  // A pin without a module counts as unbound whatever its variable says, so that test stands
  // first. A variable that matches no known place gives -1, which is not a binding code.
  std::int32_t BindingOf(const Pin& pin) const {
    if (pin.m_module == nullptr) return BINDING_UNBOUND;
    if (pin.m_variable == &m_in) return BINDING_INPUT_FIELD;
    if (pin.m_variable == &m_mode) return BINDING_MODE_FIELD;
    if (pin.m_variable == &m_out) return BINDING_OUTPUT_FIELD;
    if (pin.m_variable == &pin.m_storage) return BINDING_OWN_STORAGE;
    if (pin.m_variable == nullptr) return BINDING_NO_VARIABLE;
    return -1;
  }

  void ApplyMode() {
    // A value outside the enumeration leaves the process function in force as it is.
    switch (m_mode) {
      case MODE_NOTHING:
        SetProcessFunction(ProcessFunction<&ModuleBase::ProcessNothing>());
        break;
      case MODE_ONES:
        SetProcessFunction(ProcessFunction<&ProbeModule::ProcessOnes>());
        break;
      case MODE_COPY:
        SetProcessFunction(ProcessFunction<&ProbeModule::ProcessCopy>());
        break;
      case MODE_ALLOCATE:
        SetProcessFunction(ProcessFunction<&ProbeModule::ProcessAllocate>());
        break;
      case MODE_SAME_AGAIN:
        // Passes the installed function back in, which shows how the frame treats a change that
        // changes nothing.
        SetProcessFunction(m_process);
        break;
      case MODE_SEND_STATUS:
        GetPin(kOutPin)->SendStatus(SampleClock(), STATUS_STREAMING);
        break;
      case MODE_SLEEP:
        CallHost(HOST_SLEEP);
        break;
      default:
        break;
    }
  }

  float* m_in = nullptr;
  // Sixteen bits wide, like the Mode enumeration whose values it is compared with.
  std::int16_t m_mode = 0;
  float* m_out = nullptr;
};

class ProbeGui : public GuiModuleBase {
 public:
  using GuiModuleBase::GuiModuleBase;

  ~ProbeGui() override {
    // An object without a host callback has nobody to report to, so its destruction goes
    // unrecorded.
    if (host_callback != nullptr) CallHost(PROBE_GUI_DESTRUCTOR);
  }

  void OnGuiOpen(bool flag) override { CallHost(PROBE_GUI_OPEN, 0, flag ? 1 : 0); }
  void OnGuiClose() override { CallHost(PROBE_GUI_CLOSE); }
  void GuiHook2(std::int32_t index, void*) override { CallHost(PROBE_GUI_HOOK, 2, index); }
  // Packs the pair into one number: index 3 with value 7 is reported as 3007. The two can be told
  // apart only while value stays within 0 to 999.
  void GuiHook3(void*, float, IndexValuePair pair) override { CallHost(PROBE_GUI_HOOK, 3, pair.index * 1000 + pair.value); }
  void GuiHook4(void*, float, IndexValuePair pair) override { CallHost(PROBE_GUI_HOOK, 4, pair.index * 1000 + pair.value); }
  void GuiHook5(void*, float, IndexValuePair pair) override { CallHost(PROBE_GUI_HOOK, 5, pair.index * 1000 + pair.value); }
  void GuiHook8(void*) override { CallHost(PROBE_GUI_HOOK, 8, 0); }
  void GuiHook9(void*) override { CallHost(PROBE_GUI_HOOK, 9, 0); }
  // GUI opcode 10 answers what opcode 11 last set.
  std::int32_t GuiHook10() override { return m_hook10_answer; }
  void GuiHook11(std::int32_t index) override { m_hook10_answer = index; }
  void GuiHook12(std::int32_t index) override {
    GuiPinRef* ref = GetGuiPin(index);
    // The value argument holds 32 bits, so in a 64-bit process it carries only the low half of the
    // owner's address; ref itself is passed whole.
    CallHost(PROBE_GUI_PIN_REF, index,
             static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(ref->owner)), ref);
  }
  void OnDspMessage(std::int32_t value, std::int32_t, void*) override {
    // 3 and 2 are the rows of the GUI-side pin in the tables for LAYOUT_GUI_PIN_LAST and
    // LAYOUT_GUI_PIN_IN_MIDDLE, so these numbers must follow any change to the tables.
    GetGuiPin(m_entry.host_word == LAYOUT_GUI_PIN_LAST ? 3 : 2)->SetValueInt(value);
  }
  void OnGuiPinNotice(GuiPinRef* ref) override {
    CallHost(PROBE_GUI_PIN_NOTICE, ref->index, ref->owner == this ? 1 : 0);
  }

 private:
  std::int32_t m_hook10_answer = 0;
};

const ModuleDescription kDescription{"Frame_Probe", "Frame_Probe_Module", "Shows what the frame does.",
                                     false, 0};

}  // namespace
}  // namespace kestrel::probe

KESTREL_EXPORT std::int32_t getModuleProperties(std::int32_t index, kestrel::ModuleInfo* info) {
  return kestrel::FillModuleProperties(kestrel::probe::kDescription, index, info);
}

// host_word is handed on unchanged, and Layout later reads it from m_entry to choose the pin
// table.
KESTREL_EXPORT void* makeModule(std::int32_t index, std::int32_t type, kestrel::HostCallback host_callback,
                                std::uint32_t host_word) {
  return kestrel::MakeModuleObject<kestrel::probe::ProbeModule, kestrel::probe::ProbeGui>(
      index, type, host_callback, host_word);
}
