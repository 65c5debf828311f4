// The module description and the 23 pins of the sample player.
#include "sample_player/module_description.h"

#include <cstddef>

#include "host_frame/pin_description.h"
#include "sample_player/module.h"

namespace kestrel::sample_player {

// Supplies the host with the module's identity and its pins. The fixed part of a pin, its name,
// direction, type, default and list text, is a row of kPins built at compile time; DescribePin
// joins that row with the address of the member that receives the pin's buffer or value. Both
// arrays are indexed by PinIndex, so a pin that is added or moved must change place in the enum,
// in kPins and in the variables array together.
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
  // Eight bytes per number leave room for a comma and up to seven digits, and the first number's
  // unused comma makes room for the terminator. 1 to 128 takes 403 characters out of 1024.
  static constexpr std::size_t kCapacity = 8 * (Last - First + 1);
  char text[kCapacity] = {};

  // First must be 0 or more, since a digit is formed as '0' plus a remainder.
  constexpr NumberList() {
    std::size_t at = 0;
    for (int n = First; n <= Last; ++n) {
      if (n != First) text[at++] = ',';
      char digits[8] = {};
      int count = 0;
      int rest = n;
      // The test comes last so that 0 still yields one digit. Digits arrive lowest first, 128 as
      // 8, 2, 1, and the loop below copies them out in reverse.
      do {
        digits[count++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
      } while (rest != 0);
      while (count > 0) text[at++] = digits[--count];
    }
    text[at] = '\0';
  }
};

// kPins stores pointers into these texts, so both objects need static storage.
constexpr NumberList<1, 128> kSampleNumberList;
constexpr NumberList<0, 256> kLoopShiftList;

// Indexed by PinIndex; each row's variable is bound in DescribePin.
constexpr PinDescription kPins[kPinCount] = {
    {">Kestrel_Sample Link", DR_IN, DT_FSAMPLE, "", nullptr, 0},
    {"Playback Rate (ratio)", DR_IN, DT_FSAMPLE, "1.000", nullptr, 0},
    {"Gate/Trigger", DR_IN, DT_FSAMPLE, "0.000", nullptr, 0},
    {"Sample #", DR_IN, DT_LIST, "0", kSampleNumberList.text, 0},
    {"Left", DR_OUT, DT_FSAMPLE, nullptr, nullptr, 0},
    {"Right", DR_OUT, DT_FSAMPLE, nullptr, nullptr, 0},
    {"Root Pitch Adjust (ratio)", DR_IN, DT_FSAMPLE, "1.000", nullptr, 0},
    {"Playback Mod Accuracy", DR_IN, DT_LIST, "1", "Low,High", 0},
    {"Wave Quality", DR_IN, DT_LIST, "1", "Normal=1", 0},
    {"Active", DR_IN, DT_LIST, "0", "OFF,ON", 0},
    {"Play Paramaters", DR_IN, DT_LIST, "0", "Sample,User", 0},
    {"User Loop Mode", DR_IN, DT_LIST, "0", "Forward,Alternate", 0},
    {"User Play Mode", DR_IN, DT_LIST, "3", "End=3,Loop/Rel=4,Osc=5", 0},
    {"User Start %", DR_IN, DT_FSAMPLE, "0", "99.9,0,99.9,0", 0},
    {"User End %", DR_IN, DT_FSAMPLE, "100", "100,0.1,100,0.1", 0},
    {"User Loop Start %", DR_IN, DT_FSAMPLE, "0", "99.9,0,99.9,0", 0},
    {"User Loop End %", DR_IN, DT_FSAMPLE, "100", "100,0.1,100,0.1", 0},
    {"User Loop Fraction", DR_IN, DT_FSAMPLE, "0", "1.0,0,1.0,0", 0},
    {"User Locate Zero Crossing?", DR_IN, DT_LIST, "0", "OFF,ON", 0},
    {"Loop Shift Index", DR_IN, DT_LIST, "0", kLoopShiftList.text, 0},
    {"Start Shift %", DR_IN, DT_FSAMPLE, "0", "99.0,0,99.0,0", 0},
    {"Sample Position Mode", DR_IN, DT_LIST, "0",
     "OFF,10Hz=10,20Hz=20,30Hz=30,40Hz=40,50Hz=50,60Hz=60,70Hz=70,80Hz=80,90Hz=90,100Hz=100", 0},
    {"Sample Position % (*Indicator)", DR_OUT, DT_FSAMPLE, "0", nullptr, 0},
};

}  // namespace

bool Module::DescribePin(std::int32_t index, PinProperties* props) {
  // The void pointers drop the member types, so the compiler cannot notice a wrong order:
  // DT_FSAMPLE rows need a float* member, DT_LIST rows an int16 one.
  void* const variables[kPinCount] = {
      &m_link_in,        &m_rate_in,           &m_gate_in,           &m_sample_number,
      &m_left_out,       &m_right_out,         &m_root_pitch_in,     &m_mod_accuracy,
      &m_wave_quality,   &m_active,            &m_play_params,       &m_user_loop_mode,
      &m_user_play_mode, &m_user_start_in,     &m_user_end_in,       &m_user_loop_start_in,
      &m_user_loop_end_in, &m_user_loop_fraction_in, &m_user_zero_cross, &m_loop_shift_index,
      &m_start_shift_in, &m_position_mode,     &m_position_out,
  };
  // Checked before kPins is indexed; 22 is the last index accepted.
  if (index < 0 || index >= kPinCount) return false;
  const PinDescription& pin = kPins[index];
  WritePinDescription(pin, variables[index], props);
  return true;
}

}  // namespace kestrel::sample_player
