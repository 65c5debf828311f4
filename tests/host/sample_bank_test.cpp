/*
 * Checks the sample table a SampleBank keeps for a player: how samples and settings become records
 * of 32-bit words, how frame runs are laid out in memory, and how changes are announced. Samples
 * go in through SetMono or SetStereo, which validate them; the raw field calls bypass that
 * validation, and EditRecordInPlace also bypasses the announcement. The tests read records back by
 * address, as a player would, and follow revision, ChangeCount and the change listener. Memory
 * that was replaced has to stay readable, since a player may still hold its old address.
 */
#include "host/sample_bank.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <stdexcept>
#include <vector>

#include "support/float_bits.h"

namespace kestrel {
namespace {

using test::FloatBits;

// Keeps the low 32 bits of an address. LeftFrame and RightFrame turn such a value back into a
// pointer, which gives the same address only where addresses fit in 32 bits.
std::uint32_t Bits(const void* address) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address));
}

// Each frame holds its own index plus the offset, so a wrong position shows in the value. An
// offset of 100 tells the right channel from the left.
std::vector<float> Ramp(int length, float offset = 0.0f) {
  std::vector<float> frames(length);
  for (int i = 0; i < length; ++i) frames[i] = offset + static_cast<float>(i);
  return frames;
}

// Frame i of a record's channel, read as the player does: through the
// record's words alone.
float LeftFrame(const SampleRecord& record, int i) {
  return *reinterpret_cast<const float*>(Bits(record.data) + 4u * i);
}
float RightFrame(const SampleRecord& record, int i) {
  // right_offset may be negative, and the unsigned arithmetic still works because it wraps. For i
  // = 0 and an offset of -8, 4u * -8 is 0xFFFFFFE0, and adding that to the data address lands 32
  // bytes below it.
  return *reinterpret_cast<const float*>(Bits(record.data) + 4u * (i + record.right_offset));
}

TEST(SampleBank, StartsWithEmptySlotsAndALinkValueThatCarriesTheTableAddress) {
  SampleBank bank;
  // The link value is a float whose bits are the table's address. Bits are compared because the
  // number they spell means nothing and could even be a NaN.
  EXPECT_EQ(FloatBits(bank.LinkValue()), bank.TableAddress());
  EXPECT_EQ(bank.TableAddress(), Bits(&bank.Table()));
  for (int slot = 0; slot < kSampleTableRecords; ++slot) {
    const SampleRecord& record = bank.Record(slot);
    // Records lie back to back, 48 bytes each, so slot 2 starts 96 bytes into the table.
    EXPECT_EQ(Bits(&record), bank.TableAddress() + 48u * slot);
    // A revision of -1 marks an empty slot.
    EXPECT_EQ(record.revision, -1);
    EXPECT_EQ(record.data, nullptr);
    EXPECT_EQ(record.length, 0u);
  }
}

TEST(SampleBank, MonoSampleRecordHoldsItsFramesAndPointsAsFrameAddresses) {
  SampleBank bank;
  SampleSettings settings;
  // The four frame positions all differ, so a record that mixes up two of its fields cannot pass.
  settings.rate_factor = 0.5f;
  settings.start_frame = 2;
  settings.end_frame = 9;
  settings.loop_start_frame = 3;
  settings.loop_end_frame = 7;
  settings.loop_fraction = 0x40000000u;
  bank.SetMono(5, Ramp(10), settings);

  const SampleRecord& record = bank.Record(5);
  const std::uint32_t data = Bits(record.data);
  EXPECT_EQ(data, Bits(bank.LeftFrames(5)));
  EXPECT_EQ(record.rate_factor, 0.5f);
  EXPECT_EQ(record.right_offset, 0);
  EXPECT_EQ(record.length, 10u);
  EXPECT_NE(record.revision, -1);
  // Positions are stored as addresses of 4-byte frames: start frame 2 becomes the data address
  // plus 8.
  EXPECT_EQ(Bits(record.start), data + 4 * 2);
  EXPECT_EQ(Bits(record.end), data + 4 * 9);
  EXPECT_EQ(Bits(record.loop_start), data + 4 * 3);
  EXPECT_EQ(Bits(record.loop_end), data + 4 * 7);
  EXPECT_EQ(record.loop_fraction, 0x40000000u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(LeftFrame(record, i), static_cast<float>(i));
  // Filling slot 5 must leave its neighbour empty.
  EXPECT_EQ(bank.Record(4).revision, -1);
}

// Default settings resolve to the full length. The ends are exclusive, so for 6 frames both ends
// point 24 bytes past the data address, just after the last frame.
TEST(SampleBank, UnsetEndsCoverTheWholeSample) {
  SampleBank bank;
  bank.SetMono(0, Ramp(6), SampleSettings{});
  const SampleRecord& record = bank.Record(0);
  EXPECT_EQ(Bits(record.start), Bits(record.data));
  EXPECT_EQ(Bits(record.end), Bits(record.data) + 4 * 6);
  EXPECT_EQ(Bits(record.loop_start), Bits(record.data));
  EXPECT_EQ(Bits(record.loop_end), Bits(record.data) + 4 * 6);
}

TEST(SampleBank, ModeFlagsCarryPlayModeZeroCrossingAndLoopModeInTheirBytes) {
  struct Case {
    int play_mode;
    bool zero_cross;
    SampleLoopMode loop_mode;
    std::uint32_t mode_flags;
  };
  // The low byte holds the play mode, bit 8 the zero crossing and the top bit the alternating
  // loop. The last row adds up as 4 + 0x100 + 0x80000000 = 0x80000104.
  const Case cases[] = {
      {kPlayModeEnd, false, SampleLoopMode::kForward, 0x00000003u},
      {kPlayModeLoopRelease, false, SampleLoopMode::kAlternate, 0x80000004u},
      {kPlayModeOsc, true, SampleLoopMode::kForward, 0x00000105u},
      {kPlayModeLoopRelease, true, SampleLoopMode::kAlternate, 0x80000104u},
  };
  for (const Case& c : cases) {
    SampleBank bank;
    SampleSettings settings;
    settings.play_mode = c.play_mode;
    settings.zero_cross = c.zero_cross;
    settings.loop_mode = c.loop_mode;
    bank.SetMono(0, Ramp(4), settings);
    EXPECT_EQ(bank.Record(0).mode_flags, c.mode_flags) << "play mode " << c.play_mode;
  }
}

// Runs its tests once for each way of allocating, because the layout promised to a player must
// hold with guard frames and without them.
class SampleBankAllocation : public testing::TestWithParam<SampleAllocation> {};

TEST_P(SampleBankAllocation, StereoSamplePlacesTheRightRunRightOffsetFramesFromTheLeft) {
  SampleBank bank(GetParam());
  bank.SetStereo(1, Ramp(8), Ramp(8, 100.0f), SampleSettings{});
  const SampleRecord& record = bank.Record(1);
  // An offset of 0 is what a mono record has, so a stereo record needs another value.
  EXPECT_NE(record.right_offset, 0);
  EXPECT_EQ(Bits(bank.RightFrames(1)), Bits(record.data) + 4u * record.right_offset);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(LeftFrame(record, i), static_cast<float>(i));
    EXPECT_EQ(RightFrame(record, i), 100.0f + i);
  }
}

TEST_P(SampleBankAllocation, RunsDoNotOverlap) {
  SampleBank bank(GetParam());
  bank.SetStereo(0, Ramp(8), Ramp(8, 100.0f), SampleSettings{});
  const std::int32_t offset = bank.Record(0).right_offset;
  // Each run is 8 frames long, so the starts must lie at least 8 frames apart. Both signs are
  // accepted because either run may be the lower one in memory.
  EXPECT_TRUE(offset >= 8 || offset <= -8) << offset;
}

INSTANTIATE_TEST_SUITE_P(BothAllocations, SampleBankAllocation,
                         testing::Values(SampleAllocation::kGuardFrames, SampleAllocation::kNoSlack));

TEST(SampleBank, GuardFramesRepeatTheLastFrameAfterEachRun) {
  SampleBank bank(SampleAllocation::kGuardFrames);
  bank.SetStereo(0, Ramp(5), Ramp(5, 100.0f), SampleSettings{});
  const SampleRecord& record = bank.Record(0);
  // The right run starts directly after the guard frames of the left one.
  EXPECT_EQ(record.right_offset, 5 + kSampleGuardFrames);
  // Indexes from 5 on lie past the sample but within the guard frames, where the last frame, 4.0
  // on the left and 104.0 on the right, is repeated.
  for (int i = 5; i < 5 + kSampleGuardFrames; ++i) {
    EXPECT_EQ(record.data[i], 4.0f);
    EXPECT_EQ(record.data[record.right_offset + i], 104.0f);
  }
}

#if defined(__SANITIZE_ADDRESS__)
// A constant instead of an #if around the death test lets that test compile in every build and
// skip itself at run time.
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

float ReadFrame(const float* frames, int index) {
  // The pointer itself is volatile, so the compiler has to reload it and cannot reason ahead about
  // a read that is out of range on purpose.
  const float* volatile where = frames + index;
  return *where;
}

TEST(SampleBankDeathTest, NoSlackAllocationEndsExactlyAtTheLastFrameOfEachRun) {
  // Without the sanitizer a read just past a heap block usually goes unnoticed, so the death
  // checks would prove nothing.
  if (!kUnderAddressSanitizer) GTEST_SKIP() << "needs the address sanitizer";
  SampleBank bank(SampleAllocation::kNoSlack);
  bank.SetStereo(0, Ramp(7), Ramp(7, 100.0f), SampleSettings{});
  const float* left = bank.LeftFrames(0);
  const float* right = bank.RightFrames(0);
  EXPECT_EQ(ReadFrame(left, 6), 6.0f);
  EXPECT_EQ(ReadFrame(right, 6), 106.0f);
  // With 7 frames, index 7 is the first one past the run and -1 the last one before it. The
  // sanitizer must report both, which shows that no spare frames surround the data.
  EXPECT_DEATH(ReadFrame(left, 7), "heap-buffer-overflow");
  EXPECT_DEATH(ReadFrame(right, 7), "heap-buffer-overflow");
  EXPECT_DEATH(ReadFrame(left, -1), "heap-buffer-overflow");
}

TEST(SampleBank, EveryChangeGivesANewRevisionAndNotifiesTheSlot) {
  SampleBank bank;
  std::vector<int> notified;
  bank.SetChangeListener([&](int slot) { notified.push_back(slot); });
  std::set<std::int32_t> revisions;
  auto take_revision = [&](int slot) {
    const std::int32_t revision = bank.Record(slot).revision;
    EXPECT_NE(revision, -1);
    // insert reports false for a value already in the set. Slots 3 and 9 share the set, so a
    // revision may not come back in another slot either.
    EXPECT_TRUE(revisions.insert(revision).second) << "revision " << revision << " came back";
  };

  bank.SetMono(3, Ramp(4), SampleSettings{});
  take_revision(3);
  bank.SetMono(3, Ramp(6), SampleSettings{});
  take_revision(3);
  bank.SetRecordField(3, SampleRecordField::kRateFactor, FloatBits(2.0f));
  take_revision(3);
  EXPECT_EQ(bank.Record(3).rate_factor, 2.0f);
  bank.SetRecordFrame(3, SampleRecordField::kLoopStart, 2);
  take_revision(3);
  bank.SetStereo(9, Ramp(4), Ramp(4), SampleSettings{});
  take_revision(9);
  // Gives the slot a new revision and a notification although none of its data changed.
  bank.MarkChanged(9);
  take_revision(9);

  EXPECT_EQ(notified, (std::vector<int>{3, 3, 3, 3, 9, 9}));
  // Two mono samples, a field, a frame position, a stereo sample and MarkChanged make six changes.
  EXPECT_EQ(bank.ChangeCount(), 6u);
}

TEST(SampleBank, ClearingASlotEmptiesItAndNotifies) {
  SampleBank bank;
  bank.SetMono(2, Ramp(4), SampleSettings{});
  // Starts at -2, which is neither a slot nor the -1 that a table replacement reports, so a
  // listener that was never called is noticed.
  int notified = -2;
  bank.SetChangeListener([&](int slot) { notified = slot; });
  bank.Clear(2);
  const SampleRecord& record = bank.Record(2);
  EXPECT_EQ(record.revision, -1);
  EXPECT_EQ(record.data, nullptr);
  EXPECT_EQ(record.length, 0u);
  EXPECT_EQ(record.mode_flags, 0u);
  EXPECT_EQ(notified, 2);
}

// The raw setters store what they are given, so a test can build a record that SetMono would
// reject, such as an end at frame 20 of an 8-frame sample or a start 3 frames before the data.
TEST(SampleBank, RawFieldWritesKeepValuesThatBreakTheRecordRequirements) {
  SampleBank bank;
  bank.SetMono(0, Ramp(8), SampleSettings{});
  const std::uint32_t data = Bits(bank.Record(0).data);

  bank.SetRecordField(0, SampleRecordField::kLength, 0);
  EXPECT_EQ(bank.Record(0).length, 0u);
  bank.SetRecordFrame(0, SampleRecordField::kEnd, 20);
  EXPECT_EQ(Bits(bank.Record(0).end), data + 4 * 20);
  bank.SetRecordFrame(0, SampleRecordField::kStart, -3);
  EXPECT_EQ(Bits(bank.Record(0).start), data - 4 * 3);
  bank.SetRecordField(0, SampleRecordField::kModeFlags, 0x7F000009u);
  EXPECT_EQ(bank.Record(0).mode_flags, 0x7F000009u);
  bank.SetRecordField(0, SampleRecordField::kData, 0);
  EXPECT_EQ(bank.Record(0).data, nullptr);
  bank.SetRecordField(0, SampleRecordField::kBankPrivate, 77);
  EXPECT_EQ(bank.Record(0).bank_private, 77u);

  // A write to the revision field keeps the written number; it is not replaced by a fresh
  // revision.
  bank.SetRecordField(0, SampleRecordField::kRevision, 1234);
  EXPECT_EQ(bank.Record(0).revision, 1234);
  // SetRecordFrame turns a frame index into an address, so it refuses a field such as the length
  // that holds no address.
  EXPECT_THROW(bank.SetRecordFrame(0, SampleRecordField::kLength, 1), std::invalid_argument);
}

TEST(SampleBank, InPlaceEditsLeaveRevisionAndListenerAlone) {
  SampleBank bank;
  bank.SetMono(0, Ramp(8), SampleSettings{});
  const std::int32_t revision = bank.Record(0).revision;
  const std::uint32_t changes = bank.ChangeCount();
  // Writes straight into the live record. A player that watches the revision gets no sign of this
  // change.
  bank.EditRecordInPlace(0).rate_factor = 3.0f;
  EXPECT_EQ(bank.Record(0).rate_factor, 3.0f);
  EXPECT_EQ(bank.Record(0).revision, revision);
  EXPECT_EQ(bank.ChangeCount(), changes);
}

TEST(SampleBank, ReplacingTheTableMovesItAndKeepsTheOldOneReadable) {
  SampleBank bank;
  bank.SetMono(7, Ramp(4), SampleSettings{});
  const SampleTable* old_table = &bank.Table();
  const float old_link = bank.LinkValue();
  int notified = 0;
  bank.SetChangeListener([&](int slot) { notified = slot; });

  bank.ReplaceTable();
  EXPECT_NE(&bank.Table(), old_table);
  // Compared as bits, because two different addresses read as floats need not compare as different
  // numbers.
  EXPECT_NE(FloatBits(bank.LinkValue()), FloatBits(old_link));
  EXPECT_EQ(FloatBits(bank.LinkValue()), bank.TableAddress());
  // The copy is exact to the byte, so revisions and frame addresses carry over and both tables
  // point at the same frames.
  EXPECT_EQ(std::memcmp(&bank.Table(), old_table, sizeof(SampleTable)), 0);
  // The old table must stay allocated, since a player may still be using the link value it
  // received earlier.
  EXPECT_EQ(old_table->records[7].length, 4u);
  // -1 stands for the whole table, where a slot number would name a single record.
  EXPECT_EQ(notified, -1);
}

TEST(SampleBank, ReplacedFramesStayReadableForAPlayerThatHasNotHeardOfTheChange) {
  SampleBank bank(SampleAllocation::kNoSlack);
  bank.SetMono(0, Ramp(4, 10.0f), SampleSettings{});
  const float* old_frames = bank.Record(0).data;
  bank.SetMono(0, Ramp(4, 20.0f), SampleSettings{});
  bank.Clear(0);
  // Frame 3 of the first ramp is 10 + 3 = 13. The first run has by now been replaced and its slot
  // cleared, yet it must not be freed: under the address sanitizer a read of freed memory would
  // stop the test.
  EXPECT_EQ(ReadFrame(old_frames, 3), 13.0f);
}

TEST(SampleBank, RejectsSamplesAndSettingsOutsideTheRecordRequirements) {
  struct Case {
    const char* what;
    int slot;
    int length;
    SampleSettings settings;
    const char* message;
  };
  // Starts from default settings and applies one edit, so a table row names just the fields it
  // changes.
  auto with = [](auto edit) {
    SampleSettings settings;
    edit(settings);
    return settings;
  };
  // A range needs at least one frame and may end no later than the data. With 4 frames, start 4
  // leaves nothing to play and end 5 lies one past the limit. Play modes 2 and 6 sit just outside
  // the accepted 3 to 5.
  const Case cases[] = {
      {"slot below 0", -1, 4, {}, "outside 0..127"},
      {"slot above 127", 128, 4, {}, "outside 0..127"},
      {"no frames", 0, 0, {}, "at least one frame"},
      {"start at end", 0, 4, with([](SampleSettings& s) { s.start_frame = 4; }), "play range"},
      {"negative start", 0, 4, with([](SampleSettings& s) { s.start_frame = -1; }), "play range"},
      {"end past data", 0, 4, with([](SampleSettings& s) { s.end_frame = 5; }), "play range"},
      {"start after end", 0, 4, with([](SampleSettings& s) { s.start_frame = 3; s.end_frame = 2; }), "play range"},
      {"loop start at loop end", 0, 4, with([](SampleSettings& s) { s.loop_start_frame = 2; s.loop_end_frame = 2; }),
       "loop"},
      {"loop end past data", 0, 4, with([](SampleSettings& s) { s.loop_end_frame = 9; }), "loop"},
      {"play mode 2", 0, 4, with([](SampleSettings& s) { s.play_mode = 2; }), "play mode"},
      {"play mode 6", 0, 4, with([](SampleSettings& s) { s.play_mode = 6; }), "play mode"},
  };
  for (const Case& c : cases) {
    SampleBank bank;
    try {
      bank.SetMono(c.slot, Ramp(c.length), c.settings);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const std::invalid_argument& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << c.what << ": " << error.what();
    }
    // A rejected sample must not count as a change, so validation has to come before the bank is
    // touched.
    EXPECT_EQ(bank.ChangeCount(), 0u) << c.what;
  }
  SampleBank bank;
  // Both channels of a stereo sample need the same length, because the record has a single length
  // for the two.
  EXPECT_THROW(bank.SetStereo(0, Ramp(4), Ramp(5), SampleSettings{}), std::invalid_argument);
}

}  // namespace
}  // namespace kestrel
