/*
 * Runs the probe module block by block and checks how queued events cut a block into process
 * calls. Tests queue events at absolute clocks, render, and then compare the logged process calls
 * and pin changes, and often the output buffer, with hand-computed values. Unless a test changes
 * Mode, the probe copies In + Aux, and the defaults "5" and "-2.5" arrive as 0.5 and -0.25, so the
 * idle output is 0.25. The last tests bypass the queue with raw calls, where the caller must keep
 * clock and time stamps in step.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "host/host_error.h"
#include "host/instance.h"
#include "host_frame/opcodes.h"
#include "probe_fixture.h"

namespace kestrel::host {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using namespace host_probe;

// A probe whose defaults are delivered and forgotten.
class BlocksTest : public ::testing::Test {
 protected:
  // Construction already logs the changes of the default values; clearing the log leaves only what
  // the test itself causes.
  void Make(std::int32_t block_size_frames, std::uint32_t start_clock = 0) {
    instance = std::make_unique<Instance>(ProbeLibrary(), ProbeOptions(block_size_frames, start_clock));
    instance->Log().Clear();
  }

  std::unique_ptr<Instance> instance;
};

TEST_F(BlocksTest, SplitsABlockAtEventTimesAndDeliversEachAtItsClock) {
  Make(64);
  instance->SetFloat(10, PIN_IN, 1.0f);
  instance->SetFloat(10, PIN_AUX, 2.0f);
  instance->SetFloat(37, PIN_IN, 3.0f);
  instance->ProcessBlock();
  // Each entry is offset, frames, clock. Two events at 10 make one cut and the event at 37
  // another, so 64 frames become 10 + 27 + 27.
  EXPECT_THAT(ProcessCalls(*instance), ElementsAre(ProcessCall{0, 10, 0}, ProcessCall{10, 27, 10},
                                                   ProcessCall{37, 27, 37}));
  EXPECT_THAT(PinChanges(*instance), ElementsAre(PinChange{PIN_IN, STATUS_ONE_CHANGE, 10, 1.0f},
                                                 PinChange{PIN_AUX, STATUS_ONE_CHANGE, 10, 2.0f},
                                                 PinChange{PIN_IN, STATUS_ONE_CHANGE, 37, 3.0f}));
  // 0.5 - 0.25 before the first events, then 1 + 2 = 3 on frames 10 to 36, then 3 + 2 = 5.
  std::vector<float> expected(64, 0.25f);
  std::fill(expected.begin() + 10, expected.begin() + 37, 3.0f);
  std::fill(expected.begin() + 37, expected.end(), 5.0f);
  EXPECT_THAT(OutputOf(*instance, PIN_OUT), ElementsAreArray(expected));

  // The new values hold for the whole of later blocks.
  instance->ProcessBlock();
  EXPECT_THAT(OutputOf(*instance, PIN_OUT), ::testing::Each(5.0f));
}

TEST_F(BlocksTest, EventsAtOneClockKeepQueueOrder) {
  Make(16);
  instance->SetList(5, PIN_MODE, MODE_CLOCK);
  instance->SetList(5, PIN_MODE, MODE_SILENT);
  instance->SetList(5, PIN_MODE, MODE_COPY);
  instance->ProcessBlock();
  EXPECT_THAT(PinChanges(*instance), ElementsAre(PinChange{PIN_MODE, STATUS_ONE_CHANGE, 5, 3.0f},
                                                 PinChange{PIN_MODE, STATUS_ONE_CHANGE, 5, 0.0f},
                                                 PinChange{PIN_MODE, STATUS_ONE_CHANGE, 5, 2.0f}));
  // All three changes are delivered before rendering goes on, with no empty process call between
  // them, so only the last mode renders from frame 5.
  EXPECT_THAT(ProcessCalls(*instance), ElementsAre(ProcessCall{0, 5, 0}, ProcessCall{5, 11, 5}));
}

// A block of 16 covers clocks 0 to 15. The event at 16 stays pending and is delivered at offset 0
// of the next block, which therefore needs no split.
TEST_F(BlocksTest, AnEventAtTheBlockEndOpensTheNextBlock) {
  Make(16);
  instance->SetFloat(16, PIN_IN, 1.0f);
  instance->ProcessBlock();
  EXPECT_TRUE(PinChanges(*instance).empty());
  EXPECT_EQ(instance->PendingEventCount(), 1u);
  instance->ProcessBlock();
  EXPECT_THAT(PinChanges(*instance), ElementsAre(PinChange{PIN_IN, STATUS_ONE_CHANGE, 16, 1.0f}));
  EXPECT_THAT(ProcessCalls(*instance), ElementsAre(ProcessCall{0, 16, 0}, ProcessCall{0, 16, 16}));
}

class BlockSizeTest : public BlocksTest, public ::testing::WithParamInterface<std::int32_t> {};

// The same events rendered at every block size give one sample per clock, each
// call told its own first clock, and each event its time stamp.
TEST_P(BlockSizeTest, ProcessCallsCoverEveryClockOnceWithTheirOwnClock) {
  const std::int32_t block_size = GetParam();
  Make(block_size);
  const std::uint32_t total_frames = 8192;
  instance->SetList(0, PIN_MODE, MODE_CLOCK);
  instance->SetFloat(5, PIN_IN, 1.0f);
  instance->SetFloat(5, PIN_IN, 2.0f);
  instance->SetFloat(4097, PIN_IN, 3.0f);
  std::vector<float> rendered;
  for (std::uint32_t done = 0; done < total_frames; done += static_cast<std::uint32_t>(block_size)) {
    instance->ProcessBlock();
    const auto out = OutputOf(*instance, PIN_OUT);
    rendered.insert(rendered.end(), out.begin(), out.end());
  }
  // Blocks of 3 do not divide 8192: 2731 of them render 8193 frames, and the extra one is cut off
  // here.
  rendered.resize(total_frames);
  for (std::uint32_t clock = 0; clock < total_frames; ++clock) {
    ASSERT_EQ(rendered[clock], static_cast<float>(clock)) << clock;
  }
  std::uint32_t expected_clock = 0;
  for (const ProcessCall& call : ProcessCalls(*instance)) {
    ASSERT_EQ(call.clock, expected_clock);
    // The clock starts at 0, so its remainder by the block size is the position in the buffer; the
    // event at 4097 falls at offset 1 for both 64 and 4096.
    ASSERT_EQ(call.clock % static_cast<std::uint32_t>(block_size), static_cast<std::uint32_t>(call.offset));
    expected_clock += static_cast<std::uint32_t>(call.frames);
  }
  // May exceed the total by the surplus of the last block, one frame at size 3.
  EXPECT_GE(expected_clock, total_frames);
  std::vector<std::uint32_t> change_clocks;
  for (const PinChange& change : PinChanges(*instance)) change_clocks.push_back(change.clock);
  // Both events at clock 5 must arrive, even though the second replaces the value of the first.
  EXPECT_THAT(change_clocks, ElementsAre(0u, 5u, 5u, 4097u));
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, BlockSizeTest, ::testing::Values(1, 3, 64, 4096));

TEST_F(BlocksTest, TheClockWrapsAroundAt32Bits) {
  // Starts 8 frames before the 32-bit wrap, so clock 2 lies 10 frames ahead. A plain less-than on
  // time stamps would take it for the past. The block of 16 ends at clock 8.
  Make(16, 0xFFFFFFF8u);
  instance->SetFloat(2, PIN_IN, 1.0f);
  instance->ProcessBlock();
  EXPECT_THAT(ProcessCalls(*instance), ElementsAre(ProcessCall{0, 10, 0xFFFFFFF8u}, ProcessCall{10, 6, 2}));
  EXPECT_THAT(PinChanges(*instance), ElementsAre(PinChange{PIN_IN, STATUS_ONE_CHANGE, 2, 1.0f}));
  EXPECT_EQ(instance->Clock(), 8u);
}

TEST_F(BlocksTest, SleepStopsProcessCallsUntilTheNextEvent) {
  Make(64);
  instance->SetList(0, PIN_MODE, MODE_SLEEP);
  // Clock 197 is offset 5 of the fourth block, so three whole blocks pass first.
  instance->SetFloat(3 * 64 + 5, PIN_IN, 1.0f);
  instance->ProcessBlocks(3);
  EXPECT_TRUE(instance->Sleeping());
  EXPECT_THAT(ProcessCalls(*instance), ElementsAre(ProcessCall{0, 64, 0}));
  EXPECT_THAT(OutputOf(*instance, PIN_OUT), ::testing::Each(7.0f));
  instance->ProcessBlock();
  // The event wakes the module, and rendering resumes at the event itself: 59 frames from offset
  // 5, with no call for the five frames before it.
  EXPECT_THAT(ProcessCalls(*instance), ElementsAre(ProcessCall{0, 64, 0}, ProcessCall{5, 59, 197}));
}

TEST_F(BlocksTest, AStreamFillsTheBufferFromItsEventOnUntilTheNextValue) {
  Make(32);
  std::vector<float> samples(100);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i + 1);
  instance->Stream(10, PIN_IN, SamplesSource(10, samples));
  instance->SetFloat(70, PIN_IN, 0.0f);
  std::vector<float> rendered;
  for (int block = 0; block < 3; ++block) {
    instance->ProcessBlock();
    const auto out = OutputOf(*instance, PIN_OUT);
    rendered.insert(rendered.end(), out.begin(), out.end());
  }
  for (std::uint32_t clock = 0; clock < 96; ++clock) {
    // The stream starts at clock 10 with sample 1, so clock c carries c - 9, up to 60 at clock 69.
    // The value set at 70 ends it, although the source has 100 samples.
    const float in = clock < 10 ? 0.5f : clock < 70 ? static_cast<float>(clock - 9) : 0.0f;
    ASSERT_EQ(rendered[clock], in - 0.25f) << clock;
  }
  EXPECT_THAT(PinChanges(*instance), ElementsAre(PinChange{PIN_IN, STATUS_STREAMING, 10, 1.0f},
                                                 PinChange{PIN_IN, STATUS_ONE_CHANGE, 70, 0.0f}));
}

TEST_F(BlocksTest, ANewProcessFunctionRunsFromTheNextCall) {
  Make(64);
  instance->SetList(20, PIN_MODE, MODE_CLOCK);
  instance->ProcessBlock();
  const auto changed = instance->Log().WithOpcode(HOST_PROCESS_CHANGED);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].clock, 20u);
  const auto out = OutputOf(*instance, PIN_OUT);
  // Frame 19 still comes from the copy function; frame 20 is the first one written by the clock
  // function.
  EXPECT_EQ(out[19], 0.25f);
  EXPECT_EQ(out[20], 20.0f);
  EXPECT_EQ(out[63], 63.0f);
}

TEST_F(BlocksTest, RawEventsAreDeliveredAsTheyAreAtTheirTime) {
  Make(64);
  HostEvent word{};
  word.time_stamp = 9;
  word.kind = EV_WORD;
  word.int_value = 1234;
  // The tag is 16 bits wide, so 0x10001 arrives as 1.
  word.int_value2 = 0x10001;
  instance->QueueEvent(word);
  HostEvent reset{};
  reset.time_stamp = 40;
  reset.kind = EV_RESET;
  instance->QueueEvent(reset);
  instance->ProcessBlock();
  const auto words = instance->Log().WithOpcode(PROBE_WORD_EVENT);
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0].index, 1);
  EXPECT_EQ(words[0].value, 1234);
  EXPECT_EQ(ClockOf(words[0]), 9u);
  // The probe does not report the reset, but it still splits the block at 40.
  EXPECT_THAT(ProcessCalls(*instance), ElementsAre(ProcessCall{0, 9, 0}, ProcessCall{9, 31, 9},
                                                   ProcessCall{40, 24, 40}));
}

TEST_F(BlocksTest, EventsBeforeTheCurrentClockAreRefused) {
  Make(64);
  instance->ProcessBlock();
  // After one block the clock is 64, so 63 is already past. The last three calls use the valid
  // time 64 and fail because of the pin: a float for a list pin, a list value for a float pin, and
  // an output.
  EXPECT_THROW(instance->SetFloat(63, PIN_IN, 1.0f), HostError);
  HostEvent late{};
  late.time_stamp = 10;
  EXPECT_THROW(instance->QueueEvent(late), HostError);
  EXPECT_THROW(instance->SetFloat(64, PIN_MODE, 1.0f), HostError);
  EXPECT_THROW(instance->SetList(64, PIN_IN, 1), HostError);
  EXPECT_THROW(instance->SetFloat(64, PIN_OUT, 1.0f), HostError);
}

// Unlike a queued value, a linked status for a past clock is not refused: the one for 10 arrives
// at 64, while the one for 100 keeps its time. Neither carries a value, so In still reads its
// default 0.5.
TEST_F(BlocksTest, ALinkedStatusForAPastClockArrivesAtTheCurrentPosition) {
  Make(64);
  instance->ProcessBlock();
  instance->QueueLinkedStatus(10, PIN_IN, STATUS_STREAMING);
  instance->QueueLinkedStatus(100, PIN_IN, STATUS_ONE_CHANGE);
  instance->ProcessBlock();
  EXPECT_THAT(PinChanges(*instance), ElementsAre(PinChange{PIN_IN, STATUS_STREAMING, 64, 0.5f},
                                                 PinChange{PIN_IN, STATUS_ONE_CHANGE, 100, 0.5f}));
}

TEST_F(BlocksTest, RawCallsAnswerTheClockTheCallerSet) {
  Make(64);
  instance->SetClock(1000);
  // The clock set is that of buffer position 0, so a call at offset 5 sees 1005.
  instance->RawProcess(5, 3);
  EXPECT_THAT(ProcessCalls(*instance), ElementsAre(ProcessCall{5, 3, 1005}));
  HostEvent word{};
  word.time_stamp = 1000;
  word.kind = EV_WORD;
  instance->DeliverRawEvent(word);
  const auto words = instance->Log().WithOpcode(PROBE_WORD_EVENT);
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(ClockOf(words[0]), 1000u);
}

// The instance is built inside the death statement, so it exists only in the child process. Its
// event is stamped one clock late, and the pattern matches the text of the failed check.
TEST(BlocksDeathTest, ARawEventWithAWrongTimeStampFailsTheFramesCheck) {
  EXPECT_DEATH(
      {
        Instance instance(ProbeLibrary(), ProbeOptions());
        HostEvent event{};
        event.time_stamp = instance.Clock() + 1;
        event.kind = EV_RESET;
        instance.DeliverRawEvent(event);
      },
      "time_stamp == SampleClock");
}

}  // namespace
}  // namespace kestrel::host
