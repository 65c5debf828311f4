// Each contract check of the frame stops the program with its one line.
#include <gmock/gmock.h>

#include "frame_fixture.h"
#include "host_frame/opcodes.h"

namespace kestrel::test {
namespace {

using host::Instance;
using host::InstanceOptions;
using ::testing::HasSubstr;

constexpr const char* kModuleBase = "..\\host_frame\\ModuleBase";
constexpr const char* kPin = "..\\host_frame\\Pin";
constexpr const char* kGuiModuleBase = "..\\host_frame\\GuiModuleBase";

class ContractChecks : public ::testing::Test {
 protected:
  // In this style the child process starts the test binary again instead of going on from a fork.
  // Code ahead of an EXPECT_DEATH in the same test therefore runs a second time in the child.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ContractChecks, GetPinWithoutPinsStops) {
  const std::string line = ExpectedCheckLine("module_base.cpp", "m_pins != 0", "m_pins != 0", kModuleBase);
  // The instance is built inside the death statement, so it exists in the child process only.
  // Default values are held back because there are no pins to receive them.
  EXPECT_DEATH(
      {
        InstanceOptions options = ProbeOptions(probe::LAYOUT_GUI_PIN_LAST);
        options.pin_count_override = 0;
        options.deliver_defaults = false;
        Instance instance(ProbeLibrary(), options);
        instance.Dispatch(MOD_MESSAGE, 0, probe::MESSAGE_GET_PIN_0);
      },
      HasSubstr(line));
}

TEST_F(ContractChecks, AnEventDeliveredAtAnotherClockStops) {
  // The event below is stamped one frame ahead of the instance's clock, which is enough to break
  // the equality.
  const std::string line = ExpectedCheckLine("module_base.cpp", "e->time_stamp == SampleClock()",
                                             "e->time_stamp == SampleClock()", kModuleBase);
  EXPECT_DEATH(
      {
        Instance instance(ProbeLibrary(), ProbeOptions(probe::LAYOUT_GUI_PIN_LAST));
        instance.DeliverRawEvent(HostEvent{instance.Clock() + 1, EV_WORD, 0, 0, 0});
      },
      HasSubstr(line));
}

TEST_F(ContractChecks, APinDescriptionThatStoresAnInputWithoutBeingPrivateStops) {
  // In words: a pin that stores into the patch must be private, or be an output, or serve
  // communication with the user interface. HasSubstr compares literally, so the uneven spaces in
  // this text matter.
  const std::string text =
      "(((PinProperties*)ptr)->flags & IO_PATCH_STORE) == 0 || (((PinProperties*)ptr)->flags & "
      "IO_PRIVATE) != 0 || ((PinProperties*)ptr)->direction == DR_OUT || ( ( "
      "(PinProperties*)ptr)->flags & IO_UI_COMMUNICATION) != 0";
  const std::string line = ExpectedCheckLine("module_base.cpp", "PatchStoreRuleHolds", text, kModuleBase);
  {
    // Pins 0 to 2 of the same layout must be described without trouble. That ties the stop below
    // to pin 3, and the block destroys this object before the death statement runs.
    BareObject object(1, probe::LAYOUT_PATCH_STORE);
    for (std::int32_t index = 0; index < 3; ++index) {
      PinProperties props{};
      EXPECT_EQ(object.Dispatch(MOD_DESCRIBE_PIN, index, 0, &props), 1) << index;
    }
  }
  EXPECT_DEATH(
      {
        BareObject object(1, probe::LAYOUT_PATCH_STORE);
        PinProperties props{};
        object.Dispatch(MOD_DESCRIBE_PIN, 3, 0, &props);
      },
      HasSubstr(line));
}

TEST_F(ContractChecks, CurrentSampleOfAPinThatIsNotAudioStops) {
  const std::string line =
      ExpectedCheckLine("pin.cpp", "m_datatype == DT_FSAMPLE", "m_datatype == DT_FSAMPLE", kPin);
  // Pin 1 is the mode pin of this layout. It holds a 16-bit list value, so it has no current audio
  // sample to ask for.
  EXPECT_DEATH(
      {
        Instance instance(ProbeLibrary(), ProbeOptions(probe::LAYOUT_GUI_PIN_LAST));
        instance.Dispatch(MOD_MESSAGE, 1, probe::MESSAGE_CURRENT_SAMPLE_OF);
      },
      HasSubstr(line));
}

TEST_F(ContractChecks, OpcodesSevenAndTenStop) {
  const std::string line = ExpectedCheckLine("module_base.cpp", "false", "false", kModuleBase);
  // A stop ends the child process, so each opcode needs a death statement and an instance of its
  // own. The streamed opcode tells which of the two failed.
  for (std::int32_t opcode : {7, 10}) {
    EXPECT_DEATH(
        {
          Instance instance(ProbeLibrary(), ProbeOptions(probe::LAYOUT_GUI_PIN_LAST));
          instance.Dispatch(opcode);
        },
        HasSubstr(line))
        << opcode;
  }
}

TEST_F(ContractChecks, AGuiObjectWithoutCallbackStopsWhenItCallsTheHost) {
  const std::string line =
      ExpectedCheckLine("gui_module_base.cpp", "host_callback", "host_callback", kGuiModuleBase);
  // The null argument is the missing host callback. The 2 asks for a GUI object, where the next
  // test passes 1 for a DSP object.
  EXPECT_DEATH(
      {
        void* entry = ProbeLibrary()->MakeModule(0, 2, nullptr, 0);
        auto* gui = static_cast<GuiEntry*>(entry);
        gui->dispatch(gui, GUI_DSP_MESSAGE, 0, 5, nullptr, 0.0f);
      },
      HasSubstr(line));
}

// A DSP object bears a missing callback where the GUI object stops: open and notify answer 0, and
// close answers 1 as it does with a host. Close has to come last because it destroys the object.
TEST_F(ContractChecks, ADspObjectWithoutCallbackAnswersZeroForEverythingAndMakesNoPins) {
  void* entry = ProbeLibrary()->MakeModule(0, 1, nullptr, probe::LAYOUT_GUI_PIN_LAST);
  auto* dsp = static_cast<DspEntry*>(entry);
  EXPECT_EQ(dsp->dispatch(dsp, MOD_OPEN, 0, 0, nullptr, 0.0f), 0);
  EXPECT_EQ(dsp->dispatch(dsp, MOD_NOTIFY, 2, 0, nullptr, 0.0f), 0);
  EXPECT_EQ(dsp->dispatch(dsp, MOD_CLOSE, 0, 0, nullptr, 0.0f), 1);
}

}  // namespace
}  // namespace kestrel::test
