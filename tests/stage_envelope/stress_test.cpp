// Many envelopes with random settings, values, statuses, event times, block
// sizes and sample rates. The seed is fixed and printed; the run must end
// clean (and so must the sanitizer build's).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

#include "envelope_rig.h"
#include "host/instance.h"
#include "host_frame/envelope_info_record.h"
#include "host_frame/opcodes.h"

namespace kestrel::test {
namespace {

constexpr std::uint32_t kSeed = 20240611u;
constexpr int kInstances = 400;
constexpr int kFramesPerInstance = 24000;

// One engine feeds every draw, so adding, removing or reordering a draw changes all later patches
// and events under the same seed. The standard distributions are implementation-defined, so a seed
// repeats a run only with the same standard library.
class RandomInputs {
 public:
  explicit RandomInputs(std::uint32_t seed) : m_engine(seed) {}

  int Int(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_engine); }
  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(m_engine) < p; }

  // Mostly ordinary values, sometimes the ones that break careless arithmetic.
  float PinValue() {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float unusual[] = {std::numeric_limits<float>::quiet_NaN(),
                             -std::numeric_limits<float>::quiet_NaN(),
                             kInf, -kInf, 1e30f, -1e30f, 3e38f, 1e-40f, -1e-40f, 0.0f, -0.0f,
                             std::numeric_limits<float>::denorm_min()};
    // Both ends of Int are included, hence the - 1 on the last index.
    if (Chance(0.25)) return unusual[Int(0, static_cast<int>(std::size(unusual)) - 1)];
    return std::uniform_real_distribution<float>(-1.5f, 1.5f)(m_engine);
  }
  // Three draws in ten go through PinValue, so a time can also be negative, infinite or NaN; the
  // rest stay within 50 ms if read as seconds.
  float Time() { return Chance(0.3) ? PinValue() : std::uniform_real_distribution<float>(0.0f, 0.05f)(m_engine); }

  // List values from the lists, and now and then one no list offers.
  int ListValue(int low, int high) { return Chance(0.05) ? Int(-40, 40) : Int(low, high); }

  int SampleRate() { return Int(8000, 192000); }
  // Three draws in ten force blocks of 1 to 8 frames, which a uniform draw up to 4096 would almost
  // never give.
  int BlockFrames() { return Chance(0.3) ? Int(1, 8) : Int(1, 4096); }

 private:
  std::mt19937 m_engine;
};

// Half the draws go to the gate, time scaler and start level, a sixth each; the rest are split
// evenly between levels and times. The offsets 0 to 11 rely on each group's twelve pins being
// numbered consecutively.
int RandomFloatPin(RandomInputs& random) {
  const int pins[] = {kGatePin, kTimeScalerPin, kStartLevelPin};
  if (random.Chance(0.5)) return pins[random.Int(0, 2)];
  return random.Chance(0.5) ? kLevel1Pin + random.Int(0, 11) : kTime1Pin + random.Int(0, 11);
}

void QueueRandomListChange(EnvelopeRig& rig, RandomInputs& random, std::uint32_t clock) {
  struct ListPin {
    int pin;
    int low;
    int high;
  };
  // The table is rebuilt on each call because its shape entry draws one of the twelve shape pins.
  // That draw happens even when another row is then picked.
  const ListPin lists[] = {{kSustainStagePin, -1, 11}, {kRepeatFromStagePin, -1, 11},
                           {kShape1Pin + random.Int(0, 11), 0, 13}, {kTimeModePin, 0, 1},
                           {kReTriggerModePin, 0, 1}, {kRepeatModePin, 0, 1},
                           {kFastGatePin, 0, 1}, {kActivePin, 0, 1},
                           {kDisplayUpdateRatePin, 0, 2}};
  const ListPin& list = lists[random.Int(0, static_cast<int>(std::size(lists)) - 1)];
  int value = random.ListValue(list.low, list.high);
  // A sustain stage of 0 is replaced by -1, as in RandomPatch, whether it came from the list range
  // or from the stray -40 to 40 draw. Other stray values are still sent.
  if (list.pin == kSustainStagePin && value == 0) value = -1;
  rig.SetListAt(clock, list.pin, value);
}

host::StreamSource RandomStream(RandomInputs& random, std::uint32_t clock) {
  switch (random.Int(0, 2)) {
    case 0:
      return host::RampSource(clock, random.PinValue(), random.PinValue(),
                              static_cast<std::uint32_t>(random.Int(1, 5000)));
    case 1:
      return host::SineLfoSource(clock, random.Int(2, 3000), random.PinValue(), random.PinValue());
    default: {
      std::vector<float> samples(static_cast<std::size_t>(random.Int(1, 300)));
      // Half the samples are exactly 1 or 0, so on the gate pin the stream makes many edges; the
      // others come from PinValue.
      for (float& s : samples) s = random.Chance(0.5) ? (random.Chance(0.5) ? 1.0f : 0.0f) : random.PinValue();
      return host::SamplesSource(clock, std::move(samples));
    }
  }
}

// The draws are weighted so that many envelopes really run: the gate is 1 at least half the time,
// the time scaler is 0.1 at least seven times in ten, and about 85% of the patches are active.
EnvelopePatch RandomPatch(RandomInputs& random) {
  EnvelopePatch patch;
  patch.gate = random.Chance(0.5) ? 1.0f : random.PinValue();
  patch.time_scaler = random.Chance(0.7) ? 0.1f : random.PinValue();
  patch.sustain_stage = random.ListValue(-1, 11);
  if (patch.sustain_stage == 0) patch.sustain_stage = -1;
  patch.repeat_from_stage = random.ListValue(-1, 11);
  patch.start_level = random.PinValue();
  for (int j = 0; j < 12; ++j) {
    patch.levels[j] = random.PinValue();
    patch.times[j] = random.Time();
    patch.shapes[j] = random.ListValue(0, 13);
  }
  patch.time_mode = random.ListValue(0, 1);
  patch.retrigger_mode = random.ListValue(0, 1);
  patch.repeat_mode = random.ListValue(0, 1);
  patch.fast_gate = random.ListValue(0, 1);
  patch.active = random.Chance(0.85) ? 1 : 0;
  patch.display_update_rate = random.ListValue(0, 2);
  return patch;
}

// Each instance gets its own patch, block size and sample rate, has up to 200 events queued, and
// is then rendered in one go. The checks afterwards look at rules that hold for any input, since
// no exact output is known for random settings.
TEST(EnvelopeStress, RandomPatchesValuesStatusesAndBlocksRunCleanWithoutAllocating) {
  std::printf("envelope stress seed %u\n", kSeed);
  RecordProperty("seed", static_cast<int>(kSeed));
  RandomInputs random(kSeed);
  for (int n = 0; n < kInstances; ++n) {
    RigOptions options;
    options.block_frames = random.BlockFrames();
    options.sample_rate = static_cast<float>(random.SampleRate());
    options.log_capacity = 1u << 12;
    const EnvelopePatch patch = RandomPatch(random);
    EnvelopeRig rig(patch, options);
    SCOPED_TRACE("instance " + std::to_string(n) + " block " + std::to_string(options.block_frames) +
                 " rate " + std::to_string(static_cast<int>(options.sample_rate)));

    // The clocks are sorted before any event is drawn, so events are queued in rising time. Zero
    // events is a valid case, and two events may share a clock.
    std::vector<std::uint32_t> clocks(static_cast<std::size_t>(random.Int(0, 200)));
    for (std::uint32_t& clock : clocks) clock = static_cast<std::uint32_t>(random.Int(0, kFramesPerInstance - 1));
    std::sort(clocks.begin(), clocks.end());
    for (std::uint32_t clock : clocks) {
      // Out of ten kinds, 0 to 3 set a float pin, 4 and 5 start a stream, 6 to 8 change a list pin
      // and 9 resets.
      const int kind = random.Int(0, 9);
      if (kind < 4) {
        // The status is drawn independently of the value: one change half the time, streaming or
        // static a quarter each.
        const std::int32_t status = random.Chance(0.5) ? STATUS_ONE_CHANGE
                                                        : (random.Chance(0.5) ? STATUS_STREAMING : STATUS_STATIC);
        rig.Instance().SetFloat(clock, RandomFloatPin(random), random.PinValue(), status);
      } else if (kind < 6) {
        rig.StreamFrom(clock, RandomFloatPin(random), RandomStream(random, clock));
      } else if (kind < 9) {
        QueueRandomListChange(rig, random, clock);
      } else {
        rig.ResetAt(clock);
      }
    }

    // Event clocks end at kFramesPerInstance - 1, so all of them fall within the frames asked for
    // here.
    rig.Render(kFramesPerInstance);
    EXPECT_EQ(rig.AudioPathAllocations(), 0u);
    const auto& records = rig.Log().Records();
    std::uint32_t record_address = 0;
    for (const auto& record : records) {
      if (record.opcode == HOST_SET_PIN_STATUS) {
        EXPECT_EQ(record.index, kEnvOutPin);
        EXPECT_TRUE(record.value == STATUS_ONE_CHANGE || record.value == STATUS_STREAMING) << record.value;
      }
      if (record.opcode == HOST_SEND_TO_GUI) {
        // The low two bits are masked off before comparing, so they may differ between messages
        // while the address must stay the same: 0x1003 and 0x1000 both give 0x1000. A
        // record_address of 0 means no message has been seen yet.
        const std::uint32_t address = static_cast<std::uint32_t>(record.value) & ~3u;
        if (record_address == 0) record_address = address;
        EXPECT_EQ(address, record_address);
      }
    }
    // An instance that sent nothing to the GUI has no record to check. The others are read after
    // the whole render, while the rig is still alive, and must hold stages in range even when
    // stray list values were sent. Sustain stage 0 is not accepted, but repeat stage 0 is.
    if (record_address != 0) {
      const EnvelopeInfo* info = EnvelopeInfoFromWord(record_address);
      EXPECT_EQ(info->stage_count, 12);
      EXPECT_TRUE(info->sustain_stage == -1 || (info->sustain_stage >= 1 && info->sustain_stage <= 11));
      EXPECT_TRUE(info->repeat_stage >= -1 && info->repeat_stage <= 11);
    }
  }
}

}  // namespace
}  // namespace kestrel::test
