// Pin creation and binding in Open, status changes, event delivery, and the
// current value of an audio-rate input.
#include <algorithm>
#include <optional>

#include "frame_fixture.h"
#include "host/stream_source.h"
#include "host_frame/opcodes.h"

namespace kestrel::test {
namespace {

using host::Instance;
using host::InstanceOptions;
using host::PinFeed;

// What one pin object is bound to: a code for the kind of storage, and the datatype it was bound
// with.
struct Binding {
  std::int32_t code;
  std::int32_t datatype;
  bool operator==(const Binding& other) const { return code == other.code && datatype == other.datatype; }
};

// Lets the test framework print a mismatching list as readable pairs.
std::ostream& operator<<(std::ostream& out, const Binding& b) {
  return out << "{" << b.code << "," << b.datatype << "}";
}

// With open set to false the caller can clear the log and then call Open itself, so the records it
// reads come from Open alone.
Instance MakeInstance(probe::Layout layout, std::optional<std::int32_t> pin_count = std::nullopt,
                      bool open = true) {
  InstanceOptions options = ProbeOptions(layout);
  options.pin_count_override = pin_count;
  options.open = open;
  return Instance(ProbeLibrary(), options);
}

TEST(Pins, OpenBindsPinObjectsInListOrderSkippingGuiSidePins) {
  using namespace probe;
  struct Case {
    const char* name;
    Layout layout;
    std::optional<std::int32_t> pin_count;
    std::vector<Binding> bindings;
  };
  // The same four bindings recur in the cases: three pins bound to fields of the module, and a
  // float pin that has its own storage.
  const Binding in{BINDING_INPUT_FIELD, DT_FSAMPLE};
  const Binding mode{BINDING_MODE_FIELD, DT_LIST};
  const Binding out{BINDING_OUTPUT_FIELD, DT_FSAMPLE};
  const Binding own_float{BINDING_OWN_STORAGE, DT_FSAMPLE};
  const Binding unbound{BINDING_UNBOUND, 0};
  // A count above the described pins leaves the extra ones unbound, unless the last pin repeats,
  // in which case they take its binding: 6 pins give own_float three times. A count below cuts the
  // list short. The GUI pin gives no entry in either layout, so the pins after it close the gap.
  const Case cases[] = {
      {"gui pin last, exact count", LAYOUT_GUI_PIN_LAST, 3, {in, mode, out}},
      {"gui pin last, count above, not repeating", LAYOUT_GUI_PIN_LAST, 5, {in, mode, out, unbound, unbound}},
      {"gui pin last, count below", LAYOUT_GUI_PIN_LAST, 2, {in, mode}},
      {"gui pin in the middle", LAYOUT_GUI_PIN_IN_MIDDLE, std::nullopt, {in, mode, out, own_float}},
      {"repeating last pin", LAYOUT_GUI_PIN_IN_MIDDLE, 6, {in, mode, out, own_float, own_float, own_float}},
      {"own storage of every type",
       LAYOUT_OWN_STORAGE,
       std::nullopt,
       {{BINDING_OWN_STORAGE, DT_LIST},
        {BINDING_OWN_STORAGE, DT_BYTE},
        {BINDING_OWN_STORAGE, DT_WORD},
        {BINDING_OWN_STORAGE, DT_INTEGER},
        {BINDING_NO_VARIABLE, 3},
        own_float,
        {BINDING_OWN_STORAGE, DT_INTEGER}}},
  };
  for (const Case& c : cases) {
    Instance instance = MakeInstance(c.layout, c.pin_count);
    std::vector<Binding> bindings;
    for (const auto& record : Calls(instance, PROBE_PIN_BINDING)) {
      // The records must arrive numbered 0, 1, 2 and so on, so the next index is the number
      // collected so far.
      EXPECT_EQ(record.index, static_cast<std::int32_t>(bindings.size())) << c.name;
      // The datatype travels in the float argument of the record and is turned back into an
      // integer.
      bindings.push_back({record.value, static_cast<std::int32_t>(record.opt)});
    }
    EXPECT_EQ(bindings, c.bindings) << c.name;
  }
}

TEST(Pins, ADspPinAfterAGuiSidePinIsNumberedOneBelowItsListIndex) {
  Instance instance = MakeInstance(probe::LAYOUT_GUI_PIN_IN_MIDDLE);
  const auto& pins = instance.Pins();
  ASSERT_EQ(pins.size(), 5u);
  // A GUI pin has no DSP number, shown as -1. It uses up list index 2 but no number, so Out at
  // list index 3 becomes DSP pin 2.
  EXPECT_EQ(pins[2].dsp_number, -1);
  EXPECT_EQ(pins[3].name, "Out");
  EXPECT_EQ(pins[3].dsp_number, 2);
  EXPECT_EQ(pins[4].dsp_number, 3);
}

TEST(Pins, OpenFetchesDescriptionsUntilThePinsAreBoundThenTheLastOneAgain) {
  struct Case {
    probe::Layout layout;
    std::optional<std::int32_t> pin_count;
    std::vector<std::int32_t> fetched;
  };
  // The walk reads one description past the last bound pin and then fetches that last pin again by
  // list index. With 4 pins and the GUI pin in the middle, the last one is at list index 4, so the
  // fetches are 0 to 5 and then 4. With no pins it reads description 0, and the last index is -1.
  const Case cases[] = {
      {probe::LAYOUT_GUI_PIN_LAST, 3, {0, 1, 2, 3, 2}},
      {probe::LAYOUT_GUI_PIN_IN_MIDDLE, 4, {0, 1, 2, 3, 4, 5, 4}},
      {probe::LAYOUT_GUI_PIN_LAST, 0, {0, -1}},
  };
  for (const Case& c : cases) {
    Instance instance = MakeInstance(c.layout, c.pin_count, false);
    instance.Log().Clear();
    instance.Open();
    std::vector<std::int32_t> fetched;
    for (const auto& record : Calls(instance, probe::PROBE_DESCRIBE)) fetched.push_back(record.index);
    EXPECT_EQ(fetched, c.fetched) << c.layout << " count " << c.pin_count.value_or(-1);
  }
}

TEST(Pins, OnlyFloatPinsWithoutAVariableAskTheHostForTheirBufferOnce) {
  struct Case {
    probe::Layout layout;
    std::optional<std::int32_t> pin_count;
    std::vector<std::int32_t> asked;
  };
  // The numbers are DSP pin numbers, not list indexes: the float pin at list index 4 asks as pin
  // 3. Repeated pins 4 and 5 ask for themselves. In the own-storage layout just pin 5 is a float
  // pin, so the integer and list pins do not ask.
  const Case cases[] = {
      {probe::LAYOUT_GUI_PIN_LAST, std::nullopt, {}},
      {probe::LAYOUT_GUI_PIN_IN_MIDDLE, std::nullopt, {3}},
      {probe::LAYOUT_GUI_PIN_IN_MIDDLE, 6, {3, 4, 5}},
      {probe::LAYOUT_OWN_STORAGE, std::nullopt, {5}},
  };
  for (const Case& c : cases) {
    Instance instance = MakeInstance(c.layout, c.pin_count, false);
    instance.Log().Clear();
    instance.Open();
    std::vector<std::int32_t> asked;
    for (const auto& record : Calls(instance, HOST_PIN_BUFFER)) asked.push_back(record.index);
    EXPECT_EQ(asked, c.asked) << c.layout;
  }
}

TEST(Events, TheModuleSeesTheSentStatusAndAOneChangeReadsStaticAfterwards) {
  struct Case {
    std::int32_t sent;
    std::int32_t after;
  };
  for (const Case c : {Case{STATUS_ONE_CHANGE, STATUS_STATIC}, Case{STATUS_STREAMING, STATUS_STREAMING},
                       Case{STATUS_STATIC, STATUS_STATIC}}) {
    Instance instance = MakeInstance(probe::LAYOUT_GUI_PIN_LAST);
    instance.Log().Clear();
    // MODE_NOTHING keeps the value out of the way, so the test depends on the status alone.
    instance.Queue(instance.Clock(), 1, PinFeed::Integer(probe::MODE_NOTHING, c.sent));
    instance.ProcessBlock();
    const auto changes = Calls(instance, probe::PROBE_PIN_STATE_CHANGE);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].index, 1);
    EXPECT_EQ(changes[0].value, c.sent);
    // Sent after the block, so it reads the status that was left once the change had been
    // delivered. A one-change status has turned static by then, while streaming stays as sent.
    instance.Dispatch(MOD_MESSAGE, 1, probe::MESSAGE_REPORT_STATUS_OF);
    const auto status = Calls(instance, probe::PROBE_PIN_STATUS);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].value, c.after) << "sent " << c.sent;
  }
}

TEST(Events, AWordEventPassesTheLowSixteenBitsOfItsSecondValue) {
  struct Case {
    std::int32_t second_value;
    std::int32_t tag;
  };
  // The low half is read as a signed 16-bit number: 0x10001 keeps 0x0001 and gives 1, 0x2FFFF
  // keeps 0xFFFF and gives -1, and 0x7FFF is unchanged as the largest positive value.
  for (const Case c : {Case{0x10001, 1}, Case{0x2FFFF, -1}, Case{0x7FFF, 0x7FFF}}) {
    Instance instance = MakeInstance(probe::LAYOUT_GUI_PIN_LAST);
    // A time inside the block, not at its start, so the recorded time can be told apart from the
    // block's own clock.
    const std::uint32_t at = instance.Clock() + 17;
    instance.QueueEvent(HostEvent{at, EV_WORD, 55, c.second_value, 0});
    instance.ProcessBlock();
    const auto words = Calls(instance, probe::PROBE_WORD_EVENT);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].index, c.tag);
    EXPECT_EQ(words[0].value, 55);
    EXPECT_EQ(words[0].ptr, static_cast<std::intptr_t>(at));
  }
}

// Set if the function is ever run. The test puts the function's address in the event and expects
// the flag to stay false.
bool g_event_target_called = false;
void EventTarget() { g_event_target_called = true; }

TEST(Events, OtherKindsOnlyCheckTheTimeAndACallEventNeverJumpsToItsAddress) {
  for (std::int32_t kind : {1, 3, 7, static_cast<int>(EV_RESET), static_cast<int>(EV_CALL), 99}) {
    Instance instance = MakeInstance(probe::LAYOUT_GUI_PIN_LAST);
    // Drops the records of construction and Open, since the checks below look at the whole log.
    instance.Log().Clear();
    g_event_target_called = false;
    instance.QueueEvent(HostEvent{instance.Clock() + 3, kind, 1, 2,
                                  reinterpret_cast<std::intptr_t>(&EventTarget)});
    instance.ProcessBlock();
    EXPECT_FALSE(g_event_target_called) << kind;
    const auto& records = instance.Log().Records();
    EXPECT_TRUE(std::all_of(records.begin(), records.end(),
                            [](const host::CallbackRecord& r) { return r.opcode == HOST_SAMPLE_CLOCK; }))
        << kind;
    // The check above would also pass on an empty log, so this one requires the single clock query
    // that belongs to the event.
    EXPECT_EQ(Calls(instance, HOST_SAMPLE_CLOCK).size(), 1u) << kind;
  }
}

TEST(Events, CurrentSampleReadsTheBufferElementOfTheEventsClock) {
  Instance instance = MakeInstance(probe::LAYOUT_GUI_PIN_LAST);
  std::vector<float> ramp(256);
  // Steps of 0.25 are exact in a float and give each sample its own value, so the value read tells
  // which element was used.
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = 0.25f * static_cast<float>(i);
  const std::uint32_t block_start = instance.Clock();
  instance.Log().Clear();
  // The samples begin at the block's start but the pin starts streaming 10 frames later. The
  // event's clock therefore points at element 10, not element 0.
  instance.Stream(block_start + 10, 0, host::SamplesSource(block_start, ramp));
  instance.ProcessBlock();
  const auto changes = Calls(instance, probe::PROBE_PIN_STATE_CHANGE);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].value, STATUS_STREAMING);
  // Element 10 of the ramp is 10 * 0.25 = 2.5. A read at the start of the buffer would give 0.
  EXPECT_EQ(changes[0].opt, 2.5f);
  // The pin asks for the buffer's start clock first, then the clock.
  const auto& records = instance.Log().Records();
  // Finds the first query for the start clock. The next record has to exist before it is looked
  // at, so both iterators are checked against the end.
  const auto start = std::find_if(records.begin(), records.end(),
                                  [](const host::CallbackRecord& r) { return r.opcode == HOST_BUFFER_START_CLOCK; });
  ASSERT_NE(start, records.end());
  EXPECT_EQ(start->index, 0);
  ASSERT_NE(start + 1, records.end());
  EXPECT_EQ((start + 1)->opcode, HOST_SAMPLE_CLOCK);
}

TEST(Events, AFunctionInstalledMidBlockRunsFromTheEventOnAndOutputsPersist) {
  Instance instance = MakeInstance(probe::LAYOUT_GUI_PIN_LAST);
  const std::uint32_t block_start = instance.Clock();
  float* out = instance.Buffer(2);
  // Zeros the output first, so frames the module did not write can be told from the ones it set to
  // 1.0.
  std::fill(out, out + instance.BlockSize(), 0.0f);
  instance.Log().Clear();
  // Changes the mode in the middle of the block, which makes the module install another process
  // function while the block is under way.
  instance.SetList(block_start + 10, 1, probe::MODE_ONES);
  instance.ProcessBlock();
  const auto calls = Calls(instance, probe::PROBE_PROCESS);
  // One process call is expected in the block: it starts at frame 10 and covers the remaining 64 -
  // 10 = 54 frames, and its clock matches the event's.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].index, 10);
  EXPECT_EQ(calls[0].value, 54);
  EXPECT_EQ(calls[0].clock, block_start + 10);
  // The first ten frames keep their zeros, which shows that the new function does not write before
  // the event, and the ones after it run to the end of the block.
  EXPECT_TRUE(std::all_of(out, out + 10, [](float v) { return v == 0.0f; }));
  EXPECT_TRUE(std::all_of(out + 10, out + 64, [](float v) { return v == 1.0f; }));
  // The host is told of the new process function once, not again when it runs.
  EXPECT_EQ(Calls(instance, HOST_PROCESS_CHANGED).size(), 1u);
}

}  // namespace
}  // namespace kestrel::test
