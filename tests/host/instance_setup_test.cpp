/*
 * Builds host instances over probe modules and reads back what each module logged, so the tests
 * see setup from the module's side. An instance copies the pin descriptions, announces sample rate
 * and block size, opens its DSP and GUI objects and, unless told to wait, delivers the pin
 * defaults as changes. Later tests vary the options and close the objects by hand.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/host_error.h"
#include "host/instance.h"
#include "host_frame/opcodes.h"
#include "probe_fixture.h"
#include "probe_protocol.h"

namespace kestrel::host {
namespace {

using ::testing::ElementsAre;
using host_probe::PIN_AUX;
using host_probe::PIN_IN;
using host_probe::PIN_MODE;

TEST(InstanceSetup, CopiesEveryPinDescriptionAndNumbersTheDspPins) {
  Instance instance(ProbeLibrary(), ProbeOptions());
  const auto& pins = instance.Pins();
  ASSERT_EQ(pins.size(), 5u);
  EXPECT_EQ(instance.DspPinCount(), 4);
  EXPECT_EQ(pins[2].name, "Mode");
  EXPECT_EQ(pins[2].default_text, "2");
  EXPECT_EQ(pins[2].extra_text, "Silent,Copy=2,Clock,Status,Sleep,Allocate,Gui");
  EXPECT_FALSE(pins[3].has_default_text);
  // DSP pins are numbered among themselves and a GUI pin gets -1, so the fifth pin counts in
  // Pins() but not in DspPinCount(), and asking for its DSP number by name throws.
  std::vector<std::int32_t> dsp_numbers;
  for (const PinInfo& pin : pins) dsp_numbers.push_back(pin.dsp_number);
  EXPECT_THAT(dsp_numbers, ElementsAre(0, 1, 2, 3, -1));
  EXPECT_EQ(instance.DspNumberOf("Out"), 3);
  EXPECT_THROW(instance.DspNumberOf("Gui Word"), HostError);
}

TEST(InstanceSetup, DeliversEachInputsDefaultInPinOrder) {
  Instance instance(ProbeLibrary(), ProbeOptions(64, 500));
  // "5" arrives as 0.5 and "-2.5" as -0.25 (the unbound pin, through HOST_PIN_BUFFER);
  // the list default "2" is the item value of "Copy=2".
  EXPECT_THAT(PinChanges(instance), ElementsAre(PinChange{PIN_IN, STATUS_ONE_CHANGE, 500, 0.5f},
                                                PinChange{PIN_AUX, STATUS_ONE_CHANGE, 500, -0.25f},
                                                PinChange{PIN_MODE, STATUS_ONE_CHANGE, 500, 2.0f}));
  // In this mode Out is In plus Aux, so 0.5 + -0.25 gives a constant 0.25.
  instance.ProcessBlock();
  EXPECT_THAT(OutputOf(instance, host_probe::PIN_OUT), ::testing::Each(0.25f));
}

TEST(InstanceSetup, DefaultsWaitUntilTheCallerDeliversThem) {
  InstanceOptions options = ProbeOptions();
  options.deliver_defaults = false;
  Instance instance(ProbeLibrary(), options);
  instance.ProcessBlock();
  EXPECT_TRUE(PinChanges(instance).empty());
  EXPECT_TRUE(ProcessCalls(instance).empty());
  // A start feed set before delivery takes the place of the pin's own default, so In arrives as
  // 2.0 and not 0.5, while the other two pins keep theirs. The changes carry clock 64 because the
  // block run before delivery moved the clock although the module was not called.
  instance.SetStartFeed(PIN_IN, PinFeed::Float(2.0f));
  instance.DeliverDefaults();
  EXPECT_THAT(PinChanges(instance), ElementsAre(PinChange{PIN_IN, STATUS_ONE_CHANGE, 64, 2.0f},
                                                PinChange{PIN_AUX, STATUS_ONE_CHANGE, 64, -0.25f},
                                                PinChange{PIN_MODE, STATUS_ONE_CHANGE, 64, 2.0f}));
}

TEST(InstanceSetup, AnnouncesSampleRateAndBlockSizeBeforeOpening) {
  InstanceOptions options;
  options.sample_rate = 48000.0f;
  options.block_size_frames = 32;
  options.host_word = probe::LAYOUT_GUI_PIN_LAST;
  Instance instance(LoadTestModule("frame_probe"), options);
  const auto opened = instance.Log().WithOpcode(probe::PROBE_OPENED);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].value, 32);
  EXPECT_EQ(opened[0].opt, 48000.0f);
}

TEST(InstanceSetup, PinCountCanBeOverriddenAndExtraPinsGetBuffers) {
  InstanceOptions options;
  options.host_word = probe::LAYOUT_GUI_PIN_IN_MIDDLE;
  options.pin_count_override = 6;
  Instance instance(LoadTestModule("frame_probe"), options);
  // In, Mode, Out, Extra are described DSP pins; 4 and 5 repeat Extra in storage of their own.
  EXPECT_EQ(instance.DspPinCount(), 4);
  const auto bindings = instance.Log().WithOpcode(probe::PROBE_PIN_BINDING);
  ASSERT_EQ(bindings.size(), 6u);
  for (int extra = 3; extra < 6; ++extra) {
    EXPECT_EQ(bindings[extra].value, probe::BINDING_OWN_STORAGE) << extra;
    EXPECT_NE(instance.Buffer(extra), nullptr) << extra;
  }
  // One buffer request for each of pins 3 to 5, which the module leaves unbound.
  EXPECT_EQ(instance.Log().CountOf(HOST_PIN_BUFFER), 3u);
}

TEST(InstanceSetup, BothObjectsCarryTheCallersHostWord) {
  // Zero is a host word like any other and must arrive as such in both objects.
  for (std::uint32_t host_word : {0u, 77u}) {
    InstanceOptions options = ProbeOptions();
    options.host_word = host_word;
    Instance instance(ProbeLibrary(), options);
    EXPECT_EQ(instance.Dsp()->host_word, host_word);
    ASSERT_NE(instance.Gui(), nullptr);
    EXPECT_EQ(instance.Gui()->host_word, host_word);
  }
}

TEST(InstanceSetup, ObjectsClosedThroughTheDispatchersAreNotClosedAgain) {
  InstanceOptions options;
  options.host_word = probe::LAYOUT_GUI_PIN_LAST;
  auto instance = std::make_unique<Instance>(LoadTestModule("frame_probe"), options);
  EXPECT_EQ(instance->GuiDispatch(GUI_CLOSE), 1);
  EXPECT_EQ(instance->Dispatch(MOD_CLOSE), 1);
  EXPECT_EQ(instance->Dsp(), nullptr);
  EXPECT_EQ(instance->Gui(), nullptr);
  // The counts are read while the instance still exists, since its log cannot be asked after the
  // reset below.
  EXPECT_EQ(instance->Log().CountOf(probe::PROBE_DESTRUCTOR), 1u);
  EXPECT_EQ(instance->Log().CountOf(probe::PROBE_GUI_DESTRUCTOR, CallerSide::kGui), 1u);
  EXPECT_THROW(instance->Dispatch(MOD_OPEN), HostError);
  // The destructor meets two null objects here and must get through without closing them again.
  instance.reset();
}

TEST(InstanceSetup, RejectsBlockSizesOutsideOneTo4096) {
  for (std::int32_t block_size : {0, -1, 4097}) {
    EXPECT_THROW(Instance(ProbeLibrary(), ProbeOptions(block_size)), HostError) << block_size;
  }
}

}  // namespace
}  // namespace kestrel::host
