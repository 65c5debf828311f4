#pragma once
// How the frame probe module reports what the frame did: host callbacks with
// opcodes of its own, which the reference host records like any other.
#include <cstdint>

namespace kestrel::probe {

enum ProbeOpcode : std::int32_t {
  PROBE_PIN_STATE_CHANGE = 1001,  // index = DSP number, value = status seen, opt = value if float pin
  PROBE_NOTIFY = 1002,
  PROBE_NOTIFY_INDEX = 1003,      // index
  PROBE_WORD_EVENT = 1004,        // index = tag, value, ptr = time stamp
  PROBE_MESSAGE = 1005,           // index, value, ptr
  PROBE_DESTRUCTOR = 1006,
  PROBE_OPENED = 1007,            // value = BlockSize(), opt = SampleRate()
  PROBE_PIN_BINDING = 1008,       // index = pin object, value = binding code, opt = datatype
  PROBE_PIN_STATUS = 1009,        // index = DSP number, value = its current status
  PROBE_PROCESS = 1010,           // index = buffer offset, value = sample frames
  PROBE_DESCRIBE = 1011,          // index asked of DescribePin
  PROBE_ROUNDING = 1012,          // index 0: value = x87 control, ptr = MXCSR; 1 (SSE), 2 (x87): value = 1.5, ptr = -1.5 converted; 3: value = 1 if 1 + 2^-60 > 1
  PROBE_GUI_OPEN = 1101,          // value = flag
  PROBE_GUI_CLOSE = 1102,
  PROBE_GUI_HOOK = 1103,          // index = hook number, value = first integer argument
  PROBE_GUI_DESTRUCTOR = 1104,
  PROBE_GUI_PIN_NOTICE = 1105,    // index = ref index, value = 1 if the ref names this object
  PROBE_GUI_PIN_REF = 1106,       // ptr = address GetGuiPin returned, value = its owner's address
};

// Binding codes for PROBE_PIN_BINDING.
enum BindingCode : std::int32_t {
  BINDING_UNBOUND = 0,
  BINDING_INPUT_FIELD = 1,
  BINDING_MODE_FIELD = 2,
  BINDING_OUTPUT_FIELD = 3,
  BINDING_OWN_STORAGE = 100,
  BINDING_NO_VARIABLE = 101,
};

// Pin layouts, chosen by the host word given to makeModule.
enum Layout : std::uint32_t {
  // In, Mode, a GUI-side pin, Out, Extra (repeating): DSP numbers 0, 1, 2, 3.
  LAYOUT_GUI_PIN_IN_MIDDLE = 0,
  // In, Mode, Out, and a GUI-side pin last.
  LAYOUT_GUI_PIN_LAST = 1,
  // Three legal uses of IO_PATCH_STORE, then an input that breaks the rule.
  LAYOUT_PATCH_STORE = 2,
  // One pin without a variable for each data type, and a GUI pin kept on the DSP side.
  LAYOUT_OWN_STORAGE = 3,
};

// Values of the Mode list pin: what the module does when Mode changes.
enum Mode : std::int16_t {
  MODE_NOTHING = 0,      // installs ProcessNothing
  MODE_ONES = 1,         // installs a function writing 1.0 to Out
  MODE_COPY = 2,         // installs a function copying In to Out
  MODE_ALLOCATE = 3,     // installs a function that allocates on the heap
  MODE_SAME_AGAIN = 4,   // installs the function already in force
  MODE_SEND_STATUS = 5,  // sends STATUS_STREAMING on Out at the current clock
  MODE_SLEEP = 6,        // asks the host to sleep
};

// Values of MOD_MESSAGE's value argument.
enum Message : std::int32_t {
  MESSAGE_GET_PIN_0 = 1,            // GetPin(0)
  MESSAGE_CURRENT_SAMPLE_OF = 2,    // GetPin(index)->CurrentSample()
  MESSAGE_REPORT_STATUS_OF = 3,     // report GetPin(index)'s status
  MESSAGE_SEND_TO_GUI = 4,          // HOST_SEND_TO_GUI with value = index
  MESSAGE_REPORT_ROUNDING = 5,      // the four PROBE_ROUNDING reports
  MESSAGE_LEAVE_X87_CONTROL = 6,    // writes index into the x87 control word and returns
};

inline constexpr std::uint32_t kProbeDspMagic = 0x50524F42;

}  // namespace kestrel::probe
