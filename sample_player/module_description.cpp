// The module description and the 23 pins of the sample player.
#include "sample_player/module_description.h"

#include <cstddef>

#include "sample_player/module.h"

namespace kestrel::sample_player {

const ModuleDescription kModuleDescription = {
    "Kestrel_Sample_Player",
    "Sample_Player_Kestrel2007",
    "Sample Playback (Using Tone_Vault)\n"
    "Ver:2.56\n"
    "Plays one sample of a linked sample bank, with loops, zero crossings and loop shift.",
    false,
    0,
};

namespace {

// "first,first+1,...,last" as a constant text.
template <int First, int Last>
struct NumberList {
  static constexpr std::size_t kCapacity = 8 * (Last - First + 1);
  char text[kCapacity] = {};

  constexpr NumberList() {
    std::size_t at = 0;
    for (int n = First; n <= Last; ++n) {
      if (n != First) text[at++] = ',';
      char digits[8] = {};
      int count = 0;
      int rest = n;
      do {
        digits[count++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
      } while (rest != 0);
      while (count > 0) text[at++] = digits[--count];
    }
    text[at] = '\0';
  }
};

constexpr NumberList<1, 128> kSampleNumberList;
constexpr NumberList<0, 256> kLoopShiftList;

struct PinText {
  std::int32_t direction;
  std::int32_t datatype;
  const char* name;
  const char* default_text;
  const char* extra_text;
};

// Indexed by PinIndex; each row's variable is bound in DescribePin.
constexpr PinText kPins[kPinCount] = {
    {DR_IN, DT_FSAMPLE, ">Kestrel_Sample Link", "", nullptr},
    {DR_IN, DT_FSAMPLE, "Playback Rate (ratio)", "1.000", nullptr},
    {DR_IN, DT_FSAMPLE, "Gate/Trigger", "0.000", nullptr},
    {DR_IN, DT_LIST, "Sample #", "0", kSampleNumberList.text},
    {DR_OUT, DT_FSAMPLE, "Left", nullptr, nullptr},
    {DR_OUT, DT_FSAMPLE, "Right", nullptr, nullptr},
    {DR_IN, DT_FSAMPLE, "Root Pitch Adjust (ratio)", "1.000", nullptr},
    {DR_IN, DT_LIST, "Playback Mod Accuracy", "1", "Low,High"},
    {DR_IN, DT_LIST, "Wave Quality", "1", "Normal=1"},
    {DR_IN, DT_LIST, "Active", "0", "OFF,ON"},
    {DR_IN, DT_LIST, "Play Paramaters", "0", "Sample,User"},
    {DR_IN, DT_LIST, "User Loop Mode", "0", "Forward,Alternate"},
    {DR_IN, DT_LIST, "User Play Mode", "3", "End=3,Loop/Rel=4,Osc=5"},
    {DR_IN, DT_FSAMPLE, "User Start %", "0", "99.9,0,99.9,0"},
    {DR_IN, DT_FSAMPLE, "User End %", "100", "100,0.1,100,0.1"},
    {DR_IN, DT_FSAMPLE, "User Loop Start %", "0", "99.9,0,99.9,0"},
    {DR_IN, DT_FSAMPLE, "User Loop End %", "100", "100,0.1,100,0.1"},
    {DR_IN, DT_FSAMPLE, "User Loop Fraction", "0", "1.0,0,1.0,0"},
    {DR_IN, DT_LIST, "User Locate Zero Crossing?", "0", "OFF,ON"},
    {DR_IN, DT_LIST, "Loop Shift Index", "0", kLoopShiftList.text},
    {DR_IN, DT_FSAMPLE, "Start Shift %", "0", "99.0,0,99.0,0"},
    {DR_IN, DT_LIST, "Sample Position Mode", "0",
     "OFF,10Hz=10,20Hz=20,30Hz=30,40Hz=40,50Hz=50,60Hz=60,70Hz=70,80Hz=80,90Hz=90,100Hz=100"},
    {DR_OUT, DT_FSAMPLE, "Sample Position % (*Indicator)", "0", nullptr},
};

}  // namespace

bool Module::DescribePin(std::int32_t index, PinProperties* props) {
  void* const variables[kPinCount] = {
      &m_link_in,        &m_rate_in,           &m_gate_in,           &m_sample_number,
      &m_left_out,       &m_right_out,         &m_root_pitch_in,     &m_mod_accuracy,
      &m_wave_quality,   &m_active,            &m_play_params,       &m_user_loop_mode,
      &m_user_play_mode, &m_user_start_in,     &m_user_end_in,       &m_user_loop_start_in,
      &m_user_loop_end_in, &m_user_loop_fraction_in, &m_user_zero_cross, &m_loop_shift_index,
      &m_start_shift_in, &m_position_mode,     &m_position_out,
  };
  if (index < 0 || index >= kPinCount) return false;
  const PinText& pin = kPins[index];
  props->variable = variables[index];
  props->direction = pin.direction;
  props->datatype = pin.datatype;
  props->name = pin.name;
  props->default_text = pin.default_text;
  props->extra_text = pin.extra_text;
  return true;
}

}  // namespace kestrel::sample_player
