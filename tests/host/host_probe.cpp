// A module that shows the host's side of the interface: it reports every
// process call and pin change with the clock it read, and its Mode pin picks
// a process function that exercises one host callback each.
#include <new>

#include "host_frame/gui_module_base.h"
#include "host_frame/module_base.h"
#include "host_frame/module_exports.h"
#include "host_probe_protocol.h"

namespace kestrel {
const std::uint32_t kLibraryDspMagic = 0x48505242;
}

namespace kestrel::host_probe {
namespace {

// Every process function but ProcessNothing calls Report first, so the log shows a call's range
// and clock ahead of whatever else that call does. The current function is chosen in ApplyMode,
// which runs on each Mode change.
class ProbeModule : public ModuleBase {
 public:
  using ModuleBase::ModuleBase;

  // The case numbers must stay equal to PinNumber. In the Mode list, "Copy=2" skips 1 and later
  // entries count on from there, so Clock is 3 and Gui is 7, as in the Mode enum. Aux gives no
  // variable, which is why its buffer is reached through m_aux.
  bool DescribePin(std::int32_t index, PinProperties* props) override {
    switch (index) {
      case 0:
        *props = {&m_in, DR_IN, DT_FSAMPLE, "In", "5", nullptr, 0, 0};
        return true;
      case 1:
        *props = {nullptr, DR_IN, DT_FSAMPLE, "Aux", "-2.5", nullptr, 0, 0};
        return true;
      case 2:
        *props = {&m_mode, DR_IN, DT_LIST, "Mode", "2", "Silent,Copy=2,Clock,Status,Sleep,Allocate,Gui", 0, 0};
        return true;
      case 3:
        *props = {&m_out, DR_OUT, DT_FSAMPLE, "Out", nullptr, nullptr, 0, 0};
        return true;
      case 4:
        *props = {nullptr, DR_OUT, DT_INTEGER, "Gui Word", "0", nullptr, IO_UI_COMMUNICATION, 0};
        return true;
      default:
        return false;
    }
  }

  void Open() override {
    ModuleBase::Open();
    m_aux = GetPin(PIN_AUX);
  }

  // Reports before ApplyMode, so the pin change is logged ahead of any callback that switching the
  // process function makes. Pins that are not float report m_mode, which fits because Mode is the
  // only other input.
  void OnPinStateChange(Pin* pin) override {
    const float value = pin->m_datatype == DT_FSAMPLE ? pin->CurrentSample() : static_cast<float>(m_mode);
    CallHost(PROBE_PIN_CHANGE, pin->m_index, pin->m_status, ClockAsPointer(), value);
    if (pin->m_index == PIN_MODE) ApplyMode();
  }

  void OnWordEvent(std::uint32_t, std::int32_t value, std::int16_t tag) override {
    CallHost(PROBE_WORD_EVENT, tag, value, ClockAsPointer());
  }

 private:
  // The clock travels as the pointer's numeric value and must never be dereferenced.
  void* ClockAsPointer() { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(SampleClock())); }

  // m_variable holds the address of the buffer pointer, so it is read again on each call instead
  // of keeping a buffer address.
  float* AuxBuffer() const { return *static_cast<float**>(m_aux->m_variable); }

  void Report(std::int32_t buffer_offset, std::int32_t sample_frames) {
    CallHost(PROBE_PROCESS, buffer_offset, sample_frames, ClockAsPointer());
  }

  void ProcessCopy(std::int32_t buffer_offset, std::int32_t sample_frames) {
    Report(buffer_offset, sample_frames);
    const float* aux = AuxBuffer();
    // A call owns only the frames from buffer_offset up to buffer_offset + sample_frames; with
    // offset 10 and 27 frames it writes 10 to 36 and leaves the rest to other calls.
    for (std::int32_t i = buffer_offset; i < buffer_offset + sample_frames; ++i) m_out[i] = m_in[i] + aux[i];
  }

  void ProcessClock(std::int32_t buffer_offset, std::int32_t sample_frames) {
    Report(buffer_offset, sample_frames);
    // SampleClock() is the clock of the call's first frame, so the value counts from i while the
    // index adds buffer_offset. A float holds whole numbers exactly up to 2^24, so exact
    // comparisons need clocks below that.
    const std::uint32_t clock = SampleClock();
    for (std::int32_t i = 0; i < sample_frames; ++i) {
      m_out[buffer_offset + i] = static_cast<float>(clock + static_cast<std::uint32_t>(i));
    }
  }

  void ProcessStatus(std::int32_t buffer_offset, std::int32_t sample_frames) {
    Report(buffer_offset, sample_frames);
    // Sent once per switch to this mode, however many calls follow. Entering at clock 40 announces
    // streaming for clock 43.
    if (!m_status_sent) {
      GetPin(PIN_OUT)->SendStatus(SampleClock() + kStatusLeadFrames, STATUS_STREAMING);
      m_status_sent = true;
    }
    for (std::int32_t i = buffer_offset; i < buffer_offset + sample_frames; ++i) m_out[i] = 1.0f;
  }

  void ProcessSleep(std::int32_t buffer_offset, std::int32_t sample_frames) {
    Report(buffer_offset, sample_frames);
    for (std::int32_t i = buffer_offset; i < buffer_offset + sample_frames; ++i) m_out[i] = 7.0f;
    // Sleeping comes last, after this call's range is filled, because the output must already hold
    // 7 when the process calls stop.
    CallHost(HOST_SLEEP);
  }

  void ProcessAllocate(std::int32_t buffer_offset, std::int32_t sample_frames) {
    Report(buffer_offset, sample_frames);
    // The nothrow form returns null on failure, and the call then ends without writing its output.
    auto* scratch = new (std::nothrow) float[static_cast<unsigned>(sample_frames)];
    if (scratch == nullptr) return;
    for (std::int32_t i = 0; i < sample_frames; ++i) scratch[i] = m_in[buffer_offset + i];
    for (std::int32_t i = 0; i < sample_frames; ++i) m_out[buffer_offset + i] = scratch[i];
    delete[] scratch;
  }

  // Leaves m_out untouched; the clock of each call's first frame is the message.
  void ProcessGui(std::int32_t buffer_offset, std::int32_t sample_frames) {
    Report(buffer_offset, sample_frames);
    CallHost(HOST_SEND_TO_GUI, 0, static_cast<std::int32_t>(SampleClock()));
  }

  void ApplyMode() {
    switch (m_mode) {
      case MODE_COPY:
        SetProcessFunction(ProcessFunction<&ProbeModule::ProcessCopy>());
        break;
      case MODE_CLOCK:
        SetProcessFunction(ProcessFunction<&ProbeModule::ProcessClock>());
        break;
      case MODE_STATUS:
        // Cleared on every Mode event that selects this mode, so choosing it again sends a new
        // status.
        m_status_sent = false;
        SetProcessFunction(ProcessFunction<&ProbeModule::ProcessStatus>());
        break;
      case MODE_SLEEP:
        SetProcessFunction(ProcessFunction<&ProbeModule::ProcessSleep>());
        break;
      case MODE_ALLOCATE:
        SetProcessFunction(ProcessFunction<&ProbeModule::ProcessAllocate>());
        break;
      case MODE_GUI:
        SetProcessFunction(ProcessFunction<&ProbeModule::ProcessGui>());
        break;
      // Takes MODE_SILENT and also 1, the number the list skips.
      default:
        SetProcessFunction(ProcessFunction<&ModuleBase::ProcessNothing>());
        break;
    }
  }

  float* m_in = nullptr;
  std::int16_t m_mode = 0;
  float* m_out = nullptr;
  Pin* m_aux = nullptr;
  bool m_status_sent = false;
};

class ProbeGui : public GuiModuleBase {
 public:
  using GuiModuleBase::GuiModuleBase;

  // Passes the number sent by ProcessGui on to a GUI pin, so the host sees the round trip as a
  // GUI-side pin call.
  void OnDspMessage(std::int32_t value, std::int32_t, void*) override { GetGuiPin(PIN_GUI_WORD)->SetValueInt(value); }
};

const ModuleDescription kDescription{"Host_Probe", "Host_Probe_Module", "Shows what the host does.", false, 0};

}  // namespace
}  // namespace kestrel::host_probe

KESTREL_EXPORT std::int32_t getModuleProperties(std::int32_t index, kestrel::ModuleInfo* info) {
  return kestrel::FillModuleProperties(kestrel::host_probe::kDescription, index, info);
}

KESTREL_EXPORT void* makeModule(std::int32_t index, std::int32_t type, kestrel::HostCallback host_callback,
                                std::uint32_t host_word) {
  return kestrel::MakeModuleObject<kestrel::host_probe::ProbeModule, kestrel::host_probe::ProbeGui>(
      index, type, host_callback, host_word);
}
