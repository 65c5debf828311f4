// Scenarios rendered by the library of this build and compared, as digests of
// every output sample's bits, with tests/sample_player/scenario_digests.txt,
// so that the Linux and the Windows library are checked for the same bits.
// KESTREL_WRITE_DIGESTS=1 rewrites the file from this build.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/instance.h"
#include "host/module_library.h"
#include "host/sample_bank.h"
#include "host/stream_source.h"
#include "host/thread_float_state.h"
#include "sample_player/player_fixture.h"
#include "support/render_digest.h"

namespace kestrel::test {
namespace {

using namespace player_pin;

// Renders a table of scenarios, each through a new sample bank and a new player instance, and
// reduces every rendering to one digest. A row supplies three callbacks that prepare the bank, set
// the starting pin values and queue the events, and RenderScenario runs them in that order around
// the delivery of the defaults. The digests, keyed by row name, are compared with the reference
// file, first with no floating-point state given and then under each listed host thread state. A
// last test checks that no two rows share a digest.
constexpr std::int32_t kScenarioBlock = 64;
// A whole number of blocks, 6400 = 100 * 64. The render loop advances a block at a time, so a
// length that is not a multiple would render and digest samples past it.
constexpr std::int32_t kScenarioFrames = 6400;

// A waveform with sign changes and a little noise, from integer arithmetic
// only, so that every platform builds the same frames.
std::vector<float> Waveform(std::int32_t length, std::uint32_t seed, float scale) {
  std::vector<float> frames(static_cast<std::size_t>(length));
  std::uint32_t noise = seed;
  for (std::int32_t i = 0; i < length; ++i) {
    // The unsigned product wraps modulo 2^32, which the language defines, so the sequence depends
    // on the seed alone.
    noise = noise * 1664525u + 1013904223u;
    // Steps of 37 through a cycle of 200 give phases 0, 37, 74, 111, 148, 185, 22 and so on, about
    // 5.4 frames per triangle period, so neighbouring frames differ clearly and a position that is
    // off by one shows in the digest.
    const std::int32_t phase = (i * 37) % 200;
    const float triangle = static_cast<float>(phase < 100 ? phase - 50 : 150 - phase) / 50.0f;
    // The top 12 bits of the noise, 0 to 4095, are centred to -2048 to 2047 and come out within
    // 1/32 of zero, small beside the triangle's range of -1 to 1.
    const float grain = static_cast<float>(static_cast<std::int32_t>(noise >> 20) - 2048) / 65536.0f;
    frames[static_cast<std::size_t>(i)] = scale * (triangle + grain);
  }
  return frames;
}

// A slow rate swing through zero with a burst of eight extreme rate samples
// (infinities, NaNs of both signs, huge and denormal values) every 400 samples.
std::vector<float> RateWithExtremes() {
  const float kExtremes[] = {std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(),
                             -std::numeric_limits<float>::quiet_NaN(),
                             1e30f,
                             -1e30f,
                             std::numeric_limits<float>::denorm_min(),
                             -std::numeric_limits<float>::denorm_min()};
  std::vector<float> rate(static_cast<std::size_t>(kScenarioFrames));
  for (std::int32_t i = 0; i < kScenarioFrames; ++i) {
    const std::int32_t phase = i % 1000;
    // Phase 0 gives -0.25, 250 gives 0, 500 gives 0.25 and 750 gives 0 again, so the sign of the
    // rate changes twice in every 1000 samples.
    const float swing = static_cast<float>(phase < 500 ? phase - 250 : 750 - phase) / 1000.0f;
    // Ranges from -200 to 199; the values 0 to 7 mark the samples 200 to 207 of each 400.
    const std::int32_t burst = i % 400 - 200;
    // The burst number rotates the table, so each burst opens with a different value: sample 200
    // takes index 0, sample 600 index 1. The 16 bursts put every extreme at each of the eight
    // places twice.
    rate[static_cast<std::size_t>(i)] =
        burst >= 0 && burst < 8 ? kExtremes[(burst + i / 400) % 8] : swing;
  }
  return rate;
}

// NaN rate samples whose sign flips every 700 samples, for a record whose rate
// factor is -NaN: each retrigger starts the way the rate's sign says.
std::vector<float> NaNRateOfFlippingSign() {
  std::vector<float> rate(static_cast<std::size_t>(kScenarioFrames));
  for (std::int32_t i = 0; i < kScenarioFrames; ++i) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Negation flips the sign bit of the NaN. With a retrigger every 300 samples, the notes at 0,
    // 300 and 600 meet a positive NaN, those at 900 and 1200 a negative one, and 1500 a positive
    // one again.
    rate[static_cast<std::size_t>(i)] = (i / 700) % 2 == 0 ? nan : -nan;
  }
  return rate;
}

// One row of the table. The name is also the key in the digest file, so it must be unique: a
// second row of the same name would overwrite the first one's digest in the map.
struct Scenario {
  const char* name;
  std::function<void(SampleBank&)> bank;
  std::function<void(host::Instance&)> pins;  // start feeds, before the defaults
  // Queued before the first block is processed, at sample clocks counted from 0.
  std::function<void(host::Instance&)> events;
};

// Points with the remaining record fields added. The fraction counts units of 2^-32 frame, so
// 0x40000000 lengthens the loop by a quarter of a frame.
SampleSettings Loop(int play_mode, std::int32_t start, std::int32_t end, std::int32_t loop_start,
                    std::int32_t loop_end, SampleLoopMode mode, std::uint32_t fraction = 0,
                    float rate_factor = 1.0f, bool zero_cross = false) {
  SampleSettings settings = Points(play_mode, start, end, loop_start, loop_end, mode);
  settings.loop_fraction = fraction;
  settings.rate_factor = rate_factor;
  settings.zero_cross = zero_cross;
  return settings;
}

void Mono(SampleBank& bank, const SampleSettings& settings, std::int32_t length = 5000) {
  bank.SetMono(0, Waveform(length, 7, 0.8f), settings);
}
// The right channel has its own seed and a negative scale, so swapped channels, or one channel
// played on both outputs, would change the digest.
void Stereo(SampleBank& bank, const SampleSettings& settings, std::int32_t length = 5000) {
  bank.SetStereo(0, Waveform(length, 7, 0.8f), Waveform(length, 11, -0.6f), settings);
}
// Feed, FeedList and FeedStream set what a pin starts with, so they belong in a row's pins
// callback, which runs before DeliverDefaults.
void Feed(host::Instance& player, std::int32_t pin, float value) {
  player.SetStartFeed(pin, host::PinFeed::Float(value));
}
void FeedList(host::Instance& player, std::int32_t pin, std::int32_t value) {
  player.SetStartFeed(pin, host::PinFeed::Integer(value));
}
void FeedStream(host::Instance& player, std::int32_t pin, host::StreamSource source) {
  player.SetStartFeed(pin, host::PinFeed::Stream(std::move(source)));
}
void Gate(host::Instance& player, std::uint32_t on, std::uint32_t off) {
  player.SetFloat(on, kGate, 1.0f);
  player.SetFloat(off, kGate, 0.0f);
}

void GatePulses(host::Instance& player, std::uint32_t period) {
  // Stops while a whole period still fits before the end. A period of 300 gives 21 pulses, the
  // last from 6000 to 6150.
  for (std::uint32_t on = 0; on + period < static_cast<std::uint32_t>(kScenarioFrames); on += period) {
    Gate(player, on, on + period / 2);
  }
}

// Events that leave the player as it is but cut the host's blocks into
// calls of 1 to 17 samples.
void ShortCalls(host::Instance& player) {
  // The gaps run 1 to 17 and start over, which puts events at clocks 1, 3, 6, 10 and so on. The
  // value sent must equal the one the row starts with: in a row that does not feed kModAccuracy 1,
  // the first event would change how the rate is followed.
  std::uint32_t clock = 0;
  for (std::uint32_t gap = 1; clock + gap < static_cast<std::uint32_t>(kScenarioFrames);
       gap = gap % 17 + 1) {
    clock += gap;
    player.SetList(clock, kModAccuracy, 1);
  }
}

// Built once, on the first call, and shared by all the tests. Changing what a row renders changes
// its digest, so the reference file then has to be rewritten.
const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> scenarios = {
      {"unity_mono_forward_loop_release",
       [](SampleBank& bank) { Mono(bank, Loop(kPlayModeLoopRelease, 100, 4800, 1000, 1700, SampleLoopMode::kForward)); },
       [](host::Instance&) {}, [](host::Instance& player) { Gate(player, 10, 3000); }},
      {"unity_stereo_alternate_loop",
       [](SampleBank& bank) { Stereo(bank, Loop(kPlayModeLoopRelease, 0, 5000, 2000, 2333, SampleLoopMode::kAlternate)); },
       [](host::Instance&) {}, [](host::Instance& player) { Gate(player, 0, 5000); }},
      {"step_mono_fraction_loop",
       [](SampleBank& bank) {
         // The fraction is about 0.618 of a frame, which makes the loop 111.618 frames long. At
         // 0.73 frames per sample a pass takes about 152.9 samples, so successive wraps land on
         // different fractions.
         Mono(bank, Loop(kPlayModeLoopRelease, 0, 5000, 1500, 1611, SampleLoopMode::kForward, 0x9E3779B9u, 0.73f));
       },
       [](host::Instance&) {}, [](host::Instance& player) { Gate(player, 5, 4000); }},
      {"step_stereo_backward_release",
       [](SampleBank& bank) { Stereo(bank, Loop(kPlayModeLoopRelease, 0, 4990, 2500, 3100, SampleLoopMode::kAlternate)); },
       [](host::Instance& player) { Feed(player, kRate, Ratio(-1.37f)); },
       [](host::Instance& player) { Gate(player, 0, 2500); }},
      {"step_streaming_rate_low_accuracy",
       [](SampleBank& bank) { Mono(bank, Loop(kPlayModeOsc, 0, 5000, 300, 4700, SampleLoopMode::kAlternate)); },
       [](host::Instance& player) { FeedStream(player, kRate, host::SineLfoSource(0, 1777.0, 0.09f, 0.05f)); },
       [](host::Instance& player) { Gate(player, 0, 6000); }},
      {"per_sample_rate_mono_through_zero",
       [](SampleBank& bank) { Mono(bank, Loop(kPlayModeLoopRelease, 200, 5000, 900, 1900, SampleLoopMode::kForward, 0x40000000u)); },
       [](host::Instance& player) {
         // Accuracy 1 together with a streaming rate selects the per-sample renderer; a streaming
         // rate with accuracy 0 plays on the fixed-step one.
         FeedList(player, kModAccuracy, 1);
         FeedStream(player, kRate, host::SineLfoSource(0, 2111.0, 0.25f, 0.02f));
       },
       [](host::Instance& player) { Gate(player, 0, 5000); }},
      {"per_sample_rate_stereo_alternate",
       [](SampleBank& bank) { Stereo(bank, Loop(kPlayModeOsc, 0, 5000, 1200, 1450, SampleLoopMode::kAlternate)); },
       [](host::Instance& player) {
         FeedList(player, kModAccuracy, 1);
         FeedStream(player, kRate, host::SineLfoSource(0, 913.0, 0.07f, 0.11f));
       },
       [](host::Instance& player) { Gate(player, 0, 3000); }},
      {"per_sample_rate_short_calls",
       [](SampleBank& bank) { Stereo(bank, Loop(kPlayModeOsc, 0, 5000, 1300, 1420, SampleLoopMode::kAlternate)); },
       [](host::Instance& player) {
         FeedList(player, kModAccuracy, 1);
         FeedStream(player, kRate, host::SineLfoSource(0, 1303.0, 0.09f, 0.03f));
       },
       [](host::Instance& player) {
         Gate(player, 0, 5200);
         ShortCalls(player);
       }},
      {"streaming_gate_pulses",
       [](SampleBank& bank) { Mono(bank, Loop(kPlayModeLoopRelease, 0, 3000, 400, 800, SampleLoopMode::kForward)); },
       [](host::Instance& player) {
         Feed(player, kRate, Ratio(1.25f));
         // The gate itself streams, which is why this row queues no events.
         FeedStream(player, kGate, host::SineLfoSource(0, 1531.0, 1.0f, 0.2f));
       },
       [](host::Instance&) {}},
      {"loop_shift_zero_crossings",
       [](SampleBank& bank) {
         // The fraction 0 and factor 1.0 are the defaults, written out only to reach the
         // zero_cross argument.
         Mono(bank, Loop(kPlayModeLoopRelease, 10, 5000, 500, 900, SampleLoopMode::kAlternate, 0, 1.0f, true));
       },
       [](host::Instance& player) {
         FeedList(player, kLoopShiftIndex, 3);
         FeedList(player, kPositionMode, 50);
         Feed(player, kRate, Ratio(0.91f));
       },
       [](host::Instance& player) {
         Gate(player, 0, 5000);
         // Lands while the gate is still on and 16 samples into a block (2000 = 31 * 64 + 16), so
         // the shift changes in mid-note and off a block boundary.
         player.SetList(2000, kLoopShiftIndex, 6);
       }},
      {"user_points_streaming_loop_end",
       [](SampleBank& bank) { Stereo(bank, Loop(kPlayModeEnd, 0, 5000, 0, 5000, SampleLoopMode::kForward)); },
       [](host::Instance& player) {
         // The record plays its full length in End mode, while the pins below ask for a looping
         // mode with other points, so the digest tells which of the two sets was used.
         FeedList(player, kPlayParams, 1);
         FeedList(player, kUserPlayMode, kPlayModeLoopRelease);
         FeedList(player, kUserLoopMode, 1);
         Feed(player, kUserStart, Percent(5));
         Feed(player, kUserEnd, Percent(90));
         Feed(player, kUserLoopStart, Percent(30));
         // Both ends of the ramp lie above the loop start of 30 percent, which keeps the loop from
         // turning empty or inverted.
         FeedStream(player, kUserLoopEnd, host::RampSource(0, Percent(35), Percent(60), 5000));
         Feed(player, kUserLoopFraction, 0.03f);
         Feed(player, kStartShift, Percent(-2));
         Feed(player, kRate, Ratio(1.11f));
       },
       [](host::Instance& player) { Gate(player, 0, 4500); }},
      {"per_sample_rate_extreme_values",
       [](SampleBank& bank) { Stereo(bank, Loop(kPlayModeOsc, 0, 5000, 1200, 3400, SampleLoopMode::kAlternate)); },
       [](host::Instance& player) {
         FeedList(player, kModAccuracy, 1);
         FeedStream(player, kRate, host::SamplesSource(0, RateWithExtremes()));
       },
       [](host::Instance& player) { Gate(player, 0, 6000); }},
      {"step_streaming_rate_extreme_values",
       [](SampleBank& bank) { Mono(bank, Loop(kPlayModeLoopRelease, 0, 5000, 700, 2900, SampleLoopMode::kForward, 0x30000000u)); },
       [](host::Instance& player) {
         // Accuracy 0 sends the same extreme rate samples as the row above through the fixed-step
         // renderer.
         FeedList(player, kModAccuracy, 0);
         FeedStream(player, kRate, host::SamplesSource(0, RateWithExtremes()));
       },
       [](host::Instance& player) { Gate(player, 0, 6000); }},
      {"nan_rate_meets_nan_factor",
       [](SampleBank& bank) {
         // IEEE 754 does not fix the sign of a NaN product, so a plain multiplication of two NaNs
         // could give a different play direction on another build. This row holds the direction to
         // one answer.
         Mono(bank, Loop(kPlayModeEnd, 100, 4900, 0, 5000, SampleLoopMode::kForward, 0,
                         -std::numeric_limits<float>::quiet_NaN()));
       },
       [](host::Instance& player) {
         FeedList(player, kModAccuracy, 1);
         FeedStream(player, kRate, host::SamplesSource(0, NaNRateOfFlippingSign()));
       },
       [](host::Instance& player) { GatePulses(player, 300); }},
  };
  return scenarios;
}

// Returns the digest of one row, or 0 after recording a failure when a left or right sample is not
// finite. The failure is not fatal, so the calling test goes on with its next row.
std::uint64_t RenderScenario(const Scenario& scenario,
                             const std::optional<host::ThreadFloatState>& thread_state = std::nullopt) {
  static const auto library = host::ModuleLibrary::Load(host::ModulePath("sample_player"));
  // Declared before the player, so it is destroyed after it and the link value handed to the
  // player stays backed by a live bank.
  SampleBank bank(SampleAllocation::kNoSlack);
  scenario.bank(bank);
  host::InstanceOptions options;
  options.block_size_frames = kScenarioBlock;
  options.sample_rate = 48000.0f;
  // Delivery is held back until the start feeds below are in place; DeliverDefaults then sends
  // them together with the defaults.
  options.deliver_defaults = false;
  options.thread_float_state = thread_state;
  host::Instance player(library, options);
  player.SetStartFeed(kLink, host::PinFeed::Float(bank.LinkValue()));
  player.SetStartFeed(kActive, host::PinFeed::Integer(1));
  scenario.pins(player);
  player.DeliverDefaults();
  scenario.events(player);
  RenderDigest digest;
  for (std::int32_t done = 0; done < kScenarioFrames; done += kScenarioBlock) {
    player.ProcessBlock();
    for (const std::int32_t pin : {kLeft, kRight}) {
      const float* out = player.Buffer(pin);
      for (std::int32_t i = 0; i < kScenarioBlock; ++i) {
        // Checked before the block enters the digest, so the rows with infinite and NaN rates also
        // prove that such values do not reach the audio outputs.
        if (!std::isfinite(out[i])) {
          ADD_FAILURE() << scenario.name << ": " << out[i] << " at sample " << done + i;
          return 0;
        }
      }
    }
    // The three outputs are added in turn for each block, so the order of samples in the digest
    // depends on kScenarioBlock as well as on the order of these calls.
    digest.Add(player.Buffer(kLeft), kScenarioBlock);
    digest.Add(player.Buffer(kRight), kScenarioBlock);
    digest.Add(player.Buffer(kPosition), kScenarioBlock);
  }
  // Covers the whole rendering, so a call that left the thread's floating-point state altered
  // fails the row even when its samples are right.
  EXPECT_EQ(player.FloatState().MismatchCount(), 0u) << scenario.name << ": " << player.FloatState().Report();
  return digest.Value();
}

// Points into the source tree, so a rewrite updates the file there and the result does not depend
// on the working directory.
std::string DigestFilePath() {
  return std::string(KESTREL_SOURCE_DIR) + "/tests/sample_player/scenario_digests.txt";
}

TEST(ScenarioDigests, EveryScenarioRendersTheBitsOfTheReferenceFile) {
  std::map<std::string, std::uint64_t> digests;
  for (const Scenario& scenario : Scenarios()) digests[scenario.name] = RenderScenario(scenario);
  // In write mode the new digests become the reference and nothing is compared.
  if (ShouldWriteDigests()) {
    ASSERT_TRUE(WriteDigestFile(DigestFilePath(), digests)) << DigestFilePath();
    return;
  }
  // An empty string means no differences; otherwise the failure message shows the text that
  // describes them.
  EXPECT_EQ(DigestFileDifferences(DigestFilePath(), digests), "");
}

// Whatever precision and rounding the host's thread runs at, the player
// renders the same bits, and every call leaves the thread as it found it.
class ScenarioDigestsUnderHostThreadState
    : public ::testing::TestWithParam<host::NamedThreadFloatState> {};

// Only ever compares, also when digests are being written, so a rendering under a special thread
// state cannot become the reference.
TEST_P(ScenarioDigestsUnderHostThreadState, EveryScenarioRendersTheBitsOfTheReferenceFile) {
  std::map<std::string, std::uint64_t> digests;
  for (const Scenario& scenario : Scenarios()) {
    digests[scenario.name] = RenderScenario(scenario, GetParam().state);
  }
  EXPECT_EQ(DigestFileDifferences(DigestFilePath(), digests), "");
}

// The names become part of the test names, so googletest needs them unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(States, ScenarioDigestsUnderHostThreadState,
                         ::testing::ValuesIn(host::HostThreadFloatStates()),
                         [](const auto& info) { return std::string(info.param.name); });

// Guards against a row whose settings have no effect, for instance a pin value that is ignored and
// leaves the rendering equal to another row's.
TEST(ScenarioDigests, TheScenariosDifferFromEachOther) {
  std::map<std::uint64_t, std::string> seen;
  for (const Scenario& scenario : Scenarios()) {
    const std::uint64_t value = RenderScenario(scenario);
    // When emplace finds the digest already present it keeps the earlier entry, so the lookup in
    // the message names the row that rendered it first.
    EXPECT_TRUE(seen.emplace(value, scenario.name).second)
        << scenario.name << " renders the same as " << seen[value];
  }
}

}  // namespace
}  // namespace kestrel::test
