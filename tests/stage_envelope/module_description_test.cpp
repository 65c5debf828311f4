// What the library says about itself and its 49 pins.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "envelope_rig.h"
#include "host/instance.h"
#include "host_frame/opcodes.h"
#include "host_frame/pin_properties.h"

namespace kestrel::test {
namespace {

// Checks what the envelope library reports about itself: the module info record, its refusal of
// other module numbers and types, and the list of 49 pins. Each test builds its own rig from a
// default patch and questions the library or instance behind it, without rendering audio. Pin
// texts are compared whole, so rewording one in the module means editing it here as well. Lines
// cuts the info text at newlines; blank lines stay as empty strings, and a final newline adds
// none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(EnvelopeDescription, TheModuleInfoNamesTheEnvelopeAndLeavesExtraFlagsAlone) {
  EnvelopeRig rig(EnvelopePatch{});
  ModuleInfo info{};
  // Both fields start with marked bits so that a written field can be told from an untouched one:
  // flags must be replaced outright by 512, while extra_flags must come back as it went in.
  info.flags = 0xAAAA5555u;
  info.extra_flags = 0x12345678u;
  ASSERT_EQ(rig.Instance().Library().GetModuleProperties(0, &info), 1);
  EXPECT_STREQ(info.name, "Kestrel_EnvelopeV2_12");
  EXPECT_STREQ(info.identifier, "EnvelopeV2_12_Stage_Kestrel2007");
  EXPECT_EQ(info.flags, 512u);
  EXPECT_EQ(info.extra_flags, 0x12345678u);
  EXPECT_EQ(info.interface_version, 2230);

  const std::vector<std::string> about = Lines(info.about);
  const std::vector<std::string> fixed_lines = {
      "Each stage has Independent Level/Time and Shape (Contour)",
      "This envelope has a variable Sustain stage with stage Repeating capability",
      "For a 'one-shot' envelope set:- 'Sustain Stage'=OFF and 'Repeat From Stage'= OFF",
      "For an 'All repeating' envelope set:- 'Sustain Stage'= OFF and 'Repeat From Stage'= Start",
      "",
      "Gate/Trigger: When High (non zero) the Envelope will trigger and repeat if required until released (Off)",
      "Time Scaler: Adjusts all stage times by this ratio - for Keyboard tracking etc",
      "Sustain Stage: Sets which stage is 'sustained' (Held) while the Gate is High",
      "   OFF: no sustain stage - the envelope will continue to the end",
      "Repeat From Stage: If set the envelope will go back to this stage when the 'Sustain Stage' point is reached",
      "   If 'Sustain_Stage' is OFF the envelope will repeat from this stage when the envelope ends",
      "ReTrigger/Repeat Mode: ReStart: Uses the Level set in the envelope",
      "   PickUp: Uses the Last envelope output level",
      "Fast Gate/Osc Mode: Set to ON *Only* if triggering the Envelope at *Audio Rates*",
      "   Output stays 'Running' and module uses less CPU",
      "Active: Off,On",
      "",
  };
  // Three lines precede the 17 fixed ones, so at least 20 are needed. Stopping here keeps the
  // indexing below inside the vector. Lines after the fixed block are allowed and not compared.
  ASSERT_GE(about.size(), 3 + fixed_lines.size());
  EXPECT_EQ(about[0], "Independent Multi-Stage Envelope Generator with Repeat & One_shot capability");
  // With position 0, rfind can match only at the very start, so this is a prefix test and the rest
  // of the version line may change.
  EXPECT_EQ(about[1].rfind("Ver:2.2", 0), 0u) << about[1];
  EXPECT_EQ(about[2], "");
  for (std::size_t i = 0; i < fixed_lines.size(); ++i) EXPECT_EQ(about[3 + i], fixed_lines[i]);
}

TEST(EnvelopeDescription, OtherIndexesAndTypesCreateNothing) {
  EnvelopeRig rig(EnvelopePatch{});
  const host::ModuleLibrary& library = rig.Instance().Library();
  for (std::int32_t index : {1, -1}) {
    ModuleInfo info{};
    // A mark: a refused call must leave the record alone, so flags keeps 77 and name stays null.
    info.flags = 77;
    EXPECT_EQ(library.GetModuleProperties(index, &info), 0);
    EXPECT_EQ(info.name, nullptr);
    EXPECT_EQ(info.flags, 77u);
  }
  EXPECT_EQ(library.MakeModule(0, 3, nullptr, 0), nullptr);
  EXPECT_EQ(library.MakeModule(1, 1, nullptr, 0), nullptr);
}

TEST(EnvelopeDescription, The49PinsAreDescribedInOrder) {
  struct Expected {
    std::string name;
    std::int32_t direction;
    std::int32_t datatype;
    const char* default_text;  // null: none
    const char* extra_text;
  };
  const char* kLevelRange = "10,-10,10,-10";
  const char* kShapes =
      "Linear,Exp,Inv.Exp,Exp2,Inv.Exp2,Root,Inv.Root,Exp.Root,Inv.Exp.Root,S_Crv,Inv.S_Crv,"
      "S_Crv2,Inv.S_Crv2,Step";
  // Rows stand in pin order: 6 here, Levels at 6 to 17, Times at 18 to 29, Shapes at 30 to 41 and
  // the 7 tail rows at 42 to 48. A row inserted early shifts all later pin numbers.
  std::vector<Expected> expected = {
      {"Gate/Trigger", DR_IN, DT_FSAMPLE, "0.0", nullptr},
      {"Time Scaler (Ratio)", DR_IN, DT_FSAMPLE, "1.00", "2,0,2,0"},
      {"Env.Out", DR_OUT, DT_FSAMPLE, nullptr, nullptr},
      {"Sustain Stage", DR_IN, DT_LIST, "3", "OFF=-1,1=1,2,3,4,5,6,7,8,9,10,11"},
      {"Repeat From Stage", DR_IN, DT_LIST, "-1", "OFF=-1,Start,1,2,3,4,5,6,7,8,9,10,11"},
      {"Start Level", DR_IN, DT_FSAMPLE, "0.0", kLevelRange},
  };
  for (int j = 1; j <= 12; ++j) expected.push_back({"Level " + std::to_string(j), DR_IN, DT_FSAMPLE, "0.0", kLevelRange});
  for (int j = 1; j <= 12; ++j) expected.push_back({"Time " + std::to_string(j), DR_IN, DT_FSAMPLE, "0.0", nullptr});
  for (int j = 1; j <= 12; ++j) expected.push_back({"Shape " + std::to_string(j), DR_IN, DT_LIST, "0", kShapes});
  const std::vector<Expected> tail = {
      {"Time Mode", DR_IN, DT_LIST, "0", "Time(s),Time(ms)"},
      {"ReTrigger Mode", DR_IN, DT_LIST, "1", "PickUp,ReStart"},
      {"Repeat Mode", DR_IN, DT_LIST, "1", "PickUp,ReStart"},
      {"Fast Gate/Osc Mode", DR_IN, DT_LIST, "0", "OFF,ON"},
      {"Active", DR_IN, DT_LIST, "0", "OFF,ON"},
      {"Display Update Rate", DR_IN, DT_LIST, "1", "Slow,Med,Fast"},
      {"Kestrel_Envelope Info>", DR_OUT, DT_INTEGER, nullptr, nullptr},
  };
  expected.insert(expected.end(), tail.begin(), tail.end());

  EnvelopeRig rig(EnvelopePatch{});
  const auto& pins = rig.Instance().Pins();
  // The table has 49 rows too, so this also keeps expected[i] in range. A new pin needs a row here
  // and new values for 48 and 49 below.
  ASSERT_EQ(pins.size(), 49u);
  for (std::size_t i = 0; i < pins.size(); ++i) {
    const host::PinInfo& pin = pins[i];
    const Expected& want = expected[i];
    SCOPED_TRACE("pin " + std::to_string(i));
    EXPECT_EQ(pin.name, want.name);
    EXPECT_EQ(pin.direction, want.direction);
    EXPECT_EQ(pin.datatype, want.datatype);
    // Presence is compared apart from the text, so a missing default is not taken for a blank one
    // and null is never compared as text.
    EXPECT_EQ(pin.has_default_text, want.default_text != nullptr);
    if (want.default_text != nullptr) {
      EXPECT_EQ(pin.default_text, want.default_text);
    }
    EXPECT_EQ(pin.has_extra_text, want.extra_text != nullptr);
    if (want.extra_text != nullptr) {
      EXPECT_EQ(pin.extra_text, want.extra_text);
    }
    // The last pin has no variable behind it and its dsp number is -1; for the 48 before it, the
    // dsp number equals the position in the list.
    const bool gui_side = i == 48;
    EXPECT_EQ(pin.flags, gui_side ? static_cast<std::uint32_t>(IO_UI_COMMUNICATION) : 0u);
    EXPECT_EQ(pin.variable == nullptr, gui_side);
    EXPECT_EQ(pin.dsp_number, gui_side ? -1 : static_cast<std::int32_t>(i));
  }
  PinProperties props{};
  EXPECT_EQ(rig.Instance().Dispatch(MOD_DESCRIBE_PIN, 49, 0, &props), 0);
}

}  // namespace
}  // namespace kestrel::test
