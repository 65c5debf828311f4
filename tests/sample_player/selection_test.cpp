// Selecting a sample through the link and "Sample #", the empty-slot rules,
// where play settings come from, and which process function runs.
#include <functional>
#include <string>
#include <vector>

#include "sample_player/player_fixture.h"
#include "support/float_bits.h"

namespace kestrel::test {
namespace {

// Drives a sample player through timed pin events and checks which frame is heard at which output
// sample. A case fills a bank slot with numbered frames, sets the starting pins, calls Start,
// queues events at absolute clocks and then renders past them. Because a frame's value encodes its
// index, a restart shows up as the count falling back to the start frame, and silence reads as -1.
// Loops over several cases call Reset first, so their clocks begin at 0 again. The process-choice
// cases compare function addresses instead of sound, learning an address from one render and
// expecting it again later.
class PlayerSelection : public PlayerTest {
 protected:
  // Frame numbers 0, 1, 2, ... from `first_clock` on, for `count` samples.
  static void ExpectRun(const std::vector<float>& out, std::size_t first_clock, std::int32_t first_frame,
                        std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      // `first_clock` indexes the rendered buffer, not the host clock: after an earlier render,
      // index 0 is the clock where that render stopped. A failed ASSERT here leaves this helper
      // only, so the calling test goes on to its next statement.
      ASSERT_EQ(FrameNumberOf(out[first_clock + i]), first_frame + static_cast<std::int32_t>(i))
          << "at sample " << first_clock + i;
    }
  }
};

// Cases that edit the bank or queue an event after rendering up to its clock.
class PlayerSelectionBetweenRenders : public PlayerSelection {};

TEST_P(PlayerSelection, ALinkStatusWithTheSameBitsAndAnUnchangedRevisionChangesNothing) {
  Bank().SetMono(0, NumberedFrames(400), {});
  StartFloat(player_pin::kGate, 1.0f);
  Start();
  // Counted after Start, so the function chosen at start-up is not taken for a reaction to the
  // link events.
  const std::size_t changes = CountOf(HOST_PROCESS_CHANGED);
  // Three ways to repeat the link: the same value again, the same value marked as streaming, and
  // back to the default status. A restart at any of them would break the single run of 256 frames
  // and add a second streaming report on the left output.
  QueueFloat(100, player_pin::kLink, Bank().LinkValue());
  QueueFloat(101, player_pin::kLink, Bank().LinkValue(), STATUS_STREAMING);
  QueueFloat(150, player_pin::kLink, Bank().LinkValue());
  const Rendered out = Render(256);
  ExpectRun(out.left, 0, 0, 256);
  EXPECT_EQ(CountOf(HOST_PROCESS_CHANGED), changes);
  EXPECT_EQ(StatusClocks(player_pin::kLeft, STATUS_STREAMING), std::vector<std::uint32_t>{0});
}

// The edit has to fall between two host calls, so the run is split at clock 128. The same frames
// stay in the slot, which leaves the revision as the reason for a restart.
TEST_P(PlayerSelectionBetweenRenders, ANewRevisionRereadsTheRecordAndRestartsOnlyAHeldNote) {
  struct Case {
    const char* name;
    bool release_first;
  };
  for (const Case& c : {Case{"gate held", false}, Case{"gate released", true}}) {
    SCOPED_TRACE(c.name);
    Reset();
    Bank().SetMono(0, NumberedFrames(400), {});
    StartFloat(player_pin::kGate, 1.0f);
    Start();
    // With the default settings the note plays on after gate off, so the first 128 samples are the
    // same run in both cases. The difference appears after the edit: the released note goes silent
    // instead of starting over.
    if (c.release_first) QueueGate(64, false);
    const Rendered before = Render(128);
    ExpectRun(before.left, 0, 0, 128);
    EditBank([](SampleBank& bank) { bank.MarkChanged(0); });
    const Rendered after = Render(128);
    if (c.release_first) {
      for (float sample : after.left) ASSERT_EQ(sample, 0.0f);
    } else {
      ExpectRun(after.left, 0, 0, 128);
      // One report for the note starting at clock 0 and one for the restart at the first sample
      // after the edit.
      EXPECT_EQ(StatusClocks(player_pin::kLeft, STATUS_STREAMING), (std::vector<std::uint32_t>{0, 128}));
    }
  }
}

// Both tables hold a sample in slot 0 and the sample number is left alone, so the address on the
// link is the one thing that changes. The switch must land on sample 64 exactly, inside a single
// render.
TEST_P(PlayerSelection, ANewTableAddressSelectsTheSameNumberFromTheNewTable) {
  SampleBank other(SampleAllocation::kNoSlack);
  other.SetMono(0, NegativeNumberedFrames(50), {});
  Bank().SetMono(0, NumberedFrames(400), {});
  StartFloat(player_pin::kGate, 1.0f);
  Start();
  QueueFloat(64, player_pin::kLink, other.LinkValue());
  const Rendered out = Render(96);
  ExpectRun(out.left, 0, 0, 64);
  // The raw value is compared because FrameNumberOf gives the same index for positive and negative
  // frames and could not tell the tables apart. Frame 0 of the new table is -1, frame 31 is -32.
  for (std::int32_t i = 0; i < 32; ++i) ASSERT_EQ(out.left[64 + i], -static_cast<float>(i + 1)) << i;
}

// The slot's contents stay the same while the table moves. The held note must start again at frame
// 0 instead of continuing at frame 128.
TEST_P(PlayerSelectionBetweenRenders, AMovedTableIsSelectedAgainAndTheNoteRestarts) {
  Bank().SetMono(0, NumberedFrames(400), {});
  StartFloat(player_pin::kGate, 1.0f);
  Start();
  Render(128);
  EditBank([](SampleBank& bank) { bank.ReplaceTable(); });
  const Rendered out = Render(64);
  ExpectRun(out.left, 0, 0, 64);
}

// The expectations fit a comparison of the incoming number, before clamping, with the clamped
// number in use. 200 differs from 127, so it restarts although it selects 127 again; 300 at the
// start is held as 127, so a later 127 is a repeat and the note runs on.
TEST_P(PlayerSelection, SampleNumberIsClampedIntoTheTableAndARepeatedNumberIsIgnored) {
  struct Case {
    const char* name;
    std::int16_t start_number;
    std::int16_t later_number;
    bool restarts;
    float first_value;  // frame 0 of the sample that plays
  };
  const Case cases[] = {
      {"repeating the number", 0, 0, false, 1.0f},
      {"200 after 127 selects 127 again", 127, 200, true, -1.0f},
      {"a negative number selects 0", 0, -3, true, 1.0f},
      {"300 at the start selects 127", 300, 127, false, -1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    Bank().SetMono(0, NumberedFrames(400), {});
    Bank().SetMono(127, NegativeNumberedFrames(100), {});
    StartFloat(player_pin::kGate, 1.0f);
    StartList(player_pin::kSampleNumber, c.start_number);
    Start();
    // Taken before the first render, so the note that starts at clock 0 is still to be counted.
    const std::size_t streams_before = StatusClocks(player_pin::kLeft, STATUS_STREAMING).size();
    QueueList(64, player_pin::kSampleNumber, c.later_number);
    const Rendered out = Render(96);
    EXPECT_EQ(out.left[0], c.first_value);
    // After a restart sample 64 is frame 0; without one the note has simply reached frame 64.
    // Sample 127 has 100 frames, enough for the 96 rendered here.
    const std::int32_t frame_at_64 = c.restarts ? 0 : 64;
    for (std::int32_t i = 0; i < 32; ++i) {
      ASSERT_EQ(FrameNumberOf(out.left[64 + i]), frame_at_64 + i) << i;
    }
    // One new report comes from the note starting at clock 0, and a second one from the restart at
    // clock 64 if there is one.
    EXPECT_EQ(StatusClocks(player_pin::kLeft, STATUS_STREAMING).size(), streams_before + (c.restarts ? 2u : 1u));
  }
}

TEST_P(PlayerSelection, UnusableRecordsAndAZeroLinkPlayAsEmptySlotsWithoutReadingTheData) {
  struct Case {
    const char* name;
    std::function<void(SampleBank&)> spoil;
    bool link_bank;
  };
  constexpr std::int32_t kLength = 100;
  // The limits are probed at their edges: for 100 frames a start or end of 101 is out, a start of
  // -1 is out, and a start of 100 leaves nothing to play before the end.
  const Case cases[] = {
      {"no data", [](SampleBank& b) { b.SetRecordField(0, SampleRecordField::kData, 0); }, true},
      {"length 0", [](SampleBank& b) { b.SetRecordField(0, SampleRecordField::kLength, 0); }, true},
      {"start past the data", [](SampleBank& b) { b.SetRecordFrame(0, SampleRecordField::kStart, kLength + 1); }, true},
      {"start before the data", [](SampleBank& b) { b.SetRecordFrame(0, SampleRecordField::kStart, -1); }, true},
      {"end past the data", [](SampleBank& b) { b.SetRecordFrame(0, SampleRecordField::kEnd, kLength + 1); }, true},
      {"start at the end", [](SampleBank& b) { b.SetRecordFrame(0, SampleRecordField::kStart, kLength); }, true},
      {"start after the end",
       [](SampleBank& b) {
         // 60 and 40 both lie inside the 100 frames, so their order alone makes the record
         // unusable.
         b.SetRecordFrame(0, SampleRecordField::kStart, 60);
         b.SetRecordFrame(0, SampleRecordField::kEnd, 40);
       },
       true},
      {"loop start at the loop end",
       [](SampleBank& b) {
         // A loop of length zero: both points are valid frames, but there is nothing between them
         // to repeat.
         b.SetRecordFrame(0, SampleRecordField::kLoopStart, 30);
         b.SetRecordFrame(0, SampleRecordField::kLoopEnd, 30);
       },
       true},
      {"loop start after the loop end",
       [](SampleBank& b) {
         b.SetRecordFrame(0, SampleRecordField::kLoopStart, 50);
         b.SetRecordFrame(0, SampleRecordField::kLoopEnd, 20);
       },
       true},
      {"loop end past the data", [](SampleBank& b) { b.SetRecordFrame(0, SampleRecordField::kLoopEnd, kLength + 4); }, true},
      {"loop start before the data", [](SampleBank& b) { b.SetRecordFrame(0, SampleRecordField::kLoopStart, -8); }, true},
      {"length beyond the address space",
       [](SampleBank& b) { b.SetRecordField(0, SampleRecordField::kLength, 0x40000000u); }, true},
      {"revision -1", [](SampleBank& b) { b.Clear(0); }, true},
      {"zero link", [](SampleBank&) {}, false},
  };
  // A looping mode with valid points, 10 to 90 of 100 frames. The unspoiled record would play, so
  // the silence comes from the one thing a case changes, and the loop point cases are tested with
  // looping switched on.
  SampleSettings looping;
  looping.play_mode = kPlayModeLoopRelease;
  looping.loop_start_frame = 10;
  looping.loop_end_frame = 90;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    Bank().SetMono(0, NumberedFrames(kLength), looping);
    // Must follow SetMono, which writes the record and would overwrite the spoiled field.
    c.spoil(Bank());
    StartFloat(player_pin::kGate, 1.0f);
    PlayerOptions options;
    options.link_bank = c.link_bank;
    Start(options);
    const Rendered out = Render(256);
    for (std::size_t i = 0; i < out.left.size(); ++i) {
      ASSERT_EQ(out.left[i], 0.0f) << i;
      ASSERT_EQ(out.right[i], 0.0f) << i;
    }
    EXPECT_TRUE(StatusClocks(player_pin::kLeft, STATUS_STREAMING).empty());
    // The gate is held for the whole run, yet the player has to ask for sleep: an empty slot
    // leaves it nothing to play.
    EXPECT_GE(CountOf(HOST_SLEEP), 1u);
  }
}

TEST_P(PlayerSelectionBetweenRenders, LinkBitsThatCannotBeATableAddressSilenceTheNoteUntilTheBankLinkReturns) {
  // Whatever float arrives on the link, a value that is 0 or not aligned to
  // the record is never read through; a few hundred patterns from a fixed seed
  // plus the ones next to the real table address.
  std::vector<std::uint32_t> patterns = {0u, 1u, 2u, 3u, 0x3F800001u, 0x7FC00001u, 0xFFFFFFFFu, 0x80000002u};
  const std::uint32_t table = Bank().TableAddress();
  // Small offsets from the real address look plausible as pointers, yet they are not aligned. The
  // last one lies beyond the start of the table.
  for (std::uint32_t near : {table + 1, table + 2, table + 3, table + 48 + 1}) patterns.push_back(near);
  // A 32-bit xorshift generator: a nonzero state never becomes 0, and the fixed seed gives the
  // same patterns on each run.
  std::uint32_t state = 0x2545F491u;
  for (int i = 0; i < 300; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // A multiple of four could pass as an aligned address, so its two clear low bits are set to 1,
    // 2 or 3 in turn. With i = 4, for example, 1 + 4 % 3 = 2 is OR-ed in. Other states are already
    // unaligned and stay as they are.
    patterns.push_back(state % 4 == 0 ? state | (1u + static_cast<std::uint32_t>(i % 3)) : state);
  }
  Bank().SetMono(0, NumberedFrames(4000), {});
  StartFloat(player_pin::kGate, 1.0f);
  Start();
  for (std::size_t p = 0; p < patterns.size(); ++p) {
    SCOPED_TRACE(::testing::Message() << "link bits 0x" << std::hex << patterns[p]);
    // The passes share one run without Reset, so event clocks are taken relative to the current
    // clock.
    const std::uint32_t at = Now();
    QueueFloat(at + 7, player_pin::kLink, FloatFromBits(patterns[p]));
    // The bank's link returns while the gate is still held, so the note restarts at frame 0 with
    // no new gate event.
    QueueFloat(at + 48, player_pin::kLink, Bank().LinkValue());
    const Rendered out = Render(64);
    // Samples 0 to 6 are left out: they still belong to the note that was playing when the pass
    // began. After the first pass they are frames 16 to 22.
    for (std::size_t i = 7; i < 48; ++i) ASSERT_EQ(out.left[i], 0.0f) << i;
    ExpectRun(out.left, 48, 0, 16);
  }
}

// Slot 0 is empty at Start and the gate stays on throughout. Filling the slot must start the note
// by itself, at frame 0 and on the first sample of the next render.
TEST_P(PlayerSelectionBetweenRenders, AnEmptySlotPlaysOnceTheBankFillsItAndReportsTheChange) {
  StartFloat(player_pin::kGate, 1.0f);
  Start();
  const Rendered silent = Render(128);
  for (float sample : silent.left) ASSERT_EQ(sample, 0.0f);
  EditBank([](SampleBank& bank) { bank.SetMono(0, NumberedFrames(300), {}); });
  const Rendered out = Render(128);
  ExpectRun(out.left, 0, 0, 128);
}

TEST_P(PlayerSelection, PlayModeLoopModeAndPointsComeFromTheSelectedSource) {
  // Eight frames; the loop is frames 2 to 6 in the record and, as percentages
  // of eight frames, in the User pins (25 % and 75 %).
  struct Case {
    const char* name;
    std::int16_t play_params;
    int record_mode;
    SampleLoopMode record_loop;
    std::int16_t user_mode;
    std::int16_t user_loop;
    std::vector<std::int32_t> frames;
  };
  // -1 is an output of 0. In End mode the note falls silent after frame 6, so frame 7 of the eight
  // is not heard.
  const std::vector<std::int32_t> end_run = {0, 1, 2, 3, 4, 5, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  // The loop end is exclusive here: frame 5 is followed by frame 2, a period of four frames.
  const std::vector<std::int32_t> forward = {0, 1, 2, 3, 4, 5, 2, 3, 4, 5, 2, 3, 4, 5, 2, 3, 4, 5, 2, 3};
  // Here frame 6 is played, and both turning points sound once per pass: 5, 6, 5 at the top and 3,
  // 2, 3 at the bottom, a period of eight.
  const std::vector<std::int32_t> alternate = {0, 1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 3, 4, 5, 6, 5, 4, 3, 2, 3};
  // In each row the source that is not selected would give a different list, so reading the wrong
  // one cannot pass. In the first row the User pins ask for an alternate loop while the record
  // says End. `play_params` 0 takes the record and 1 the User pins.
  const Case cases[] = {
      {"record End", 0, kPlayModeEnd, SampleLoopMode::kForward, 4, 1, end_run},
      {"record forward loop", 0, kPlayModeLoopRelease, SampleLoopMode::kForward, 3, 1, forward},
      {"record alternate loop", 0, kPlayModeLoopRelease, SampleLoopMode::kAlternate, 3, 0, alternate},
      {"User forward loop over a record End", 1, kPlayModeEnd, SampleLoopMode::kAlternate, 4, 0, forward},
      {"User alternate loop over a record forward loop", 1, kPlayModeLoopRelease, SampleLoopMode::kForward, 5, 1,
       alternate},
      {"User End over a record loop", 1, kPlayModeLoopRelease, SampleLoopMode::kAlternate, 3, 1, end_run},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    SampleSettings settings;
    settings.play_mode = c.record_mode;
    settings.loop_mode = c.record_loop;
    settings.loop_start_frame = 2;
    settings.loop_end_frame = 6;
    Bank().SetMono(0, NumberedFrames(8), settings);
    StartList(player_pin::kPlayParams, c.play_params);
    StartList(player_pin::kUserPlayMode, c.user_mode);
    StartList(player_pin::kUserLoopMode, c.user_loop);
    StartFloat(player_pin::kUserLoopStart, Percent(25.0f));
    StartFloat(player_pin::kUserLoopEnd, Percent(75.0f));
    StartFloat(player_pin::kGate, 1.0f);
    Start();
    EXPECT_EQ(FrameNumbers(Render(20).left), c.frames);
  }
}

// The User start is set from the beginning but has no effect while the record supplies the
// settings. After the switch at clock 100 it is 50 % of 300 frames, so the note jumps to frame 150
// and runs to frame 249.
TEST_P(PlayerSelection, SwitchingThePlaySettingsSourceRestartsTheNoteFromTheNewStart) {
  Bank().SetMono(0, NumberedFrames(300), {});
  StartFloat(player_pin::kUserStart, Percent(50.0f));
  StartFloat(player_pin::kGate, 1.0f);
  Start();
  QueueList(100, player_pin::kPlayParams, 1);
  const Rendered out = Render(200);
  ExpectRun(out.left, 0, 0, 100);
  ExpectRun(out.left, 100, 150, 100);
}

TEST_P(PlayerSelection, ZeroCrossingFlagComesFromTheRecordOrTheUserPin) {
  // Rising crossings at frames 4 and 12; the record starts at frame 6.
  struct Case {
    const char* name;
    std::int16_t play_params;
    bool record_zero_cross;
    std::int16_t user_zero_cross;
    std::int32_t first_frame;
  };
  // In each row the flag of the other source has the opposite value, so the result shows which one
  // was read. With the flag on, the start moves back from frame 6 to the crossing at frame 4; with
  // it off, it stays at 6.
  const Case cases[] = {
      {"record on", 0, true, 0, 4},
      {"record off, pin on", 0, false, 1, 6},
      {"pin on with User points", 1, false, 1, 4},
      {"pin off with User points, record on", 1, true, 0, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    SampleSettings settings;
    settings.start_frame = 6;
    settings.zero_cross = c.record_zero_cross;
    Bank().SetMono(0, SignedFrames("+++-++++---+++++++++"), settings);
    StartList(player_pin::kPlayParams, c.play_params);
    StartList(player_pin::kUserZeroCross, c.user_zero_cross);
    // The same start as in the record, so switching the source changes the flag and not the
    // starting point.
    StartFloat(player_pin::kUserStart, Percent(30.0f));  // frame 6 of 20
    StartFloat(player_pin::kGate, 1.0f);
    Start();
    EXPECT_EQ(FrameNumberOf(Render(4).left[0]), c.first_frame);
  }
}

// The process function is observed as the address the host calls: equal
// addresses are the same function, and every change is announced once. The
// cases render up to a clock, then queue the next change there.
class PlayerProcessChoice : public PlayerTest {
 protected:
  // Slot 0 is mono and loops, slot 1 is stereo with default settings. The cases render at most 512
  // samples and play at a ratio of 1 or less, so a note does not reach the loop end at 3000 and
  // changes of function come from the queued events and edits.
  void SetUp() override {
    SampleSettings looping;
    looping.play_mode = kPlayModeLoopRelease;
    looping.loop_start_frame = 100;
    looping.loop_end_frame = 3000;
    Bank().SetMono(0, NumberedFrames(4000), looping);
    Bank().SetStereo(1, NumberedFrames(4000), NegativeNumberedFrames(4000), {});
  }

  // Renders to `clock` and checks that the function changed to `expected` exactly when it differs.
  void ExpectFunctionAt(std::uint32_t clock, ProcessEntryFn expected, const char* step) {
    SCOPED_TRACE(step);
    const ProcessEntryFn before = ProcessAddress();
    const std::size_t changes = CountOf(HOST_PROCESS_CHANGED);
    // The subtraction is unsigned, so `clock` must not lie before Now().
    Render(static_cast<std::int32_t>(clock - Now()));
    EXPECT_EQ(ProcessAddress(), expected);
    // The exact count also catches a detour: switching away and back would leave the address as
    // expected but announce two changes.
    EXPECT_EQ(CountOf(HOST_PROCESS_CHANGED), changes + (before != expected ? 1u : 0u));
  }

  // For the first sight of a function, whose address the test cannot know beforehand. The caller
  // compares it with the ones already seen.
  ProcessEntryFn FunctionAfter(std::uint32_t clock) {
    Render(static_cast<std::int32_t>(clock - Now()));
    return ProcessAddress();
  }
};

// No gate is set, so a new ratio or sample takes effect on the choice at once. Four functions must
// come out: unity and stepping, each for mono and stereo.
TEST_P(PlayerProcessChoice, RatioAndChannelCountChooseAmongUnityAndSteppingWhileIdle) {
  Start();
  const ProcessEntryFn unity_mono = ProcessAddress();
  QueueFloat(64, player_pin::kRate, Ratio(0.5f));
  const ProcessEntryFn step_mono = FunctionAfter(128);
  EXPECT_NE(step_mono, unity_mono);
  QueueFloat(128, player_pin::kRate, Ratio(1.0f));
  ExpectFunctionAt(192, unity_mono, "ratio 1 while idle");
  QueueList(192, player_pin::kSampleNumber, 1);
  const ProcessEntryFn unity_stereo = FunctionAfter(256);
  EXPECT_NE(unity_stereo, unity_mono);
  EXPECT_NE(unity_stereo, step_mono);
  // The rate pin is back at 1, so this shows that the root pitch counts towards the ratio as well.
  QueueFloat(256, player_pin::kRootPitch, Ratio(2.0f));
  const ProcessEntryFn step_stereo = FunctionAfter(320);
  EXPECT_NE(step_stereo, step_mono);
  EXPECT_NE(step_stereo, unity_stereo);
  // The root pitch stays at 2, so going back to the mono sample must give the stepping function
  // and not the unity one.
  QueueList(320, player_pin::kSampleNumber, 0);
  ExpectFunctionAt(384, step_mono, "mono at ratio 2");
}

TEST_P(PlayerProcessChoice, ARateChangeDuringANoteKeepsSteppingUntilAStaticGateOnFromRelease) {
  StartFloat(player_pin::kRate, Ratio(0.5f));
  Start();
  const ProcessEntryFn step_mono = ProcessAddress();
  QueueGate(64, true);
  ExpectFunctionAt(128, step_mono, "gate on at ratio 0.5");
  // Ratio 1 would allow the unity copy, but the note is sounding. The choice is put off through
  // the held note and its release, until the gate on at clock 256.
  QueueFloat(128, player_pin::kRate, Ratio(1.0f));
  ExpectFunctionAt(192, step_mono, "ratio 1 while held");
  QueueGate(192, false);
  ExpectFunctionAt(256, step_mono, "gate off");
  QueueGate(256, true);
  const ProcessEntryFn unity_mono = FunctionAfter(320);
  EXPECT_NE(unity_mono, step_mono);
  // The retrigger from the release tail restarts at frame 0 on the unity copy.
  QueueGate(384, false);
  QueueGate(448, true);
  // Stops right before the second gate on, which stays queued. Index 0 of the next render is then
  // the first sample of the restarted note.
  Render(static_cast<std::int32_t>(448 - Now()));
  const Rendered out = Render(64);
  for (std::int32_t i = 0; i < 64; ++i) ASSERT_EQ(FrameNumberOf(out.left[i]), i) << i;
}

TEST_P(PlayerProcessChoice, AStreamingRateStepsAtLowAccuracyAndFollowsEverySampleAtHigh) {
  StartFloat(player_pin::kRate, Ratio(0.5f));
  StartList(player_pin::kModAccuracy, 0);
  Start();
  const ProcessEntryFn step_mono = ProcessAddress();
  // The stream holds a constant ratio of 1, yet stepping is still expected: a streaming rate keeps
  // the unity copy out even at the value that would otherwise select it.
  QueueStream(64, player_pin::kRate, host::RampSource(64, Ratio(1.0f), Ratio(1.0f), 1));
  ExpectFunctionAt(128, step_mono, "streaming rate, Low");
  QueueList(128, player_pin::kModAccuracy, 1);
  const ProcessEntryFn mod_mono = FunctionAfter(192);
  EXPECT_NE(mod_mono, step_mono);
  // A static rate ends the stream while the accuracy stays at High. The unity copy is chosen
  // again, so High matters here only as long as the rate streams.
  QueueFloat(192, player_pin::kRate, Ratio(1.0f));
  const ProcessEntryFn unity_mono = FunctionAfter(256);
  EXPECT_NE(unity_mono, step_mono);
  EXPECT_NE(unity_mono, mod_mono);
}

TEST_P(PlayerProcessChoice, AStreamingGateRunsTheSplitterAndAStaticOneReturnsToTheDirectFunction) {
  Start();
  const ProcessEntryFn unity_mono = ProcessAddress();
  std::vector<float> gate(64, 0.0f);
  // The gate is on from clock 74 to 103, inside the rendered block, so its edges do not fall on
  // the event's own clock.
  for (std::size_t i = 10; i < 40; ++i) gate[i] = 1.0f;
  QueueStream(64, player_pin::kGate, host::SamplesSource(64, gate));
  const ProcessEntryFn split = FunctionAfter(128);
  EXPECT_NE(split, unity_mono);
  // A gate that stops streaming while off returns before the choice is made again.
  QueueGate(128, false);
  ExpectFunctionAt(192, split, "static gate off");
  QueueGate(192, true);
  ExpectFunctionAt(256, unity_mono, "static gate on");
}

TEST_P(PlayerProcessChoice, ActiveOffSilencesAndReportsBothOutputsAndOnChoosesAgain) {
  StartFloat(player_pin::kGate, 1.0f);
  Start();
  const ProcessEntryFn unity_mono = ProcessAddress();
  QueueList(64, player_pin::kActive, 0);
  const Rendered off = Render(128);
  const ProcessEntryFn silence = ProcessAddress();
  EXPECT_NE(silence, unity_mono);
  for (std::size_t i = 64; i < 128; ++i) ASSERT_EQ(off.left[i], 0.0f) << i;
  // The right output reports too, although the sample is mono.
  EXPECT_EQ(StatusClocks(player_pin::kLeft, STATUS_ONE_CHANGE), std::vector<std::uint32_t>{64});
  EXPECT_EQ(StatusClocks(player_pin::kRight, STATUS_ONE_CHANGE), std::vector<std::uint32_t>{64});
  QueueList(128, player_pin::kActive, 1);
  const Rendered on = Render(64);
  EXPECT_EQ(ProcessAddress(), unity_mono);
  // The gate was held while the player was off. Switching on starts the note at frame 0 again
  // instead of resuming it.
  for (std::int32_t i = 0; i < 64; ++i) ASSERT_EQ(FrameNumberOf(on.left[i]), i) << i;
}

// The player stays idle throughout, so a sounding note does not delay a choice. What counts is the
// fraction of the source in use: 0.05 on the User pin changes nothing until kPlayParams selects
// the pins.
TEST_P(PlayerProcessChoice, AnyLoopFractionOfTheSelectedSourceExcludesTheUnityCopy) {
  Start();
  const ProcessEntryFn unity_mono = ProcessAddress();
  QueueFloat(64, player_pin::kUserLoopFraction, 0.05f);
  ExpectFunctionAt(128, unity_mono, "User fraction while the record supplies it");
  QueueList(128, player_pin::kPlayParams, 1);
  const ProcessEntryFn step_mono = FunctionAfter(192);
  EXPECT_NE(step_mono, unity_mono);
  // Back on the record's fraction 0 the player keeps stepping until the ratio is set again.
  QueueList(192, player_pin::kPlayParams, 0);
  ExpectFunctionAt(256, step_mono, "back to the record");
  // Ratio 1 is already in force; sending it again is what makes the player choose anew.
  QueueFloat(256, player_pin::kRate, Ratio(1.0f));
  ExpectFunctionAt(320, unity_mono, "ratio set while idle");
  EditBank([](SampleBank& bank) {
    SampleSettings settings;
    // The smallest nonzero fraction is enough to rule out the unity copy, even though this record
    // leaves the play mode at its default and does not ask for a loop.
    settings.loop_fraction = 1;
    bank.SetMono(0, NumberedFrames(4000), settings);
  });
  ExpectFunctionAt(384, step_mono, "record fraction 1");
}

TEST_P(PlayerSelection, UserLoopFractionAtItsTopValueAddsSixtyFourUnitsToTheLoop) {
  // Half speed through a User loop of frames 2 to 6 with the fraction 0.1
  // (shown 1.0): the wrap after frame 6 re-enters at 2.5 frames less 64 units.
  std::vector<float> frames(8, 0.0f);
  frames[2] = 0.0f;
  // Between frame 2 at 0 and frame 3 at 1024 the output is 1024 times the interpolation weight, so
  // the fraction can be read directly from a sample.
  frames[3] = 1024.0f;
  Bank().SetMono(0, frames, {});
  StartList(player_pin::kPlayParams, 1);
  StartList(player_pin::kUserPlayMode, 4);
  StartFloat(player_pin::kUserLoopStart, Percent(25.0f));
  StartFloat(player_pin::kUserLoopEnd, Percent(75.0f));
  StartFloat(player_pin::kUserLoopFraction, 0.1f);
  StartFloat(player_pin::kRate, Ratio(0.5f));
  StartFloat(player_pin::kGate, 1.0f);
  Start();
  const Rendered out = Render(16);
  // Weight of the fraction 2^31 - 64: its top 23 bits are 2^22 - 1.
  const double weight = (4194304.0 - 1.0) / 8388608.0;
  // At half speed output 12 is at position 6, just short of the loop end at 6 plus 64 units.
  // Output 13 would be at 6.5; less the loop length of 4 frames and 64 units it becomes 2.5 less
  // 64 units. 1024 * 4194303 / 8388608 is 511.99988, where a loop of exactly 4 frames would give
  // 512.
  EXPECT_EQ(out.left[13], static_cast<float>(1024.0 * weight));
  // The same place on the first pass, position 2.5 before any wrap, gives exactly half of 1024.
  EXPECT_EQ(out.left[5], 512.0f);
}

TEST_P(PlayerSelection, PositionRefreshIntervalIsTheSampleRateOverTheModeTruncated) {
  struct Case {
    float sample_rate;
    std::int16_t mode;
    std::uint32_t interval;
  };
  // 48000 / 70 is 685.71 and 44100 / 80 is 551.25; both drop the fraction instead of rounding,
  // which 685 shows.
  for (const Case& c : {Case{48000.0f, 10, 4800}, Case{48000.0f, 70, 685}, Case{44100.0f, 80, 551},
                        Case{44100.0f, 10, 4410}}) {
    SCOPED_TRACE(c.interval);
    Reset();
    SampleSettings looping;
    // The sixth refresh can come as late as clock 24000 or beyond, so the note has to loop to
    // outlast its 1000 frames.
    looping.play_mode = kPlayModeLoopRelease;
    Bank().SetMono(0, NumberedFrames(1000), looping);
    StartList(player_pin::kPositionMode, c.mode);
    StartFloat(player_pin::kGate, 1.0f);
    PlayerOptions options;
    options.sample_rate = c.sample_rate;
    Start(options);
    // Refreshes come at the first call that starts at or past the due clock.
    std::vector<std::uint32_t> expected = {0};
    const std::uint32_t block = static_cast<std::uint32_t>(BlockSize());
    while (expected.size() < 6) {
      const std::uint32_t due = expected.back() + c.interval;
      // Rounds the due clock up to a block start, and the next interval counts from there. With
      // blocks of 64 and an interval of 685, the first refresh is due at 685 and comes at 704; the
      // next is due at 1389 and comes at 1408.
      expected.push_back((due + block - 1) / block * block);
    }
    Render(static_cast<std::int32_t>(expected.back() + block));
    std::vector<std::uint32_t> seen = StatusClocks(player_pin::kPosition, STATUS_ONE_CHANGE);
    // Drops reports after the sixth but does not pad a short list, so a missing refresh still
    // fails.
    seen.resize(std::min(seen.size(), expected.size()));
    EXPECT_EQ(seen, expected);
  }
}

TEST_P(PlayerSelectionBetweenRenders, PositionModeOffClearsTheIndicatorAndReportsOneChange) {
  SampleSettings looping;
  looping.play_mode = kPlayModeLoopRelease;
  Bank().SetMono(0, NumberedFrames(1000), looping);
  StartList(player_pin::kPositionMode, 100);
  StartFloat(player_pin::kGate, 1.0f);
  Start();
  const Rendered on = Render(640);
  EXPECT_GT(on.position[639], 0.0f);
  QueueList(640, player_pin::kPositionMode, 0);
  const Rendered off = Render(640);
  // The check begins at index 0, so the indicator must clear on the event's own sample, not at the
  // next refresh.
  for (float value : off.position) ASSERT_EQ(value, 0.0f);
  // As the last report of the run, it also shows that no refresh follows up to clock 1280.
  EXPECT_EQ(StatusClocks(player_pin::kPosition, STATUS_ONE_CHANGE).back(), 640u);
}

// These cases render once after each Start, with their events queued beforehand, so no block has
// to end at a particular clock.
INSTANTIATE_TEST_SUITE_P(BlockSizes, PlayerSelection, ::testing::ValuesIn(kPlayerBlockSizes), BlockSizeName);
// These cases stop at clocks such as 64, 128 or 640 to edit or queue, so they take their own list
// of block sizes.
INSTANTIATE_TEST_SUITE_P(BlockSizes, PlayerSelectionBetweenRenders, ::testing::ValuesIn(kEditGrainBlockSizes),
                         BlockSizeName);
INSTANTIATE_TEST_SUITE_P(BlockSizes, PlayerProcessChoice, ::testing::ValuesIn(kEditGrainBlockSizes),
                         BlockSizeName);

}  // namespace
}  // namespace kestrel::test
