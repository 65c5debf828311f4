// The stage engine through the host: the decision table, segment lengths,
// holds, statuses and sleep, at several block sizes.
#include <cmath>
#include <limits>

#include "envelope_fixture.h"

namespace kestrel::test {
namespace {

// Drives the envelope through the host with queued pin changes and checks the output sample by
// sample. A test sets up a patch, MakeRig builds a rig for it, events and streams are queued by
// clock, and Render then plays them, so queuing has to come first. TenSampleSegments gives twelve
// segments of 10 samples: segment j runs from point j-1 to point j, so a pass begun at sample s
// reaches Level j at s + 10j and ends at s + 120. FirstPass(i) is the value i samples into that
// pass, and Linear(a, b, k, n) is k steps of n from a to b.
constexpr float kHigh = 1.0f;
constexpr float kLow = 0.0f;

using StageEngine = EnvelopeTest;

TEST_P(StageEngine, AOneShotRunsThroughEveryLevelPointThenHoldsLevel12) {
  EnvelopePatch patch = TenSampleSegments();
  patch.gate = kHigh;
  const auto& out = MakeRig(patch).Render(400);
  for (int i = 0; i < 120; ++i) EXPECT_NEAR(out[i], FirstPass(i), 2e-6f) << "at sample " << i;
  // The held end is compared exactly, unlike the ramp before it: once the pass is over, the output
  // must be the Level 12 value itself and not the result of an interpolation.
  for (int i = 120; i < 400; ++i) ASSERT_EQ(out[i], 0.05f) << "at sample " << i;
}

TEST_P(StageEngine, AZeroTimeSkipsItsSegmentWithoutASample) {
  EnvelopePatch patch = TenSampleSegments();
  patch.gate = kHigh;
  patch.times[2] = 0.0f;  // segment 3: Level 2 to Level 3
  const auto& out = MakeRig(patch).Render(200);
  // Points 2 and 3 now share sample 20, and the later one wins: the output there is Level 3, 0.6,
  // not Level 2, 0.4. The remaining segments move up by 10 samples, so the end comes at 110
  // instead of 120.
  ExpectCheckpoints(out, {{19, Linear(0.8f, 0.4f, 9, 10)},
                          {20, 0.6f},
                          {25, Linear(0.6f, 0.2f, 5, 10)},
                          {109, Linear(0.75f, 0.05f, 9, 10)},
                          {110, 0.05f}});
}

TEST_P(StageEngine, SegmentLengthsFollowTimeRatioAndUnit) {
  struct Case {
    float sample_rate;
    int time_mode;
    float time;
    float ratio;
    int frames;
  };
  // Time and ratio pins carry a tenth of the value they stand for, so frames = 10 * time * unit *
  // 10 * ratio * rate. In the third row 0.1 is 1 ms, or 10 samples at 10000 Hz, and ratio 2.00
  // makes it 20.
  const Case cases[] = {
      {44100.0f, 0, 0.1f, 0.1f, 44100},  // 1.00 s at ratio 1.00
      {44100.0f, 1, 0.1f, 0.1f, 44},     // 1.00 ms: 44.1 samples
      {10000.0f, 1, 0.1f, 0.2f, 20},     // ratio 2.00
      {10000.0f, 1, 0.1f, 0.05f, 5},     // ratio 0.50
      {48000.0f, 0, 0.005f, 0.1f, 2400},
      {10000.0f, 1, 0.025f, 0.1f, 2},  // 2.5 samples: ties go to even
      {10000.0f, 1, 0.035f, 0.1f, 4},  // 3.5 samples
  };
  for (const Case& c : cases) {
    EnvelopePatch patch;
    patch.gate = kHigh;
    patch.time_mode = c.time_mode;
    patch.time_scaler = c.ratio;
    // With all levels at 1.0 the output first equals 1.0f exactly when segment 1 ends and then
    // stays there. One sample earlier it is still below, even in the longest case at 44099/44100,
    // so the exact comparison further down finds the length.
    patch.levels.fill(1.0f);
    patch.times[0] = c.time;
    patch.times[1] = 1.0f;
    const auto& out = MakeRig(patch, {0, c.sample_rate}).Render(c.frames + 2);
    // Stays -1 if the target is never reached, which then shows in the failure message in place of
    // a length.
    int first_at_target = -1;
    for (int i = 0; i < static_cast<int>(out.size()) && first_at_target < 0; ++i) {
      if (out[i] == 1.0f) first_at_target = i;
    }
    EXPECT_EQ(first_at_target, c.frames)
        << "rate " << c.sample_rate << " mode " << c.time_mode << " time " << c.time;
  }
}

TEST_P(StageEngine, ASecondRiseRestartsFromPointZeroPickingUpOrRestarting) {
  struct Case {
    int retrigger_mode;
    std::uint32_t fall_clock;
    std::uint32_t rise_clock;  // 128 starts a block at block sizes 1 and 64
    float level_at_rise;
  };
  // Sample 42 is 2 samples into segment 5, so the value is 0.2 + 0.7 * 2/10 = 0.34. PickUp at
  // clock 43 repeats this last output instead of moving on to sample 43 of the old pass.
  const float segment5_at_42 = Linear(0.2f, 0.9f, 2, 10);
  const Case cases[] = {
      {kReStart, 40, 43, kStartLevel},
      {kPickUp, 40, 43, segment5_at_42},
      {kReStart, 100, 128, kStartLevel},
      {kPickUp, 100, 128, 0.05f},
  };
  for (const Case& c : cases) {
    EnvelopePatch patch = TenSampleSegments();
    patch.gate = kHigh;
    patch.retrigger_mode = c.retrigger_mode;
    EnvelopeRig& rig = MakeRig(patch);
    rig.SetFloatAt(c.fall_clock, kGatePin, kLow);
    rig.SetFloatAt(c.rise_clock, kGatePin, kHigh);
    const auto& out = rig.Render(400);
    const int rise = static_cast<int>(c.rise_clock);
    SCOPED_TRACE("mode " + std::to_string(c.retrigger_mode) + " rise at " + std::to_string(rise));
    // The fall changes nothing in a one-shot.
    ExpectCheckpoints(out, {{rise - 1, rise < 120 ? FirstPass(rise - 1) : 0.05f},
                            {rise, c.level_at_rise},
                            {rise + 5, Linear(c.level_at_rise, 0.8f, 5, 10)},
                            {rise + 10, 0.8f},
                            {rise + 120, 0.05f}});
  }
}

TEST_P(StageEngine, RepeatFromAPointLoopsUntilTheGateFallsThenFinishesThePass) {
  struct Case {
    int repeat_from;
    int repeat_mode;
    std::vector<Checkpoint> checkpoints;
  };
  // The gate falls at 150. Looping from point 10 takes 20 samples: the end at 120 jumps back, the
  // end at 140 jumps back again as the gate is still high, and the one at 160 holds Level 12.
  // Looping from point 0 takes 120 samples, so the second pass is under way at the fall and runs
  // on to 240. PickUp begins the loop at 0.05, the level reached at the end, not at 0.12, the
  // output of sample 119.
  const std::vector<Case> cases = {
      {10, kReStart, {{120, 0.25f}, {125, 0.5f}, {135, 0.4f}, {140, 0.25f}, {159, 0.12f}, {160, 0.05f}, {300, 0.05f}}},
      {10, kPickUp, {{120, 0.05f}, {125, 0.4f}, {135, 0.4f}, {140, 0.05f}, {160, 0.05f}, {300, 0.05f}}},
      {0, kReStart, {{120, kStartLevel}, {125, Linear(kStartLevel, 0.8f, 5, 10)}, {200, 0.1f}, {240, 0.05f}, {300, 0.05f}}},
      {0, kPickUp, {{120, 0.05f}, {125, Linear(0.05f, 0.8f, 5, 10)}, {200, 0.1f}, {240, 0.05f}, {300, 0.05f}}},
  };
  for (const Case& c : cases) {
    EnvelopePatch patch = TenSampleSegments();
    patch.gate = kHigh;
    patch.repeat_from_stage = c.repeat_from;
    patch.repeat_mode = c.repeat_mode;
    EnvelopeRig& rig = MakeRig(patch);
    rig.SetFloatAt(150, kGatePin, kLow);
    SCOPED_TRACE("repeat from " + std::to_string(c.repeat_from) + " mode " +
                 std::to_string(c.repeat_mode));
    ExpectCheckpoints(rig.Render(320), c.checkpoints);
  }
}

TEST_P(StageEngine, SustainFollowsItsLevelInputAndTheFallReleasesFromTheLastOutput) {
  EnvelopePatch patch = TenSampleSegments();
  patch.gate = kHigh;
  patch.sustain_stage = 3;
  EnvelopeRig& rig = MakeRig(patch);
  std::vector<float> level3(200);
  // Level 3 is steady while segment 3 heads for it, then sinks by 0.01 a sample from clock 50,
  // reaching 0.31 at clock 79.
  for (int c = 0; c < 200; ++c) level3[c] = c < 50 ? 0.6f : 0.6f - 0.01f * static_cast<float>(c - 50);
  rig.StreamSamples(kLevel1Pin + 2, level3);
  rig.SetFloatAt(80, kGatePin, kLow);
  const auto& out = rig.Render(300);
  for (int i = 0; i < 30; ++i) EXPECT_NEAR(out[i], FirstPass(i), 2e-6f) << "at sample " << i;
  // While sustained, the output is the input sample itself, so the comparison is exact. At the
  // fall, sample 80 repeats level3[79] = 0.31 and not the 0.30 then on the pin, and the release
  // starts from there.
  for (int c = 30; c < 80; ++c) EXPECT_EQ(out[c], level3[c]) << "at sample " << c;
  ExpectCheckpoints(out, {{80, level3[79]},
                          {85, Linear(level3[79], 0.2f, 5, 10)},
                          {90, 0.2f},
                          {95, Linear(0.2f, 0.9f, 5, 10)},
                          {170, 0.05f}});
}

TEST_P(StageEngine, AGateThatFallsBeforeTheSustainPointReleasesAtOnce) {
  EnvelopePatch patch = TenSampleSegments();
  patch.gate = kHigh;
  patch.sustain_stage = 3;
  EnvelopeRig& rig = MakeRig(patch);
  rig.SetFloatAt(15, kGatePin, kLow);
  // 0.8 - 0.4 * 4/10 = 0.64. The fall drops the rest of segment 2 and all of segment 3: segment 4
  // starts at once from this value and reaches Level 4 at 25. Nine segments remain, so the end is
  // at 15 + 90 = 105.
  const float last = Linear(0.8f, 0.4f, 4, 10);  // sample 14, segment 2
  ExpectCheckpoints(rig.Render(200), {{14, last},
                                      {15, last},
                                      {20, Linear(last, 0.2f, 5, 10)},
                                      {25, 0.2f},
                                      {30, Linear(0.2f, 0.9f, 5, 10)},
                                      {105, 0.05f}});
}

TEST_P(StageEngine, RepeatBeforeTheSustainPointLoopsUpToItWhileTheGateIsHigh) {
  struct Case {
    int repeat_mode;
    float loop_start;
  };
  // On reaching point 3 the envelope jumps back to point 1. ReStart takes Level 1, 0.8; PickUp
  // takes 0.6, the Level 3 just reached, although the sample before it was 0.58.
  for (const Case c : {Case{kReStart, 0.8f}, Case{kPickUp, 0.6f}}) {
    EnvelopePatch patch = TenSampleSegments();
    patch.gate = kHigh;
    patch.sustain_stage = 3;
    patch.repeat_from_stage = 1;
    patch.repeat_mode = c.repeat_mode;
    EnvelopeRig& rig = MakeRig(patch);
    // The loop spans segments 2 and 3, 20 samples, so it starts at 30 and again at 50. The fall at
    // 55 interrupts segment 2 and releases through segment 4, arriving at Level 4 at 65.
    rig.SetFloatAt(55, kGatePin, kLow);
    const float last = Linear(c.loop_start, 0.4f, 4, 10);  // sample 54, second time round the loop
    ExpectCheckpoints(rig.Render(200), {{29, Linear(0.4f, 0.6f, 9, 10)},
                                        {30, c.loop_start},
                                        {35, Linear(c.loop_start, 0.4f, 5, 10)},
                                        {40, 0.4f},
                                        {50, c.loop_start},
                                        {55, last},
                                        {60, Linear(last, 0.2f, 5, 10)},
                                        {65, 0.2f}});
  }
}

TEST_P(StageEngine, ARiseDuringTheReleaseOrAfterTheEndRestarts) {
  struct Case {
    std::uint32_t rise_clock;
    std::vector<Checkpoint> before_rise;
  };
  // The release begins at 40 and has nine segments left, so it ends at 130. A rise at 45
  // interrupts it 4 samples after 0.6, at 0.44, while one at 200 finds the finished envelope
  // holding Level 12.
  const std::vector<Case> cases = {
      {45, {{44, Linear(0.6f, 0.2f, 4, 10)}}},
      {200, {{130, 0.05f}, {199, 0.05f}}},
  };
  for (const Case& c : cases) {
    EnvelopePatch patch = TenSampleSegments();
    patch.gate = kHigh;
    patch.sustain_stage = 3;
    EnvelopeRig& rig = MakeRig(patch);
    rig.SetFloatAt(40, kGatePin, kLow);
    rig.SetFloatAt(c.rise_clock, kGatePin, kHigh);
    const auto& out = rig.Render(400);
    SCOPED_TRACE("rise at " + std::to_string(c.rise_clock));
    ExpectCheckpoints(out, c.before_rise);
    const int r = static_cast<int>(c.rise_clock);
    // Both rises go back to point 0 and meet the sustain point again at r + 30, so r + 40 and r +
    // 100 must show the same held level.
    ExpectCheckpoints(out, {{r, kStartLevel},
                            {r + 5, Linear(kStartLevel, 0.8f, 5, 10)},
                            {r + 40, 0.6f},
                            {r + 100, 0.6f}});
  }
}

TEST_P(StageEngine, ASustainPointSetWhileAOneShotHoldsItsEndRestartsIt) {
  EnvelopePatch patch = TenSampleSegments();
  patch.gate = kHigh;
  EnvelopeRig& rig = MakeRig(patch);
  // The gate stays high throughout, so no new rise is involved: the change of the sustain pin
  // alone starts a pass at 200, which is sustained from 230 on.
  rig.SetListAt(200, kSustainStagePin, 3);
  ExpectCheckpoints(rig.Render(300), {{199, 0.05f},
                                      {200, kStartLevel},
                                      {205, Linear(kStartLevel, 0.8f, 5, 10)},
                                      {240, 0.6f},
                                      {299, 0.6f}});
}

TEST_P(StageEngine, WithNoTotalTimeAHighGateOnlyHoldsTheOutput) {
  struct Case {
    const char* name;
    float time;
    float ratio;
  };
  // The total is zero in two ways: by the times themselves, or by a ratio of 0 that cancels usable
  // times. In both, a high gate must start no pass, so neither the start level nor Level 12 may
  // appear.
  for (const Case c : {Case{"every time 0", 0.0f, 0.1f}, Case{"ratio 0", 0.1f, 0.0f}}) {
    EnvelopePatch patch = TenSampleSegments();
    patch.gate = kHigh;
    patch.times.fill(c.time);
    patch.time_scaler = c.ratio;
    EnvelopeRig& rig = MakeRig(patch);
    const auto& out = rig.Render(300);
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(out[i], 0.0f) << "at sample " << i;
    EXPECT_EQ(rig.OutStatuses(), (std::vector<StatusAt>{{0, STATUS_ONE_CHANGE}}));
  }
}

// When all segments inside a loop have zero length, going round it uses up no sample, and an
// engine that only stops on reaching the end of the block would circle forever. These cases need
// it to settle on the point where the loop closes and hold that level.
TEST_P(StageEngine, AChainOfZeroLengthRepeatsEndsWithinTheCall) {
  struct Case {
    const char* name;
    int sustain;
    int repeat_from;
    int first_zero_time;  // times from this segment on are 0 (up to last_zero_time)
    int last_zero_time;
    std::vector<Checkpoint> checkpoints;
  };
  const std::vector<Case> cases = {
      // Segments 7..12 last 0: the end jumps back to point 6 and lands on Level 12 again.
      {"repeat to the end", kOff, 6, 7, 12, {{59, Linear(0.9f, 0.3f, 9, 10)}, {60, 0.05f}, {500, 0.05f}}},
      // Segments 3..5 last 0: point 5 jumps back to point 2 and arrives at point 5 again.
      {"repeat to the sustain point", 5, 2, 3, 5, {{19, Linear(0.8f, 0.4f, 9, 10)}, {20, 0.9f}, {299, 0.9f},
                                                   {305, Linear(0.9f, 0.3f, 5, 10)}, {310, 0.3f}}},
  };
  for (const Case& c : cases) {
    EnvelopePatch patch = TenSampleSegments();
    patch.gate = kHigh;
    patch.sustain_stage = c.sustain;
    patch.repeat_from_stage = c.repeat_from;
    // Segment j takes its time from index j - 1. In the second case points 2 to 5 all fall on
    // sample 20, so the output goes straight to Level 5, 0.9, and is held there until the fall at
    // 300 starts segment 6.
    for (int j = c.first_zero_time; j <= c.last_zero_time; ++j) patch.times[j - 1] = 0.0f;
    EnvelopeRig& rig = MakeRig(patch);
    rig.SetFloatAt(300, kGatePin, kLow);
    SCOPED_TRACE(c.name);
    ExpectCheckpoints(rig.Render(520), c.checkpoints);
  }
}

TEST_P(StageEngine, UnusableTimesSkipOrStretchTheirSegmentAndNothingElse) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    float time1;
    float sample5;  // segment 1 skipped: segment 2 runs from sample 0
  };
  // With segment 1 gone, sample 5 is halfway through segment 2, at 0.6.
  const float skipped = Linear(0.8f, 0.4f, 5, 10);
  // NaN, infinity and values as large as 1e30 cannot be turned into a sample count by a plain
  // cast, which C++ leaves undefined for them. Such times must either count as no length or as one
  // so long that sample 5 has hardly left the start level.
  const Case cases[] = {
      {"NaN", std::numeric_limits<float>::quiet_NaN(), skipped},
      {"negative", -0.5f, skipped},
      {"minus infinity", -kInf, skipped},
      {"infinity", kInf, kStartLevel},
      {"huge", 1e30f, kStartLevel},
      {"denormal", 1e-40f, skipped},
  };
  for (const Case& c : cases) {
    EnvelopePatch patch = TenSampleSegments();
    patch.gate = kHigh;
    patch.times[0] = c.time1;
    const auto& out = MakeRig(patch).Render(300);
    EXPECT_NEAR(out[5], c.sample5, 1e-6f) << c.name;
  }
}

TEST_P(StageEngine, ANaNLevelSpoilsOnlyTheSegmentsThatTouchIt) {
  EnvelopePatch patch = TenSampleSegments();
  patch.gate = kHigh;
  // Level 2 ends segment 2 and begins segment 3, so samples 15 and 25 are NaN. From 30 on the
  // values are normal again, which requires that a segment start from its own level and not from a
  // running sum that NaN has entered.
  patch.levels[1] = std::numeric_limits<float>::quiet_NaN();  // Level 2
  const auto& out = MakeRig(patch).Render(200);
  EXPECT_NEAR(out[5], FirstPass(5), 2e-6f);
  EXPECT_TRUE(std::isnan(out[15]));
  EXPECT_TRUE(std::isnan(out[25]));
  ExpectCheckpoints(out, {{30, 0.6f}, {35, FirstPass(35)}, {150, 0.05f}});
}

TEST_P(StageEngine, AStreamingTargetLevelIsReadOncePerCall) {
  EnvelopePatch patch;
  patch.gate = kHigh;
  patch.levels.fill(0.5f);
  patch.levels[0] = 1.0f;
  patch.times.fill(TimeForFrames(1000));
  EnvelopeRig& rig = MakeRig(patch);
  std::vector<float> level1(400, 1.0f);
  for (int c = 128; c < 400; ++c) level1[c] = 0.5f;
  rig.StreamSamples(kLevel1Pin, level1);
  const auto& out = rig.Render(256);
  const int block = GetParam();
  for (int i = 0; i < 256; ++i) {
    // Integer division gives the first sample of the call that holds i. Sample 200 at block size
    // 64 belongs to the call at 192, reads target 0.5 and gives 0.1; at 4096 the call starts at 0,
    // the target is still 1.0 and the result is 0.2.
    const int call_start = i / block * block;
    const float target = level1[call_start];
    ASSERT_NEAR(out[i], target * static_cast<float>(i) / 1000.0f, 1e-6f) << "at sample " << i;
  }
}

TEST_P(StageEngine, AStreamingGateIsCutAtItsEdgesAndAHighRunIsOneRise) {
  EnvelopePatch patch = TenSampleSegments();
  EnvelopeRig& rig = MakeRig(patch);
  std::vector<float> gate(1000, 0.0f);
  // Any nonzero sample counts as high, hence 0.7 and later 0.2. The run from 100 to 349 outlasts
  // the 120-sample pass, so an engine that took each high sample for a rise would start again at
  // 220 instead of holding 0.05.
  for (int c = 100; c < 350; ++c) gate[c] = 0.7f;
  for (int c = 400; c < 1000; ++c) gate[c] = 0.2f;
  rig.StreamSamples(kGatePin, gate);
  const auto& out = rig.Render(600);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(out[i], 0.0f) << "at sample " << i;
  ExpectCheckpoints(out, {{100, kStartLevel},
                          {105, Linear(kStartLevel, 0.8f, 5, 10)},
                          {219, FirstPass(119)},
                          {220, 0.05f},
                          {399, 0.05f},
                          {400, kStartLevel},
                          {455, FirstPass(55)},
                          {599, 0.05f}});
  EXPECT_TRUE(rig.SleepClocks().empty()) << "a streaming gate keeps the module awake";
}

// With a streaming input and a display that is refreshed, the module reads the
// host's clock at the start of every block for the refresh and stamps its
// statuses from that reading.
TEST_P(StageEngine, StatusesAreSentWhenTheyChangeAndOnlyThen) {
  for (const bool streaming_time : {false, true}) {
    SCOPED_TRACE(streaming_time ? "a streaming Time 12, display Fast" : "static inputs");
    EnvelopePatch patch = TenSampleSegments();
    patch.gate = kHigh;
    patch.levels[1] = patch.levels[0];  // segment 2 is flat
    if (streaming_time) patch.display_update_rate = 2;
    EnvelopeRig& rig = MakeRig(patch);
    // The stream repeats the value that gives 10 samples, so the timing is unchanged and both
    // rounds must produce the same statuses. The flat segment 2 counts as constant: one change at
    // 10, streaming again at 20.
    if (streaming_time) rig.StreamSamples(kTime1Pin + 11, std::vector<float>(320, TimeForFrames(10)));
    rig.Render(300);
    EXPECT_EQ(rig.OutStatuses(), (std::vector<StatusAt>{{0, STATUS_STREAMING},
                                                           {10, STATUS_ONE_CHANGE},
                                                           {20, STATUS_STREAMING},
                                                           {120, STATUS_ONE_CHANGE}}));
  }
}

// Each case makes the output jump from one constant to another while its last
// status is STATUS_ONE_CHANGE: the jump must come with a status at its sample,
// or a module reading the output keeps the old value.
TEST_P(StageEngine, EveryNewConstantIsAnnouncedAtItsSample) {
  struct Case {
    const char* name;
    void (*shape_patch)(EnvelopePatch&);
    void (*queue_events)(EnvelopeRig&);
    int jump_sample;
  };
  const Case cases[] = {
      {"a static sustain level changed by an event", [](EnvelopePatch& p) { p.sustain_stage = 3; },
       [](EnvelopeRig& rig) { rig.SetFloatAt(100, kLevel1Pin + 2, 0.45f); }, 100},
      {"a Step after a flat segment",
       [](EnvelopePatch& p) {
         p.levels[0] = kStartLevel;
         p.shapes[1] = kStep;
       },
       [](EnvelopeRig&) {}, 10},
      {"the end level held again after Active off and on", [](EnvelopePatch&) {},
       [](EnvelopeRig& rig) {
         rig.SetListAt(200, kActivePin, 0);
         rig.SetListAt(300, kActivePin, 1);
       },
       300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EnvelopePatch patch = TenSampleSegments();
    patch.gate = kHigh;
    c.shape_patch(patch);
    EnvelopeRig& rig = MakeRig(patch);
    c.queue_events(rig);
    const auto& out = rig.Render(400);
    // Without this check a patch that no longer jumps would pass, because the loop below would
    // find nothing to object to.
    ASSERT_NE(out[c.jump_sample], out[c.jump_sample - 1]) << "the case makes no jump at " << c.jump_sample;
    const std::vector<StatusAt> statuses = rig.OutStatuses();
    std::size_t next = 0;
    std::int32_t in_force = kOff;
    for (int i = 0; i < static_cast<int>(out.size()); ++i) {
      bool sent_here = false;
      // Takes in statuses up to sample i and never goes back, which relies on their being in clock
      // order. A change of output is accepted if streaming is in force or a status was sent at
      // that very sample.
      for (; next < statuses.size() && statuses[next].clock <= static_cast<std::uint32_t>(i); ++next) {
        sent_here |= statuses[next].clock == static_cast<std::uint32_t>(i);
        in_force = statuses[next].status;
      }
      if (i > 0 && out[i] != out[i - 1] && in_force != STATUS_STREAMING) {
        EXPECT_TRUE(sent_here) << "the output went from " << out[i - 1] << " to " << out[i] << " at sample " << i
                               << " with no status";
      }
    }
  }
}

TEST_P(StageEngine, FastGateLeavesStatusesToThePinUpdates) {
  EnvelopePatch patch = TenSampleSegments();
  patch.gate = kHigh;
  // A flat segment would bring a one-change status at 10 in normal mode. Here only streaming may
  // be sent, and only at the clocks of the pin updates: the start, the fall and the second rise.
  patch.levels[1] = patch.levels[0];
  patch.fast_gate = 1;
  EnvelopeRig& rig = MakeRig(patch);
  rig.SetFloatAt(150, kGatePin, kLow);
  rig.SetFloatAt(170, kGatePin, kHigh);
  const auto& out = rig.Render(300);
  EXPECT_NEAR(out[175], FirstPass(5), 2e-6f);
  const auto statuses = rig.OutStatuses();
  ASSERT_FALSE(statuses.empty());
  for (const StatusAt& send : statuses) {
    EXPECT_EQ(send.status, STATUS_STREAMING);
    EXPECT_TRUE(send.clock == 0 || send.clock == 150 || send.clock == 170) << send.clock;
  }
  EXPECT_EQ(statuses.back(), (StatusAt{170, STATUS_STREAMING}));
}

TEST_P(StageEngine, ActiveOffSilencesTheOutputAndFreezesTheStages) {
  EnvelopePatch patch = TenSampleSegments();
  patch.gate = kHigh;
  EnvelopeRig& rig = MakeRig(patch);
  rig.SetListAt(35, kActivePin, 0);
  rig.SetListAt(200, kActivePin, 1);
  const auto& out = rig.Render(400);
  for (int i = 35; i < 200; ++i) ASSERT_EQ(out[i], 0.0f) << "at sample " << i;
  // Switched on again, the envelope goes on from sample 35.
  ExpectCheckpoints(out, {{34, FirstPass(34)}, {200, FirstPass(35)}, {210, FirstPass(45)},
                          {285, 0.05f}});
  bool silenced_at_35 = false;
  for (const StatusAt& send : rig.OutStatuses()) {
    silenced_at_35 |= send.clock == 35 && send.status == STATUS_ONE_CHANGE;
  }
  EXPECT_TRUE(silenced_at_35);
}

TEST_P(StageEngine, AnInactiveModuleIsSilentWhateverTheGate) {
  EnvelopePatch patch = TenSampleSegments();
  patch.active = 0;
  EnvelopeRig& rig = MakeRig(patch);
  std::vector<float> gate(300);
  for (int c = 0; c < 300; ++c) gate[c] = (c / 37) % 2 == 0 ? 1.0f : 0.0f;
  rig.StreamSamples(kGatePin, gate);
  const auto& out = rig.Render(300);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(out[i], 0.0f) << "at sample " << i;
}

TEST_P(StageEngine, AResetStopsTheEnvelopeAtOnceAndHoldsZero) {
  EnvelopePatch patch = TenSampleSegments();
  patch.gate = kHigh;
  EnvelopeRig& rig = MakeRig(patch);
  rig.ResetAt(47);
  // The gate is still high after the reset at 47, yet that must not count as a rise. Only the fall
  // and the new rise at 110 start another pass.
  rig.SetFloatAt(100, kGatePin, kLow);
  rig.SetFloatAt(110, kGatePin, kHigh);
  const auto& out = rig.Render(200);
  EXPECT_NEAR(out[46], FirstPass(46), 2e-6f);
  for (int i = 47; i < 110; ++i) ASSERT_EQ(out[i], 0.0f) << "at sample " << i;
  ExpectCheckpoints(out, {{110, kStartLevel}, {115, FirstPass(5)}});
}

TEST_P(StageEngine, ConstantOutputSleepsOneBlockAfterTheLastChange) {
  EnvelopePatch patch = TenSampleSegments();
  patch.gate = kHigh;
  EnvelopeRig& rig = MakeRig(patch);
  const std::uint32_t block = static_cast<std::uint32_t>(GetParam());
  const auto first_call_holding_a_block_after = [block](std::uint32_t clock) {
    // Rounds the clock up to the start of a call. For 120 this gives 120, 128 and 4096 at block
    // sizes 1, 64 and 4096; for 5000 it gives 5000, 5056 and 8192, which is why three blocks of
    // 4096 are rendered.
    return (clock + block - 1) / block * block;
  };
  rig.SetFloatAt(5000, kLevel1Pin + 4, 0.33f);  // wakes the module; changes nothing it outputs
  const auto& out = rig.Render(3 * 4096);
  EXPECT_EQ(rig.SleepClocks(), (std::vector<std::uint32_t>{first_call_holding_a_block_after(120),
                                                            first_call_holding_a_block_after(5000)}));
  EXPECT_TRUE(rig.Sleeping());
  for (int i = 120; i < 3 * 4096; ++i) ASSERT_EQ(out[i], 0.05f) << "at sample " << i;
}

// Size 1 makes each sample its own call, 64 puts events both inside blocks and on their borders,
// and 4096 fits a 400-sample render into one block, so edges there have to be handled within a
// call.
INSTANTIATE_TEST_SUITE_P(BlockSizes, StageEngine, ::testing::Values(1, 64, 4096), BlockSizeName);

}  // namespace
}  // namespace kestrel::test
