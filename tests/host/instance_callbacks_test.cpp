/*
 * Checks what an Instance does with the calls its module makes to the host: passing a word to the
 * GUI object, keeping output statuses, logging each call and telling listeners. Most tests switch
 * the probe's Mode at a chosen clock so that it makes the wanted call, run some blocks, and
 * compare the records. A record's own clock tells when the call was made, which may differ from a
 * clock passed as an argument.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "host/instance.h"
#include "host_frame/opcodes.h"
#include "probe_fixture.h"

namespace kestrel::host {
namespace {

using namespace host_probe;

TEST(InstanceCallbacks, AWordForTheGuiReachesTheSameInstancesGuiObject) {
  Instance gui_user(ProbeLibrary(), ProbeOptions(32));
  // A second instance of the same library, left in its default mode, would show a word delivered
  // to the wrong GUI object.
  Instance bystander(ProbeLibrary(), ProbeOptions(32));
  gui_user.SetList(0, PIN_MODE, MODE_GUI);
  gui_user.ProcessBlocks(2);
  bystander.ProcessBlocks(2);

  // One word is sent per block, at clocks 0 and 32, and the pin keeps the later one.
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
  // -1 stands for no status sent so far.
  EXPECT_EQ(instance.LastStatus(PIN_OUT).status, -1);
  instance.SetList(40, PIN_MODE, MODE_STATUS);
  instance.ProcessBlocks(3);
  const OutputStatus& status = instance.LastStatus(PIN_OUT);
  EXPECT_EQ(status.status, STATUS_STREAMING);
  // The status applies from 43, three frames after the call at 40 that sent it; the record below
  // keeps 40. The count stays 1 although the mode goes on rendering into the third block.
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
  // Index 6 is the pin change in the sequence above. Its ptr is the clock the module read and its
  // clock field the host's own; both are 4.
  const CallbackRecord& change = instance.Log().Records()[6];
  EXPECT_EQ(change.index, PIN_AUX);
  EXPECT_EQ(change.value, STATUS_ONE_CHANGE);
  EXPECT_EQ(change.opt, 1.0f);
  EXPECT_EQ(change.ptr, 4);
  EXPECT_EQ(change.clock, 4u);
}

// Each listener alone, set on an instance that already runs: it hears every
// call of its kind until it is cleared, while the log goes on recording.
TEST(InstanceCallbacks, AListenerSetOnARunningInstanceHearsEveryCallUntilItIsCleared) {
  using Heard = std::vector<std::string>;
  // attach installs one kind of listener, which appends a line to the given vector for each call;
  // clear removes that same listener.
  struct Case {
    const char* name;
    std::function<void(Instance&, Heard&)> attach;
    std::function<void(Instance&)> clear;
    Heard expected;  // empty: one line per callback in the log
  };
  // Joins the numbers with a space after each, and bools print as 0 or 1, so (false, 0, 8) becomes
  // "0 0 8 ".
  const auto text = [](auto... parts) {
    std::string line;
    ((line += std::to_string(parts) + " "), ...);
    return line;
  };
  // The blocks heard start at clocks 32 and 64. The event at 40 lies 8 frames into the first,
  // which gives calls of 8 and 24 frames and then a whole block of 32. Calls and deliveries are
  // heard twice, before and after.
  const std::vector<Case> cases = {
      {"process calls",
       [&](Instance& i, Heard& heard) {
         i.SetProcessCallListener([&](bool after, std::int32_t offset, std::int32_t frames) {
           heard.push_back(text(after, offset, frames));
         });
       },
       [](Instance& i) { i.SetProcessCallListener(nullptr); },
       {text(false, 0, 8), text(true, 0, 8), text(false, 8, 24), text(true, 8, 24), text(false, 0, 32),
        text(true, 0, 32)}},
      {"event deliveries",
       [&](Instance& i, Heard& heard) {
         i.SetEventDeliveryListener(
             [&](bool after, const HostEvent& event) { heard.push_back(text(after, event.time_stamp)); });
       },
       [](Instance& i) { i.SetEventDeliveryListener(nullptr); },
       {text(false, 40u), text(true, 40u)}},
      {"output statuses",
       [&](Instance& i, Heard& heard) {
         i.SetStatusListener([&](std::int32_t dsp_number, std::int32_t status, std::uint32_t clock) {
           heard.push_back(text(dsp_number, status, clock));
         });
       },
       [](Instance& i) { i.SetStatusListener(nullptr); },
       {text(PIN_OUT, STATUS_STREAMING, 40u + kStatusLeadFrames)}},
      {"host calls",
       [&](Instance& i, Heard& heard) {
         i.SetHostCallListener([&](const CallbackRecord& record) { heard.push_back(text(record.opcode)); });
       },
       [](Instance& i) { i.SetHostCallListener(nullptr); },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Instance instance(ProbeLibrary(), ProbeOptions(32));
    // One block runs before the listener is attached, and the log is cleared after it, so both
    // begin with the same call.
    instance.ProcessBlock();
    instance.Log().Clear();
    Heard heard;
    c.attach(instance, heard);
    instance.SetList(40, PIN_MODE, MODE_STATUS);
    instance.ProcessBlocks(2);
    Heard expected = c.expected;
    // For host calls the log itself is the expectation: same opcodes, same order.
    if (expected.empty()) {
      for (const CallbackRecord& record : instance.Log().Records()) expected.push_back(text(record.opcode));
    }
    EXPECT_EQ(heard, expected);

    // Clearing also matters for lifetime: the listener refers to heard, which is destroyed before
    // the instance.
    c.clear(instance);
    const std::size_t logged = instance.Log().Records().size();
    instance.SetList(instance.Clock() + 4, PIN_MODE, MODE_COPY);
    instance.ProcessBlock();
    // The mode change and the extra block must reach the log but leave the cleared listener's list
    // as it was.
    EXPECT_EQ(heard.size(), expected.size());
    EXPECT_GT(instance.Log().Records().size(), logged);
  }
}

// The log and the host-call listener get the same record of each call; once
// the log is full the listener still hears every call and the log counts it.
TEST(InstanceCallbacks, AFullLogDropsCallsTheListenerStillHears) {
  InstanceOptions options = ProbeOptions(16);
  options.log_capacity = 64;
  Instance instance(ProbeLibrary(), options);
  // Emptying the log right before the listener is set makes record i of the log and call i heard
  // the same call.
  instance.Log().Clear();
  std::vector<CallbackRecord> heard;
  instance.SetHostCallListener([&](const CallbackRecord& record) { heard.push_back(record); });
  instance.SetList(4, PIN_MODE, MODE_STATUS);
  instance.ProcessBlocks(2);
  instance.SetList(instance.Clock() + 3, PIN_MODE, MODE_COPY);
  instance.SetFloat(instance.Clock() + 5, PIN_AUX, 1.0f);
  // Each of the 42 blocks has at least one process call, and each of those reads the clock and
  // reports, so there are at least 84 calls for 64 places.
  instance.ProcessBlocks(40);

  const CallbackRecords kept = instance.Log().Records();
  ASSERT_EQ(kept.size(), 64u);
  // Nothing is lost without being counted: kept and dropped together equal what the listener
  // heard.
  ASSERT_EQ(heard.size(), kept.size() + instance.Log().DroppedCount());
  ASSERT_GT(instance.Log().DroppedCount(), 0u);
  const auto fields = [](const CallbackRecord& r) {
    return std::make_tuple(r.side, r.opcode, r.index, r.value, r.ptr, r.opt, r.clock);
  };
  // A full log keeps its oldest records, so the kept ones match the first 64 heard.
  for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(fields(kept[i]), fields(heard[i])) << i;
  // Makes sure that the status call from the first block is among the records compared.
  EXPECT_TRUE(std::any_of(kept.begin(), kept.end(),
                          [](const CallbackRecord& r) { return r.opcode == HOST_SET_PIN_STATUS; }));
}

}  // namespace
}  // namespace kestrel::host
