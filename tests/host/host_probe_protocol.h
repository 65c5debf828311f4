#pragma once
// What the host probe module reports to the host, through callbacks with
// opcodes of its own, so that the host's tests can see what a module saw.
#include <cstdint>

namespace kestrel::host_probe {

enum ProbeOpcode : std::int32_t {
  // index = buffer offset, value = sample frames, ptr = SampleClock() read in the call.
  PROBE_PROCESS = 2001,
  // index = DSP number, value = status seen, ptr = SampleClock(), opt = the value: CurrentSample()
  // of a float pin or the 16-bit variable of the list pin.
  PROBE_PIN_CHANGE = 2002,
  // index = tag, value = value, ptr = SampleClock().
  PROBE_WORD_EVENT = 2003,
};

enum PinNumber : std::int32_t {
  PIN_IN = 0,        // DT_FSAMPLE input, bound, default "5"
  PIN_AUX = 1,       // DT_FSAMPLE input without a variable, default "-2.5"
  PIN_MODE = 2,      // DT_LIST input, bound, default "2" (Copy)
  PIN_OUT = 3,       // DT_FSAMPLE output, bound
  PIN_GUI_WORD = 4,  // list index of the GUI-side DT_INTEGER output
};

// Values of the Mode list "Silent,Copy=2,Clock,Status,Sleep,Allocate,Gui".
enum Mode : std::int16_t {
  MODE_SILENT = 0,    // ProcessNothing
  MODE_COPY = 2,      // Out = In + Aux
  MODE_CLOCK = 3,     // Out[i] = SampleClock() + i, as float
  MODE_STATUS = 4,    // Out = 1; the first call sends STATUS_STREAMING on Out for its clock + 3
  MODE_SLEEP = 5,     // Out = 7, then HOST_SLEEP
  MODE_ALLOCATE = 6,  // Out = In, with a heap allocation in every call
  MODE_GUI = 7,       // HOST_SEND_TO_GUI with SampleClock() in every call
};

inline constexpr std::int32_t kStatusLeadFrames = 3;

}  // namespace kestrel::host_probe
