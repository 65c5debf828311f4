// The DSP dispatcher: opcodes, the process-information record, process
// function switching, and the object's life.
#include <algorithm>


#include "frame_fixture.h"
#include "host/thread_float_state.h"
#include "host_frame/opcodes.h"
#include "host_frame/rounding_setup.h"

namespace kestrel::test {
namespace {

using host::CallbackRecord;
using host::Instance;
using host::InstanceOptions;

bool HasOpcode(const std::vector<BareObject::Call>& calls, std::int32_t opcode) {
  return std::any_of(calls.begin(), calls.end(),
                     [&](const BareObject::Call& call) { return call.opcode == opcode; });
}

TEST(Dispatcher, ProcessInfoIsOneLibraryRecordWhoseThirdWordPointsIntoTheAskingObject) {
  BareObject first(1, 0);
  BareObject second(1, 0);
  // The answer is the address of the record, returned as an integer, so it is widened to pointer
  // size before the cast.
  const auto* info_first = reinterpret_cast<const ProcessInfo*>(
      static_cast<std::intptr_t>(first.Dispatch(MOD_PROCESS_INFO)));
  ASSERT_NE(info_first, nullptr);
  EXPECT_EQ(info_first->record_version, 1);
  EXPECT_EQ(info_first->process_size, 12);
  EXPECT_EQ(info_first->reserved, 0);
  // Taken out of the record before the second object asks. Both objects answer with the same
  // record, and the second request makes its process word point into the second object.
  const ProcessRef* process_first = info_first->process;
  EXPECT_EQ(process_first->code, first.Dsp()->process);
  EXPECT_EQ(process_first->zero[0], 0u);
  EXPECT_EQ(process_first->zero[1], 0u);
  const auto* object = reinterpret_cast<const char*>(first.Dsp()->object);
  // The reference must lie inside the asking object: past its first byte and within its first 128
  // bytes.
  EXPECT_GT(reinterpret_cast<const char*>(process_first), object);
  EXPECT_LT(reinterpret_cast<const char*>(process_first), object + 128);

  const auto* info_second = reinterpret_cast<const ProcessInfo*>(
      static_cast<std::intptr_t>(second.Dispatch(MOD_PROCESS_INFO)));
  EXPECT_EQ(info_second, info_first);
  // Same record, other content: the word now leads to the second object. A host therefore has to
  // use the answer before it asks another object.
  EXPECT_NE(info_second->process, process_first);
}

TEST(Dispatcher, OpenSeesTheDefaultRateAndBlockSizeUntilTheHostAnnouncesOthers) {
  // This object is opened without having been told a rate or block size, so its open callback must
  // report the defaults checked below, 1024 frames and 44100 Hz.
  BareObject fresh(1, probe::LAYOUT_GUI_PIN_LAST, 0);
  EXPECT_EQ(fresh.Dispatch(MOD_OPEN), 0);

  InstanceOptions options = ProbeOptions(probe::LAYOUT_GUI_PIN_LAST);
  options.sample_rate = 48000.0f;
  options.block_size_frames = 128;
  // The instance announces its rate and block size before it opens the module, so the probe
  // already sees 128 frames and 48000 Hz in its open callback.
  Instance announced(ProbeLibrary(), options);

  const auto opened = Calls(announced, probe::PROBE_OPENED);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].value, 128);
  EXPECT_EQ(opened[0].opt, 48000.0f);
  const auto it = std::find_if(fresh.calls.begin(), fresh.calls.end(),
                               [](const BareObject::Call& c) { return c.opcode == probe::PROBE_OPENED; });
  ASSERT_NE(it, fresh.calls.end());
  EXPECT_EQ(it->value, 1024);
  EXPECT_EQ(it->opt, 44100.0f);
}

TEST(Dispatcher, NotifyCallsOnNotifyAndThenOnNotifyIndexOnlyForAPositiveIndex) {
  Instance instance(ProbeLibrary(), ProbeOptions(probe::LAYOUT_GUI_PIN_LAST));
  struct Case {
    std::int32_t index;
    bool index_reported;
  };
  // Index 0 belongs with the negative ones: it gives the plain notification alone. The cases go
  // back to a positive index at the end, so both outcomes are seen in one instance.
  for (const Case c : {Case{0, false}, Case{-1, false}, Case{-100, false}, Case{3, true}, Case{1, true}}) {
    instance.Log().Clear();
    EXPECT_EQ(instance.Dispatch(MOD_NOTIFY, c.index), 0);
    const auto& records = instance.Log().Records();
    ASSERT_EQ(records.size(), c.index_reported ? 2u : 1u) << c.index;
    EXPECT_EQ(records[0].opcode, probe::PROBE_NOTIFY);
    if (c.index_reported) {
      EXPECT_EQ(records[1].opcode, probe::PROBE_NOTIFY_INDEX);
      EXPECT_EQ(records[1].index, c.index);
    }
  }
}

TEST(Dispatcher, MessageReachesOnMessageWithItsArguments) {
  Instance instance(ProbeLibrary(), ProbeOptions(probe::LAYOUT_GUI_PIN_LAST));
  instance.Log().Clear();
  int anchor = 0;
  EXPECT_EQ(instance.Dispatch(MOD_MESSAGE, 9, 1234, &anchor), 0);
  const auto messages = Calls(instance, probe::PROBE_MESSAGE);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].index, 9);
  EXPECT_EQ(messages[0].value, 1234);
  // The pointer has to arrive as the same address; the module is not expected to read through it.
  EXPECT_EQ(messages[0].ptr, reinterpret_cast<std::intptr_t>(&anchor));
}

TEST(Dispatcher, OpcodesWithoutMeaningAnswerZeroAndChangeNothing) {
  Instance instance(ProbeLibrary(), ProbeOptions(probe::LAYOUT_GUI_PIN_LAST));
  // Selects a process function other than the initial one, so an opcode that put the initial one
  // back would be noticed.
  instance.SetList(instance.Clock(), 1, probe::MODE_ONES);
  instance.ProcessBlock();
  const ProcessEntryFn process = instance.Dsp()->process;
  // 7 and 10 are left out because they stop the program, as the contract checks show.
  for (std::int32_t opcode : {4, 5, 9, 11, 14, 15, 100, -1, -7}) {
    instance.Log().Clear();
    EXPECT_EQ(instance.Dispatch(opcode, 1, 2, nullptr, 3.0f), 0) << opcode;
    EXPECT_TRUE(instance.Log().Records().empty()) << opcode;
    EXPECT_EQ(instance.Dsp()->process, process) << opcode;
  }
}

TEST(Dispatcher, CloseAnswersOneAndRunsTheDestructorOnce) {
  BareObject object(1, probe::LAYOUT_GUI_PIN_LAST, 3);
  object.Dispatch(MOD_OPEN);
  // Emptied so that the count below covers the close call alone.
  object.calls.clear();
  EXPECT_EQ(object.Dispatch(MOD_CLOSE), 1);
  const auto destructors = std::count_if(object.calls.begin(), object.calls.end(), [](const BareObject::Call& c) {
    return c.opcode == probe::PROBE_DESTRUCTOR;
  });
  EXPECT_EQ(destructors, 1);
  // MOD_CLOSE has already destroyed the module object, so nothing may be dispatched to it from
  // here on.
  object.Forget();
}

TEST(Dispatcher, SwitchingToAnotherFunctionUpdatesTheEntryBeforeTellingTheHost) {
  BareObject object(1, probe::LAYOUT_GUI_PIN_LAST, 3);
  object.Dispatch(MOD_OPEN);
  // After opening, the entry holds the function that does nothing. It is kept to recognise a
  // switch away from it and, at the end, the return to it.
  const ProcessEntryFn nothing = object.Dsp()->process;
  // Mode is DSP pin 1: store the value in its bound variable, then deliver the status.
  const auto set_mode = [&](std::int16_t value) {
    object.calls.clear();
    PinProperties props{};
    // The description hands out the address of the module's own variable, which is how the host
    // side can write the 16-bit mode directly.
    object.Dispatch(MOD_DESCRIBE_PIN, 1, 0, &props);
    *static_cast<std::int16_t*>(props.variable) = value;
    // Writing the variable alone switches nothing. The module picks its process function when the
    // status event arrives, stamped with the object's current clock.
    object.Deliver(HostEvent{object.clock, EV_PIN_STATUS, STATUS_ONE_CHANGE, 0, 1});
  };

  set_mode(probe::MODE_ONES);
  ASSERT_TRUE(HasOpcode(object.calls, HOST_PROCESS_CHANGED));
  const auto changed = std::find_if(object.calls.begin(), object.calls.end(),
                                    [](const BareObject::Call& c) { return c.opcode == HOST_PROCESS_CHANGED; });
  // entry_process is what the entry held when the callback came in. It already differs from the
  // old function and equals the final one, so a host that reads the entry during the callback gets
  // the new function.
  EXPECT_NE(changed->entry_process, nothing);
  EXPECT_EQ(changed->entry_process, object.Dsp()->process);

  set_mode(probe::MODE_SAME_AGAIN);
  // This mode chooses the function that is already in use, and the host is not told about a change
  // that is none.
  EXPECT_FALSE(HasOpcode(object.calls, HOST_PROCESS_CHANGED));

  set_mode(probe::MODE_NOTHING);
  EXPECT_TRUE(HasOpcode(object.calls, HOST_PROCESS_CHANGED));
  EXPECT_EQ(object.Dsp()->process, nothing);
}

TEST(Dispatcher, AProcessCallBeforeOpenRunsNothingAndLeavesTheBuffersAlone) {
  InstanceOptions options = ProbeOptions(probe::LAYOUT_GUI_PIN_IN_MIDDLE);
  // Leaves out the open call, so the module has not yet had a chance to choose a process function.
  options.open = false;
  Instance instance(ProbeLibrary(), options);
  for (std::int32_t pin = 0; pin < instance.DspPinCount(); ++pin) {
    // Fills the buffers with a marker, so any write by the module shows as a value other than 7.5.
    // Pins without a buffer give null and are skipped.
    if (float* buffer = instance.Buffer(pin)) std::fill(buffer, buffer + instance.BlockSize(), 7.5f);
  }
  instance.Log().Clear();
  // An empty log afterwards shows that the probe's own process code did not run.
  instance.RawProcess(0, instance.BlockSize());
  EXPECT_TRUE(instance.Log().Records().empty());
  for (std::int32_t pin = 0; pin < instance.DspPinCount(); ++pin) {
    if (const float* buffer = instance.Buffer(pin)) {
      EXPECT_TRUE(std::all_of(buffer, buffer + instance.BlockSize(), [](float v) { return v == 7.5f; })) << pin;
    }
  }
}

}  // namespace
}  // namespace kestrel::test

namespace kestrel::test {
namespace {

// The host's thread states a call may come in with, and two that keep
// flush-to-zero and denormals-are-zero on.
std::vector<host::NamedThreadFloatState> EntryStates() {
  std::vector<host::NamedThreadFloatState> states = host::HostThreadFloatStates();
  // The arguments are x87 precision, x87 rounding, SSE rounding, flush-to-zero and
  // denormals-are-zero. This state rounds up in SSE only, the next one in x87 only, so each unit's
  // rounding is seen to be set by itself.
  states.push_back({"ftz_daz_sse_round_up",
                    host::MakeThreadFloatState(X87Precision::k53Bits, Rounding::kNearest,
                                               Rounding::kUp, true, true)});
  states.push_back({"ftz_only_x87_24_bits",
                    host::MakeThreadFloatState(X87Precision::k24Bits, Rounding::kUp,
                                               Rounding::kNearest, true, false)});
  return states;
}

TEST(HostCallScope, ModuleCodeRoundsToNearestAtSixtyFourBitsAndTheHostGetsItsOwnWordsBack) {
  // The test thread's own state, compared again at the end of each pass to show that the instance
  // leaves nothing behind on the thread.
  const host::ThreadFloatState own = host::ThreadFloatState::Current();
  for (const auto& [name, state] : EntryStates()) {
    SCOPED_TRACE(name);
    InstanceOptions options = ProbeOptions(probe::LAYOUT_GUI_PIN_LAST);
    options.thread_float_state = state;
    Instance instance(ProbeLibrary(), options);
    instance.Log().Clear();
    instance.Dispatch(MOD_MESSAGE, 0, probe::MESSAGE_REPORT_ROUNDING);
    // Adds no reports of its own; the message yields all four. It sends a process call through the
    // host's float state check as well, so the mismatch count covers both kinds of call.
    instance.ProcessBlock();
    const auto reports = Calls(instance, probe::PROBE_ROUNDING);
    ASSERT_EQ(reports.size(), 4u);
    // Precision and rounding are replaced, while the other bits of the control word stay as the
    // host set them.
    EXPECT_EQ(reports[0].value, X87ControlWord(state.x87_control, X87Precision::k64Bits, Rounding::kNearest));
    EXPECT_EQ(static_cast<std::uint32_t>(reports[0].ptr), SseControlWord(state.sse_control, Rounding::kNearest))
        << "flush-to-zero and denormals-are-zero stay the host's";
    // The pair 1.5 and -1.5 singles out rounding to nearest, which gives 2 and -2. Rounding up
    // would give 2 and -1, rounding down 1 and -2, and rounding toward zero 1 and -1.
    EXPECT_EQ(reports[1].value, 2) << "SSE 1.5";
    EXPECT_EQ(reports[1].ptr, -2) << "SSE -1.5";
    EXPECT_EQ(reports[2].value, 2) << "x87 1.5";
    EXPECT_EQ(reports[2].ptr, -2) << "x87 -1.5";
    EXPECT_EQ(reports[3].value, 1) << "x87 sums keep 64 significant bits";
    // The host compares the thread's state after calls into the module, so 0 means that its own
    // words came back each time.
    EXPECT_EQ(instance.FloatState().MismatchCount(), 0u) << instance.FloatState().Report();
    EXPECT_TRUE(host::ThreadFloatState::Current() == own);
  }
}

TEST(HostCallScope, AModuleThatLeavesAnotherWordBehindIsCaughtByTheHostsCheck) {
  InstanceOptions options = ProbeOptions(probe::LAYOUT_GUI_PIN_LAST);
  options.thread_float_state = host::HostThreadFloatStates().front().state;
  Instance instance(ProbeLibrary(), options);
  // Opening the module must have gone without a mismatch, so that the one counted below comes from
  // the message.
  ASSERT_EQ(instance.FloatState().MismatchCount(), 0u) << instance.FloatState().Report();
  // Uses 24-bit precision and rounding down. The test relies on this word differing from the one
  // the host has set.
  const std::uint16_t left_behind = X87ControlWord(0x0040, X87Precision::k24Bits, Rounding::kDown);
  instance.Dispatch(MOD_MESSAGE, left_behind, probe::MESSAGE_LEAVE_X87_CONTROL);
  ASSERT_EQ(instance.FloatState().MismatchCount(), 1u);
  EXPECT_STREQ(instance.FloatState().FirstMismatch()->where, "after dispatch");
  EXPECT_EQ(instance.FloatState().FirstMismatch()->found.x87_control, left_behind);
  // The next call into the module sees the state the host set again.
  instance.Log().Clear();
  instance.Dispatch(MOD_MESSAGE, 0, probe::MESSAGE_REPORT_ROUNDING);
  const auto reports = Calls(instance, probe::PROBE_ROUNDING);
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(reports[3].value, 1);
  // Still the one mismatch from before: the host put its state back after noting it, so the
  // earlier leftover is not counted twice.
  EXPECT_EQ(instance.FloatState().MismatchCount(), 1u);
}

}  // namespace
}  // namespace kestrel::test
