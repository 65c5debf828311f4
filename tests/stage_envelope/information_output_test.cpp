// The information record, its word on GUI pin 48, and when it is sent.
#include <cstring>

#include "envelope_fixture.h"
#include "host/instance.h"
#include "host_frame/envelope_info_record.h"
#include "host_frame/opcodes.h"

namespace kestrel::test {
namespace {

using InformationOutput = EnvelopeTest;

// Made unsigned so that masking and adding to the address part work on plain 32-bit values, even
// when the top bit is set.
std::uint32_t Word(const host::CallbackRecord& send) { return static_cast<std::uint32_t>(send.value); }

TEST_P(InformationOutput, EachSendCarriesTheRecordAddressPlusACountModuloFourToPin48) {
  EnvelopeRig& rig = MakeRig(TenSampleSegments());
  rig.Render(256);
  const auto sends = rig.InfoSends();
  // Four sends are the fewest that show the count wrapping back to 0.
  ASSERT_GE(sends.size(), 4u);
  // The low two bits hold the count, which leaves the address of a record aligned to four bytes.
  // The later sends must give the same address, so the record may not move.
  const std::uint32_t record = Word(sends[0]) & ~3u;
  for (std::size_t k = 0; k < sends.size(); ++k) {
    // The count starts at 1: sends 0, 1, 2 and 3 add 1, 2, 3 and 0.
    EXPECT_EQ(Word(sends[k]), record + (k + 1) % 4) << "send " << k;
  }
  std::vector<std::int32_t> sent;
  for (const auto& send : sends) sent.push_back(send.value);
  EXPECT_EQ(rig.InfoPinValues(), sent);
}

TEST_P(InformationOutput, TheRecordHoldsTheDisplayedSettingsAsHostValues) {
  EnvelopePatch patch = TenSampleSegments();
  patch.times[6] = 0.75f;
  patch.shapes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13};
  patch.sustain_stage = 7;
  patch.repeat_from_stage = 2;
  patch.time_scaler = 0.3f;  // not in the record
  EnvelopeRig& rig = MakeRig(patch);
  // Changes level 3 after the start, so the last record must show the queued value and not the
  // patch's 0.6.
  rig.SetFloatAt(100, kLevel1Pin + 2, 0.33f);
  rig.Render(256);
  const EnvelopeInfo* info = EnvelopeInfoFromWord(Word(rig.InfoSends().back()));
  EXPECT_EQ(info->stage_count, 12);
  EXPECT_EQ(info->start_level, kStartLevel);
  std::array<float, 12> levels = kLevels;
  levels[2] = 0.33f;
  for (int j = 0; j < 12; ++j) {
    EXPECT_EQ(info->levels[j], levels[j]) << "level " << j + 1;
    EXPECT_EQ(info->times[j], patch.times[j]) << "time " << j + 1;
    EXPECT_EQ(info->shapes[j], patch.shapes[j]) << "shape " << j + 1;
  }
  EXPECT_EQ(info->sustain_stage, 7);
  EXPECT_EQ(info->repeat_stage, 2);
  EXPECT_EQ(info->reserved, 0);
}

// A repeat point survives only if sustain is off or lies after it; otherwise the record shows
// kOff. With sustain 5, repeat 4 stays 4 but repeat 5 becomes kOff, while the sustain value is
// reported unchanged in both cases.
TEST_P(InformationOutput, TheRepeatPointMustLieBeforeTheSustainPoint) {
  struct Case {
    int sustain;
    int repeat_from;
    int effective_repeat;
  };
  const Case cases[] = {{5, 5, kOff}, {5, 6, kOff}, {5, 11, kOff}, {5, 4, 4},
                        {kOff, 6, 6}, {kOff, 0, 0}, {3, 0, 0}};
  for (const Case& c : cases) {
    EnvelopePatch patch = TenSampleSegments();
    patch.sustain_stage = c.sustain;
    patch.repeat_from_stage = c.repeat_from;
    EnvelopeRig& rig = MakeRig(patch);
    rig.Render(1);
    const EnvelopeInfo* info = EnvelopeInfoFromWord(Word(rig.InfoSends().back()));
    EXPECT_EQ(info->sustain_stage, c.sustain);
    EXPECT_EQ(info->repeat_stage, c.effective_repeat)
        << "sustain " << c.sustain << " repeat from " << c.repeat_from;
  }
}

// The pin value 6 has to be remembered even while it is clamped to kOff. When sustain moves from 5
// to 8, 6 lies before it again and must reappear without a new write to the repeat pin.
TEST_P(InformationOutput, ASustainChangeReappliesTheRepeatClampWithTheCurrentRepeatValue) {
  EnvelopePatch patch = TenSampleSegments();
  patch.sustain_stage = 5;
  patch.repeat_from_stage = 6;
  EnvelopeRig& rig = MakeRig(patch);
  // Clock 5000 lies beyond the largest block, 4096, so Render(1) stops before the change at all
  // three block sizes and the first check sees the old sustain value.
  rig.SetListAt(5000, kSustainStagePin, 8);
  rig.Render(1);
  EXPECT_EQ(EnvelopeInfoFromWord(Word(rig.InfoSends().back()))->repeat_stage, kOff);
  rig.Render(10000);
  EXPECT_EQ(EnvelopeInfoFromWord(Word(rig.InfoSends().back()))->repeat_stage, 6);
}

TEST_P(InformationOutput, OnlyUpdatesOfDisplayedValuesSendTheRecord) {
  struct Update {
    int pin;
    bool is_list;
    float value;
    bool sends;
  };
  const Update updates[] = {
      {kGatePin, false, 1.0f, false},         {kTimeScalerPin, false, 0.2f, false},
      {kTimeModePin, true, 0, false},         {kReTriggerModePin, true, 0, false},
      {kRepeatModePin, true, 0, false},       {kFastGatePin, true, 1, false},
      {kActivePin, true, 0, false},           {kDisplayUpdateRatePin, true, 2, false},
      {kSustainStagePin, true, 4, true},      {kRepeatFromStagePin, true, 2, true},
      {kStartLevelPin, false, 0.1f, true},    {kLevel1Pin + 3, false, 0.5f, true},
      {kTime1Pin + 6, false, 0.2f, true},     {kShape1Pin + 1, true, 3, true},
  };
  for (const Update& update : updates) {
    EnvelopeRig& rig = MakeRig(TenSampleSegments());
    rig.Render(1);
    // Counts the sends caused by the start values, so that only those after the queued update
    // enter the difference. The update's clock again lies past the first block.
    const std::size_t before = rig.InfoSends().size();
    if (update.is_list) {
      rig.SetListAt(5000, update.pin, static_cast<int>(update.value));
    } else {
      rig.SetFloatAt(5000, update.pin, update.value);
    }
    const std::size_t switches_before = rig.Log().CountOf(HOST_PROCESS_CHANGED);
    rig.Render(10000);
    EXPECT_EQ(rig.InfoSends().size() - before, update.sends ? 1u : 0u) << "pin " << update.pin;
    // A new time scaler must also leave the processing function alone, so the count of
    // HOST_PROCESS_CHANGED may not grow.
    if (update.pin == kTimeScalerPin) {
      EXPECT_EQ(rig.Log().CountOf(HOST_PROCESS_CHANGED), switches_before);
    }
  }
}

// The intervals use integer division: Fast is 44100 / 40 = 1102 samples, Med 4410, and rate 3
// keeps 735. Sends can only fall on block starts, so the spacing seen depends on the block size.
TEST_P(InformationOutput, PeriodicUpdatesFollowTheRateAtBlockStartsWhileAnInputStreams) {
  struct Case {
    const char* name;
    int rate;    // Display Update Rate
    int active;
    int interval;  // 0: no periodic update
  };
  const Case cases[] = {
      {"Fast", 2, 1, 44100 / 40}, {"Med", 1, 1, 44100 / 10}, {"Slow", 0, 1, 0},
      {"Fast while inactive", 2, 0, 44100 / 40},
      {"a rate no list offers keeps the interval Open set", 3, 1, 44100 / 60},
  };
  const std::uint32_t block = static_cast<std::uint32_t>(GetParam());
  for (const Case& c : cases) {
    EnvelopePatch patch = TenSampleSegments();
    patch.display_update_rate = c.rate;
    patch.active = c.active;
    EnvelopeRig& rig = MakeRig(patch, {0, 44100.0f});
    // The ramp lasts as long as the requested render, which keeps an input streaming at the start
    // of each block rendered here.
    rig.StreamFrom(0, kTime1Pin + 2, host::RampSource(0, 0.1f, 0.5f, 20000));
    const std::uint32_t frames = 20000;
    rig.Render(static_cast<int>(frames));
    std::vector<std::uint32_t> periodic;
    for (const auto& send : rig.InfoSends()) {
      // Sends at clock 0 belong to the start values and would hide the periodic ones.
      if (send.clock > 0) periodic.push_back(send.clock);
    }
    // Due once the clock passes the last send by the interval, at the next block start.
    std::vector<std::uint32_t> expected;
    // The interval test only skips the loop for Slow; otherwise the break ends it. For Fast with
    // 64-sample blocks, 1102 falls in block 17, so the send is due at 18 x 64 = 1152. A due clock
    // exactly on a block start moves to the next block, since the interval must be exceeded.
    for (std::uint32_t last = 0; c.interval > 0;) {
      const std::uint32_t due = last + static_cast<std::uint32_t>(c.interval);
      const std::uint32_t at = (due / block + 1) * block;
      // Rounds the render up to whole blocks, as Render does: 20000 samples become 20032 at block
      // 64 and 20480 at block 4096.
      if (at >= (frames + block - 1) / block * block) break;
      expected.push_back(at);
      last = at;
    }
    EXPECT_EQ(periodic, expected) << c.name;
    // Checks the spacing against a fixed number as well, independent of the formula above.
    if (block == 64 && c.rate == 2) {
      ASSERT_GE(periodic.size(), 2u);
      EXPECT_EQ(periodic[1] - periodic[0], 1152u) << c.name;
    }
  }
}

TEST_P(InformationOutput, ThePeriodicUpdateRefreshesTheRecordFromTheBlockStart) {
  EnvelopePatch patch = TenSampleSegments();
  patch.display_update_rate = 2;
  EnvelopeRig& rig = MakeRig(patch, {0, 44100.0f});
  rig.StreamFrom(0, kLevel1Pin + 4, host::RampSource(0, 0.0f, 1.0f, 10000));
  rig.Render(5000);
  const auto sends = rig.InfoSends();
  const host::CallbackRecord& last = sends.back();
  ASSERT_GT(last.clock, 0u);
  const EnvelopeInfo* info = EnvelopeInfoFromWord(Word(last));
  // The ramp rises by 1/10000 per sample, so the level reveals the clock at which the record was
  // refreshed. With 64-sample blocks the last send is at 4608 and the level about 0.4608. Level 4
  // does not stream and keeps its patch value.
  EXPECT_NEAR(info->levels[4], static_cast<float>(last.clock) / 10000.0f, 1e-6f);
  EXPECT_EQ(info->levels[3], kLevels[3]);
}

TEST_P(InformationOutput, TheGuiObjectPutsEveryWordOnPin48WhateverIndexAndPointer) {
  EnvelopeRig& rig = MakeRig(TenSampleSegments());
  int something = 0;
  struct Message {
    std::int32_t value;
    std::int32_t index;
    void* ptr;
  };
  // A negative value and the largest 32-bit integer show that the word passes through unmasked,
  // and the indices 0, 48 and -1 that the target pin does not depend on them.
  for (const Message& m : {Message{1234, 0, nullptr}, Message{-7, 48, &something},
                           Message{0x7FFFFFFF, -1, &something}}) {
    rig.SendToGui(m.value, m.index, m.ptr);
    EXPECT_EQ(rig.InfoPinValues().back(), m.value);
    EXPECT_EQ(rig.Instance().GuiPinValue(kInfoGuiPin), m.value);
  }
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, InformationOutput, ::testing::Values(1, 64, 4096),
                         BlockSizeName);

}  // namespace
}  // namespace kestrel::test
