#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/instance.h"
#include "host_frame/opcodes.h"
#include "probe_fixture.h"

namespace kestrel::host {
namespace {

using namespace host_probe;

TEST(InstanceCallbacks, AWordForTheGuiReachesTheSameInstancesGuiObject) {
  Instance gui_user(ProbeLibrary(), ProbeOptions(32));
  Instance bystander(ProbeLibrary(), ProbeOptions(32));
  gui_user.SetList(0, PIN_MODE, MODE_GUI);
  gui_user.ProcessBlocks(2);
  bystander.ProcessBlocks(2);

  EXPECT_EQ(gui_user.GuiPinValue(PIN_GUI_WORD), 32);
  EXPECT_EQ(bystander.GuiPinValue(PIN_GUI_WORD), std::nullopt);
  const auto sent = gui_user.Log().WithOpcode(HOST_SEND_TO_GUI);
  const auto set = gui_user.Log().WithOpcode(GUIHOST_SET_PIN_INT, CallerSide::kGui);
  ASSERT_EQ(sent.size(), 2u);
  ASSERT_EQ(set.size(), 2u);
  EXPECT_EQ(set[1].index, PIN_GUI_WORD);
  EXPECT_EQ(set[1].value, 32);
  EXPECT_EQ(set[1].clock, 32u);
  EXPECT_EQ(bystander.Log().CountOf(GUIHOST_SET_PIN_INT, CallerSide::kGui), 0u);
}

TEST(InstanceCallbacks, AnOutputStatusIsKeptWithItsClock) {
  Instance instance(ProbeLibrary(), ProbeOptions(32));
  EXPECT_EQ(instance.LastStatus(PIN_OUT).status, -1);
  instance.SetList(40, PIN_MODE, MODE_STATUS);
  instance.ProcessBlocks(3);
  const OutputStatus& status = instance.LastStatus(PIN_OUT);
  EXPECT_EQ(status.status, STATUS_STREAMING);
  EXPECT_EQ(status.clock, 40u + kStatusLeadFrames);
  EXPECT_EQ(status.count, 1u);
  const auto sent = instance.Log().WithOpcode(HOST_SET_PIN_STATUS);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].index, PIN_OUT);
  EXPECT_EQ(sent[0].clock, 40u);
}

TEST(InstanceCallbacks, EveryCallIsRecordedWithSideArgumentsAndClock) {
  Instance instance(ProbeLibrary(), ProbeOptions(16));
  instance.Log().Clear();
  instance.SetFloat(4, PIN_AUX, 1.0f);
  instance.ProcessBlock();
  // A pin change reads the clock and the buffer start, then reports.
  std::vector<std::int32_t> opcodes;
  for (const CallbackRecord& record : instance.Log().Records()) {
    EXPECT_EQ(record.side, CallerSide::kDsp);
    opcodes.push_back(record.opcode);
  }
  EXPECT_THAT(opcodes, ::testing::ElementsAre(HOST_SAMPLE_CLOCK, PROBE_PROCESS,                // call at 0
                                              HOST_SAMPLE_CLOCK,                               // time check
                                              HOST_BUFFER_START_CLOCK, HOST_SAMPLE_CLOCK,      // CurrentSample
                                              HOST_SAMPLE_CLOCK, PROBE_PIN_CHANGE,             // report
                                              HOST_SAMPLE_CLOCK, PROBE_PROCESS));              // call at 4
  const CallbackRecord& change = instance.Log().Records()[6];
  EXPECT_EQ(change.index, PIN_AUX);
  EXPECT_EQ(change.value, STATUS_ONE_CHANGE);
  EXPECT_EQ(change.opt, 1.0f);
  EXPECT_EQ(change.ptr, 4);
  EXPECT_EQ(change.clock, 4u);
}

}  // namespace
}  // namespace kestrel::host
