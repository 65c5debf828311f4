// The envelope's 49 pins as DescribePin reports them.
#include "host_frame/pin_description.h"
#include "stage_envelope/envelope_module.h"

namespace kestrel::stage_envelope {

namespace {

// Holds one description row per pin and, when asked for a pin by index, pairs that row with the
// address of the module member belonging to the same pin. The index picks the row directly but
// finds the member through the PIN_ constants, so row order and constants have to agree. A row
// moved alone would give a pin the name and range of one member and the storage of another.
constexpr const char kLevelRange[] = "10,-10,10,-10";
constexpr const char kShapeList[] =
    "Linear,Exp,Inv.Exp,Exp2,Inv.Exp2,Root,Inv.Root,Exp.Root,Inv.Exp.Root,S_Crv,Inv.S_Crv,S_Crv2,"
    "Inv.S_Crv2,Step";
// The position is the pin's value: PickUp is 0 and ReStart is 1, the value the stage engine
// compares with. The default "1" of both mode pins therefore selects ReStart.
constexpr const char kPickUpReStart[] = "PickUp,ReStart";
constexpr const char kOffOn[] = "OFF,ON";

constexpr PinDescription Level(const char* name) {
  return {name, DR_IN, DT_FSAMPLE, "0.0", kLevelRange, 0};
}
constexpr PinDescription Time(const char* name) { return {name, DR_IN, DT_FSAMPLE, "0.0", nullptr, 0}; }
constexpr PinDescription Shape(const char* name) { return {name, DR_IN, DT_LIST, "0", kShapeList, 0}; }

// A surplus row fails to compile, but a missing one does not: the array would end in an empty row
// and the rows after the gap would move down by one.
constexpr PinDescription kPins[kPinCount] = {
    {"Gate/Trigger", DR_IN, DT_FSAMPLE, "0.0", nullptr, 0},
    {"Time Scaler (Ratio)", DR_IN, DT_FSAMPLE, "1.00", "2,0,2,0", 0},
    {"Env.Out", DR_OUT, DT_FSAMPLE, nullptr, nullptr, 0},
    {"Sustain Stage", DR_IN, DT_LIST, "3", "OFF=-1,1=1,2,3,4,5,6,7,8,9,10,11", 0},
    {"Repeat From Stage", DR_IN, DT_LIST, "-1", "OFF=-1,Start,1,2,3,4,5,6,7,8,9,10,11", 0},
    Level("Start Level"),
    Level("Level 1"), Level("Level 2"), Level("Level 3"), Level("Level 4"),
    Level("Level 5"), Level("Level 6"), Level("Level 7"), Level("Level 8"),
    Level("Level 9"), Level("Level 10"), Level("Level 11"), Level("Level 12"),
    Time("Time 1"), Time("Time 2"), Time("Time 3"), Time("Time 4"),
    Time("Time 5"), Time("Time 6"), Time("Time 7"), Time("Time 8"),
    Time("Time 9"), Time("Time 10"), Time("Time 11"), Time("Time 12"),
    Shape("Shape 1"), Shape("Shape 2"), Shape("Shape 3"), Shape("Shape 4"),
    Shape("Shape 5"), Shape("Shape 6"), Shape("Shape 7"), Shape("Shape 8"),
    Shape("Shape 9"), Shape("Shape 10"), Shape("Shape 11"), Shape("Shape 12"),
    {"Time Mode", DR_IN, DT_LIST, "0", "Time(s),Time(ms)", 0},
    {"ReTrigger Mode", DR_IN, DT_LIST, "1", kPickUpReStart, 0},
    {"Repeat Mode", DR_IN, DT_LIST, "1", kPickUpReStart, 0},
    {"Fast Gate/Osc Mode", DR_IN, DT_LIST, "0", kOffOn, 0},
    {"Active", DR_IN, DT_LIST, "0", kOffOn, 0},
    {"Display Update Rate", DR_IN, DT_LIST, "1", "Slow,Med,Fast", 0},
    {"Kestrel_Envelope Info>", DR_OUT, DT_INTEGER, nullptr, nullptr, IO_UI_COMMUNICATION},
};

}  // namespace

bool Module::DescribePin(std::int32_t index, PinProperties* props) {
  // The check comes before the table access; a refused index leaves props untouched.
  if (index < 0 || index >= kPinCount) return false;
  const PinDescription& text = kPins[index];
  void* variable = nullptr;
  // Level 1 stands in row 6, so Level 3 in row 8 gives m_level_buffers[2]. The three ranges rely
  // on levels, times and shapes being adjacent blocks in that order.
  if (index >= PIN_LEVEL_1 && index < PIN_TIME_1) {
    variable = &m_level_buffers[index - PIN_LEVEL_1];
  } else if (index >= PIN_TIME_1 && index < PIN_SHAPE_1) {
    variable = &m_time_buffers[index - PIN_TIME_1];
  } else if (index >= PIN_SHAPE_1 && index < PIN_TIME_MODE) {
    variable = &m_shapes[index - PIN_SHAPE_1];
  } else {
    // Start Level comes before Level 1 and has a member of its own, so it is handled here and not
    // by the level range.
    switch (index) {
      case PIN_GATE: variable = &m_gate_buffer; break;
      case PIN_TIME_SCALER: variable = &m_time_scaler_buffer; break;
      case PIN_ENV_OUT: variable = &m_env_out_buffer; break;
      case PIN_SUSTAIN_STAGE: variable = &m_sustain_stage_value; break;
      case PIN_REPEAT_FROM_STAGE: variable = &m_repeat_from_value; break;
      case PIN_START_LEVEL: variable = &m_start_level_buffer; break;
      case PIN_TIME_MODE: variable = &m_time_mode_value; break;
      case PIN_RETRIGGER_MODE: variable = &m_retrigger_mode_value; break;
      case PIN_REPEAT_MODE: variable = &m_repeat_mode_value; break;
      case PIN_FAST_GATE: variable = &m_fast_gate_value; break;
      case PIN_ACTIVE: variable = &m_active_value; break;
      case PIN_DISPLAY_UPDATE_RATE: variable = &m_display_update_rate_value; break;
      default: break;  // the information pin lives on the GUI side
    }
  }
  WritePinDescription(text, variable, props);
  return true;
}

}  // namespace kestrel::stage_envelope
