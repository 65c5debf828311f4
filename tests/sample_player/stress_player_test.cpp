// Randomised stress of the sample player through the reference host: samples
// allocated without slack after their last frame, random lengths, points,
// modes, pin values, statuses, event times, block sizes, bank edits and table
// moves during notes. The sanitizer build turns any read outside a sample, any
// undefined conversion or overflow into a failure; the checks below catch
// values that did not come from the data (a NaN or an infinity among them),
// and allocations on the audio path.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "host/allocation_counter.h"
#include "host/instance.h"
#include "host/module_library.h"
#include "host/sample_bank.h"
#include "host/stream_source.h"
#include "sample_player/player_fixture.h"

namespace kestrel::test {
namespace {

using namespace player_pin;

// The engine's sequence for a given seed is fixed by the C++ standard, and Random reduces it by
// hand because the results of std distributions differ between libraries. A draw added or removed
// anywhere shifts all later ones, so a failing round can be replayed only by running from round 0.
constexpr std::uint32_t kSeed = 20071;
constexpr int kRounds = 300;
// A round ends on the first block boundary at or past this count: with blocks of 4096 it renders
// 12 of them, 49152 frames.
constexpr std::uint32_t kFramesPerRound = 48000;
constexpr int kSlots = 4;

class Random {
 public:
  explicit Random(std::uint32_t seed) : m_engine(seed) {}
  // The bound must not be 0.
  std::uint32_t Below(std::uint32_t bound) { return m_engine() % bound; }
  // Both ends are included, and low may equal high: Between(-2, 258) draws one of 261 values,
  // Between(0, 0) gives 0.
  std::int32_t Between(std::int32_t low, std::int32_t high) {
    return low + static_cast<std::int32_t>(Below(static_cast<std::uint32_t>(high - low + 1)));
  }
  bool Chance(std::uint32_t percent) { return Below(100) < percent; }
  // The 24 bits kept fit a float exactly, so the largest result is 16777215/16777216 and nothing
  // rounds up to 1. Signed() therefore lies in [-1, 1).
  float Unit() { return static_cast<float>(m_engine() >> 8) / 16777216.0f; }
  float Signed() { return Unit() * 2.0f - 1.0f; }
  // Ordinary values most of the time, and every kind of unusual one.
  float PinValue(float typical_low, float typical_high) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kHuge = std::numeric_limits<float>::max();
    constexpr float kDenormal = std::numeric_limits<float>::denorm_min();
    static const float kUnusual[] = {kNaN,      -kNaN,  kInf,   -kInf, kHuge, -kHuge, 1e30f,
                                     -1e30f,    kDenormal, -kDenormal, -0.0f, 0.0f};
    constexpr std::uint32_t kUnusualCount = sizeof kUnusual / sizeof kUnusual[0];
    // Of the 21 kinds, 12 pick an entry of kUnusual, one a value of the opposite sign to
    // typical_high, one a finite value of up to 1e9 in size, and the other 7, a third of the
    // draws, a value in the typical range.
    const std::uint32_t kind = Below(kUnusualCount + 9);
    if (kind < kUnusualCount) return kUnusual[kind];
    switch (kind - kUnusualCount) {
      case 0: return -typical_high * Unit();
      case 1: return 1.0e9f * Signed();
      default: return typical_low + (typical_high - typical_low) * Unit();
    }
  }
  std::uint32_t Word() { return m_engine(); }

 private:
  std::mt19937 m_engine;
};

// Each size class is equally likely. One uniform draw over 1 to 20000 would give the shortest
// samples, of 1 to 4 frames, only once in 5000 times, and those are the ones where the neighbour
// of a frame soonest lies outside the data.
std::int32_t SampleLength(Random& random) {
  switch (random.Below(4)) {
    case 0: return random.Between(1, 4);
    case 1: return random.Between(5, 64);
    case 2: return random.Between(65, 2000);
    default: return random.Between(2001, 20000);
  }
}

// Every frame must stay within [-1, 1], since SampleComesFromTheData judges the output by that
// range.
std::vector<float> SampleFrames(Random& random, std::int32_t length) {
  std::vector<float> frames(static_cast<std::size_t>(length));
  for (float& frame : frames) {
    const std::uint32_t kind = random.Below(10);
    // Zeros of both signs are mixed in on purpose, because the zero-crossing search counts -0.0 as
    // negative and +0.0 as not.
    frame = kind == 0 ? 0.0f : kind == 1 ? -0.0f : random.Signed();
  }
  return frames;
}

// Requires a length of at least 1. Both regions hold at least one frame and end within the data,
// but they are drawn independently, so the loop may lie partly or wholly outside the start and end
// points.
SampleSettings RandomSettings(Random& random, std::int32_t length) {
  SampleSettings settings;
  settings.start_frame = random.Between(0, length - 1);
  settings.end_frame = random.Between(settings.start_frame + 1, length);
  settings.loop_start_frame = random.Between(0, length - 1);
  settings.loop_end_frame = random.Between(settings.loop_start_frame + 1, length);
  settings.play_mode = random.Between(kPlayModeEnd, kPlayModeOsc);
  settings.zero_cross = random.Chance(30);
  settings.loop_mode = random.Chance(50) ? SampleLoopMode::kAlternate : SampleLoopMode::kForward;
  settings.loop_fraction = random.Chance(50) ? 0u : random.Word();
  // Three in ten factors come from PinValue and can be NaN, infinite, huge or negative.
  settings.rate_factor = random.Chance(70) ? 0.25f + 2.0f * random.Unit() : random.PinValue(-4.0f, 4.0f);
  return settings;
}

// Both channels get the same length, as the one settings record describes them together. EditBank
// also calls this to replace a slot while a note may be playing it.
void FillSlot(SampleBank& bank, Random& random, int slot) {
  const std::int32_t length = SampleLength(random);
  const SampleSettings settings = RandomSettings(random, length);
  if (random.Chance(50)) {
    bank.SetStereo(slot, SampleFrames(random, length), SampleFrames(random, length), settings);
  } else {
    bank.SetMono(slot, SampleFrames(random, length), settings);
  }
}

// A bank edit of the kinds a bank makes during a note: new content, an emptied
// slot, moved points (possibly outside the data: the record becomes unusable),
// new modes or fraction, a new revision alone, or a table move.
void EditBank(SampleBank& bank, Random& random) {
  const int slot = static_cast<int>(random.Below(kSlots));
  switch (random.Below(9)) {
    case 0: FillSlot(bank, random, slot); break;
    case 1: bank.Clear(slot); break;
    case 2: {
      const SampleRecordField fields[] = {SampleRecordField::kStart, SampleRecordField::kEnd,
                                          SampleRecordField::kLoopStart, SampleRecordField::kLoopEnd};
      const std::int32_t length = static_cast<std::int32_t>(bank.Record(slot).length);
      // A slot without frames is left alone. Otherwise the new point may lie up to two frames
      // outside either end of the recorded length.
      if (bank.LeftFrames(slot) != nullptr) {
        bank.SetRecordFrame(slot, fields[random.Below(4)], random.Between(-2, length + 2));
      }
      break;
    }
    case 3: bank.SetRecordField(slot, SampleRecordField::kModeFlags, random.Word() & 0xFF01FF07u); break;
    case 4: bank.SetRecordField(slot, SampleRecordField::kLoopFraction, random.Word()); break;
    case 5: {
      const std::uint32_t length = bank.Record(slot).length;
      // The new length is between 1 and the old one, so the record never claims more frames than
      // were allocated: 8 becomes 1 to 8. The points are not adjusted and may now lie beyond it.
      if (length > 1) bank.SetRecordField(slot, SampleRecordField::kLength, length - random.Below(length));
      break;
    }
    case 6: bank.MarkChanged(slot); break;
    case 7: bank.EditRecordInPlace(slot).revision = -1; break;
    default: bank.ReplaceTable(); break;
  }
}

// The level is held and redrawn with a 5 % chance per sample, so the stream mixes flat stretches
// of about 20 samples with sudden jumps.
std::vector<float> StreamValues(Random& random, std::int32_t frames, float low, float high) {
  std::vector<float> values(static_cast<std::size_t>(frames));
  float level = random.PinValue(low, high);
  for (float& value : values) {
    if (random.Chance(5)) level = random.PinValue(low, high);
    value = level;
  }
  return values;
}

// Queues one random pin change at clock.
void QueueRandomChange(host::Instance& player, Random& random, std::uint32_t clock,
                       std::int32_t stream_frames) {
  struct FloatPin {
    std::int32_t pin;
    float low;
    float high;
  };
  const FloatPin float_pins[] = {{kRate, -0.3f, 0.3f},         {kGate, -0.1f, 1.0f},
                                 {kRootPitch, 0.05f, 0.2f},    {kUserStart, 0.0f, 10.0f},
                                 {kUserEnd, 0.0f, 10.0f},      {kUserLoopStart, 0.0f, 10.0f},
                                 {kUserLoopEnd, 0.0f, 10.0f},  {kUserLoopFraction, 0.0f, 0.1f},
                                 {kStartShift, -10.0f, 10.0f}};
  struct ListPin {
    std::int32_t pin;
    std::int32_t low;
    std::int32_t high;
  };
  // The sample numbers run from -3 to 5, while only 0 to 3 name a slot.
  const ListPin list_pins[] = {{kSampleNumber, -3, kSlots + 1}, {kModAccuracy, 0, 1},
                               {kActive, 0, 1},                 {kPlayParams, 0, 1},
                               {kUserLoopMode, 0, 1},           {kUserPlayMode, 3, 5},
                               {kUserZeroCross, 0, 1},          {kLoopShiftIndex, -2, 258},
                               {kPositionMode, 0, 100}};
  if (random.Chance(60)) {
    const FloatPin& pin = float_pins[random.Below(sizeof float_pins / sizeof float_pins[0])];
    // The root pitch is only ever set as a single value; for it the second draw is skipped as
    // well.
    if (pin.pin != kRootPitch && random.Chance(35)) {
      // The caller passes two blocks' worth of values, so a stream outlives the block it starts
      // in: with blocks of 16 and a start at offset 5, it ends at offset 36, in the third block.
      player.Stream(clock, pin.pin,
                    host::SamplesSource(clock, StreamValues(random, stream_frames, pin.low, pin.high)));
    } else {
      const std::int32_t status = random.Chance(80) ? STATUS_ONE_CHANGE : STATUS_STATIC;
      player.SetFloat(clock, pin.pin, random.PinValue(pin.low, pin.high), status);
    }
  } else {
    const ListPin& pin = list_pins[random.Below(sizeof list_pins / sizeof list_pins[0])];
    std::int32_t value = random.Between(pin.low, pin.high);
    // Without this the pin would be switched off in half of its changes; with it, in 15 %.
    if (pin.pin == kActive && random.Chance(70)) value = 1;
    player.SetList(clock, pin.pin, static_cast<std::int16_t>(value));
  }
}

// The frames lie in [-1, 1] and hold no NaN, so neither may the output.
bool SampleComesFromTheData(float sample) { return sample >= -1.0f && sample <= 1.0f; }

TEST(StressPlayer, RandomPatchesPlayOnlyTheirOwnFramesWithoutAllocating) {
  std::printf("stress seed %u, %d rounds\n", kSeed, kRounds);
  Random random(kSeed);
  const auto library = host::ModuleLibrary::Load(host::ModulePath("sample_player"));
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    SampleBank bank(SampleAllocation::kNoSlack);
    for (int slot = 0; slot < kSlots; ++slot) FillSlot(bank, random, slot);
    host::InstanceOptions options;
    options.block_size_frames = random.Chance(30) ? random.Between(1, 16) : random.Between(17, 4096);
    options.sample_rate = random.Chance(50) ? 44100.0f : 48000.0f;
    // Defaults are held back so that the link and the active pin already have their start feeds
    // when DeliverDefaults runs.
    options.deliver_defaults = false;
    host::Instance player(library, options);
    player.SetStartFeed(kLink, host::PinFeed::Float(bank.LinkValue()));
    player.SetStartFeed(kActive, host::PinFeed::Integer(1));
    player.DeliverDefaults();
    // The listener holds a reference to the player, which is destroyed before the bank because it
    // was declared later. It is removed at the end of the round for that reason.
    bank.SetChangeListener([&](int) { player.SetFloat(player.Clock(), kLink, bank.LinkValue()); });
    // Reset after the setup, so that the check at the end of the round covers only what follows.
    host::ResetAudioPathAllocationCount();

    const std::int32_t block = options.block_size_frames;
    for (std::uint32_t rendered = 0; rendered < kFramesPerRound; rendered += static_cast<std::uint32_t>(block)) {
      // Edits fall between blocks, and a link change they cause is queued at the clock where the
      // next block starts, ahead of the pin changes below.
      if (random.Chance(8)) EditBank(bank, random);
      const std::uint32_t start = player.Clock();
      const std::int32_t changes = random.Chance(50) ? 0 : random.Between(1, 6);
      std::vector<std::uint32_t> clocks;
      // Clocks stay inside the coming block and may repeat, so several changes can meet on one
      // sample. They are sorted next so that they are queued in time order.
      for (std::int32_t i = 0; i < changes; ++i) clocks.push_back(start + random.Below(static_cast<std::uint32_t>(block)));
      std::sort(clocks.begin(), clocks.end());
      for (std::uint32_t clock : clocks) QueueRandomChange(player, random, clock, 2 * block);
      player.Log().Clear();
      player.ProcessBlock();
      const float* left = player.Buffer(kLeft);
      const float* right = player.Buffer(kRight);
      const float* position = player.Buffer(kPosition);
      for (std::int32_t i = 0; i < block; ++i) {
        ASSERT_TRUE(SampleComesFromTheData(left[i])) << "left " << left[i] << " at clock " << start + i;
        ASSERT_TRUE(SampleComesFromTheData(right[i])) << "right " << right[i] << " at clock " << start + i;
        ASSERT_TRUE(position[i] >= 0.0f && position[i] <= 10.0f) << "indicator " << position[i];
      }
    }
    bank.SetChangeListener(nullptr);
    EXPECT_EQ(host::AudioPathAllocationCount(), 0u);
  }
}

}  // namespace
}  // namespace kestrel::test
