// The gain module through the reference host: values, output statuses and
// sleep requests at block sizes 1, 64 and 4096, with no allocation on the
// audio path.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "host/patch.h"
#include "host/stream_source.h"
#include "support/output_rig.h"

namespace kestrel::test {
namespace {

using ::testing::ElementsAre;

// Renders the gain module through a test rig and compares samples, status changes and sleep
// requests with values worked out from the inputs. The parameterised tests build a rig, set the
// start values, start it, queue later changes and then render, with the block size as the
// parameter. The last test drives the gain from an envelope in a patch. Sample comparisons with
// the gain's output are exact, without tolerance.
constexpr std::int32_t kAudioIn = 0;
constexpr std::int32_t kGain = 1;
constexpr std::int32_t kAudioOut = 2;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A stream whose every sample differs: 0.001 x (clock % 997) - 0.4.
std::vector<float> Wiggle(std::int32_t frames) {
  std::vector<float> samples(static_cast<std::size_t>(frames));
  // The values climb from -0.4 to about 0.596 and start over after 997 samples. That period shares
  // no factor with 64 or 4096, so an output shifted by a block does not match.
  for (std::int32_t i = 0; i < frames; ++i) samples[i] = 0.001f * static_cast<float>(i % 997) - 0.4f;
  return samples;
}

std::vector<float> Slope(std::int32_t frames) {
  std::vector<float> samples(static_cast<std::size_t>(frames));
  // Falls from 1 to 1 / frames and never reaches 0, so a gain made from it does not silence the
  // audio.
  for (std::int32_t i = 0; i < frames; ++i) samples[i] = 1.0f - static_cast<float>(i) / static_cast<float>(frames);
  return samples;
}

host::PinFeed Samples(std::vector<float> samples) {
  return host::PinFeed::Stream(host::SamplesSource(0, std::move(samples)));
}

class Gain : public ::testing::TestWithParam<std::int32_t> {
 protected:
  // The new rig replaces the one before it, so a reference from an earlier call is dead once this
  // returns. Tests that loop over cases fetch a fresh one each time.
  OutputRig& MakeRig() {
    m_rig = std::make_unique<OutputRig>("gain", GetParam(), kAudioOut);
    return *m_rig;
  }
  void TearDown() override {
    // Checks the rig made last, after its rendering is over; a test that made none has nothing to
    // check.
    if (m_rig) {
      EXPECT_EQ(m_rig->AudioPathAllocations(), 0u) << "allocations on the audio path";
    }
  }
  std::int32_t Block() const { return GetParam(); }
  // Long enough to cover a sleep at the largest block size and a change after it.
  static constexpr std::int32_t kFrames = 3 * 4096;

 private:
  std::unique_ptr<OutputRig> m_rig;
};

TEST_P(Gain, StaticInputsGiveTheirProductFromTheFirstSampleAndThenSleep) {
  struct Case {
    float audio, gain, product;
  };
  // The last pair matters most: 0 times infinity is NaN in floating point, yet a static zero has
  // to give 0.
  const Case cases[] = {
      {0.5f, 1.0f, 0.5f}, {0.5f, 0.25f, 0.125f}, {-0.75f, 2.0f, -1.5f}, {0.8f, 0.0f, 0.0f}, {0.0f, kInf, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.audio << " x " << c.gain);
    OutputRig& rig = MakeRig();
    rig.StartWith(kAudioIn, host::PinFeed::Float(c.audio));
    rig.StartWith(kGain, host::PinFeed::Float(c.gain));
    rig.Start();
    const std::vector<float> out = rig.Render(kFrames);
    // ASSERT stops at the first wrong sample, where EXPECT could report 12288 of them.
    for (std::int32_t i = 0; i < kFrames; ++i) ASSERT_EQ(out[i], c.product) << "at sample " << i;
    EXPECT_THAT(rig.OutputStatuses(), ElementsAre(StatusAt{0, STATUS_ONE_CHANGE}));
    // Has to be an ASSERT, since front() on an empty list is undefined.
    ASSERT_FALSE(rig.SleepClocks().empty());
    // The request has to fall within the first block: at block size 1 that leaves clock 0 alone.
    EXPECT_LT(rig.SleepClocks().front(), static_cast<std::uint32_t>(Block()));
    EXPECT_TRUE(rig.Instance().Sleeping());
  }
}

TEST_P(Gain, AStreamingInputMakesTheOutputStreamSampleBySample) {
  struct Case {
    const char* name;
    bool audio_streams, gain_streams;
  };
  // One streaming input is enough to make the output stream, so each is tried alone before both
  // together.
  const Case cases[] = {{"audio", true, false}, {"gain", false, true}, {"both", true, true}};
  const std::vector<float> audio = Wiggle(kFrames);
  const std::vector<float> gain = Slope(kFrames);
  const float audio_value = -0.3f, gain_value = 0.7f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OutputRig& rig = MakeRig();
    rig.StartWith(kAudioIn, c.audio_streams ? Samples(audio) : host::PinFeed::Float(audio_value));
    rig.StartWith(kGain, c.gain_streams ? Samples(gain) : host::PinFeed::Float(gain_value));
    rig.Start();
    const std::vector<float> out = rig.Render(kFrames);
    for (std::int32_t i = 0; i < kFrames; ++i) {
      const float a = c.audio_streams ? audio[i] : audio_value;
      const float g = c.gain_streams ? gain[i] : gain_value;
      ASSERT_EQ(out[i], a * g) << "at sample " << i;
    }
    // A single status at clock 0 for the whole render: later blocks must not repeat it.
    EXPECT_THAT(rig.OutputStatuses(), ElementsAre(StatusAt{0, STATUS_STREAMING}));
    EXPECT_TRUE(rig.SleepClocks().empty());
  }
}

TEST_P(Gain, AStaticZeroSilencesAStreamOfInfinitiesAndNaNs) {
  // Multiplied by 0, the infinities and NaNs would give NaN, which equals nothing and would fail
  // the comparison below.
  const std::vector<float> wild = {kInf, -kInf, kNaN, 1e38f, -kNaN, 3.0f};
  for (const std::int32_t zero_pin : {kAudioIn, kGain}) {
    SCOPED_TRACE(zero_pin == kAudioIn ? "zero audio" : "zero gain");
    OutputRig& rig = MakeRig();
    rig.StartWith(zero_pin, host::PinFeed::Float(0.0f));
    rig.StartWith(zero_pin == kAudioIn ? kGain : kAudioIn, Samples(wild));
    rig.Start();
    const std::vector<float> out = rig.Render(2 * 4096);
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << "at sample " << i;
    // The output counts as constant although one input streams, and the module may sleep on it.
    EXPECT_THAT(rig.OutputStatuses(), ElementsAre(StatusAt{0, STATUS_ONE_CHANGE}));
    EXPECT_TRUE(rig.Instance().Sleeping());
  }
}

// Streaming audio; at 100 the gain drops to 0, at 5000 it comes back as 0.5,
// at 9000 the audio holds 0.25. The buffer is collected while the module
// sleeps, so a sleep before a whole block holds the constant shows as wrong
// samples.
TEST_P(Gain, StatusesAndSleepFollowTheInputsInsideBlocks) {
  OutputRig& rig = MakeRig();
  // 16384 frames leave more than one block of 4096 after the last change at 9000, room for the
  // final sleep.
  constexpr std::int32_t frames = kFrames + 4096;
  const std::vector<float> audio = Wiggle(frames);
  rig.StartWith(kAudioIn, Samples(audio));
  rig.StartWith(kGain, host::PinFeed::Float(1.0f));
  rig.Start();
  // None of the three clocks is a multiple of 64 or 4096, so at those block sizes each change
  // lands inside a block: 100 is sample 36 of the second block of 64.
  rig.Instance().SetFloat(100, kGain, 0.0f);
  rig.Instance().SetFloat(5000, kGain, 0.5f);
  rig.Instance().SetFloat(9000, kAudioIn, 0.25f);
  const std::vector<float> out = rig.Render(frames);

  for (std::int32_t i = 0; i < frames; ++i) {
    // From 9000 on both inputs are static: 0.25 x 0.5 = 0.125.
    const float expected = i < 100 ? audio[i] : i < 5000 ? 0.0f : i < 9000 ? audio[i] * 0.5f : 0.125f;
    ASSERT_EQ(out[i], expected) << "at sample " << i;
  }
  EXPECT_THAT(rig.OutputStatuses(),
              ElementsAre(StatusAt{0, STATUS_STREAMING}, StatusAt{100, STATUS_ONE_CHANGE},
                          StatusAt{5000, STATUS_STREAMING}, StatusAt{9000, STATUS_ONE_CHANGE}));
  const std::uint32_t block = static_cast<std::uint32_t>(Block());
  const std::vector<std::uint32_t> sleeps = rig.SleepClocks();
  for (const std::uint32_t clock : sleeps) {
    EXPECT_TRUE((clock >= 100 && clock < 5000) || clock >= 9000) << "sleep while streaming, at " << clock;
  }
  // These are the two changes that make the output constant; the one at 5000 starts it streaming
  // again. With blocks of 64 the first sleep has to come at a clock from 100 to 163.
  for (const std::uint32_t change : {100u, 9000u}) {
    const bool slept = std::any_of(sleeps.begin(), sleeps.end(), [&](std::uint32_t clock) {
      return clock >= change && clock < change + block;
    });
    EXPECT_TRUE(slept) << "no sleep within a block after " << change;
  }
  EXPECT_TRUE(rig.Instance().Sleeping());
}

// Finite factors whose product overflows: the output holds the largest finite
// float of the product's sign, static or streaming, instead of an infinity.
TEST_P(Gain, AProductThatOverflowsHoldsTheLargestFiniteFloat) {
  struct Case {
    float audio, gain, expected;
  };
  constexpr float kMax = std::numeric_limits<float>::max();
  // The last pair only just overflows: 2e19 x 2e19 = 4e38, above the largest float of about
  // 3.4e38. Two negative factors have to give the positive limit.
  const Case cases[] = {
      {3e38f, 10.0f, kMax}, {-3e38f, 10.0f, -kMax}, {kMax, -kMax, -kMax}, {-1e30f, -1e30f, kMax}, {2e19f, 2e19f, kMax},
  };
  for (const Case& c : cases) {
    // Static and streaming inputs are combined in all four ways, so the limit is checked for each
    // kind of input pair.
    for (const bool audio_streams : {false, true}) {
      for (const bool gain_streams : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.audio << " x " << c.gain << (audio_streams ? ", audio streams" : "")
                                        << (gain_streams ? ", gain streams" : ""));
        OutputRig& rig = MakeRig();
        rig.StartWith(kAudioIn, audio_streams ? Samples({c.audio}) : host::PinFeed::Float(c.audio));
        rig.StartWith(kGain, gain_streams ? Samples({c.gain}) : host::PinFeed::Float(c.gain));
        rig.Start();
        const std::vector<float> out = rig.Render(2 * 4096);
        for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], c.expected) << "at sample " << i;
      }
    }
  }
}

TEST_P(Gain, TheSameConstantAgainSendsNoNewStatus) {
  OutputRig& rig = MakeRig();
  rig.StartWith(kAudioIn, host::PinFeed::Float(0.5f));
  rig.StartWith(kGain, host::PinFeed::Float(0.5f));
  rig.Start();
  // Sets the value the pin already has.
  rig.Instance().SetFloat(6000, kGain, 0.5f);
  // Both pins change at one clock and the product stays 1.0 x 0.25 = 0.25. Judged after the first
  // change alone it would be 0.5 and would send a status.
  rig.Instance().SetFloat(7000, kAudioIn, 1.0f);
  rig.Instance().SetFloat(7000, kGain, 0.25f);
  const std::vector<float> out = rig.Render(kFrames);
  EXPECT_EQ(out[6999], 0.25f);
  EXPECT_EQ(out[kFrames - 1], 0.25f);
  EXPECT_THAT(rig.OutputStatuses(), ElementsAre(StatusAt{0, STATUS_ONE_CHANGE}));
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, Gain, ::testing::ValuesIn(kUtilityBlockSizes), BlockSizeName);

// An envelope's output on the gain input: the gain streams while the envelope
// moves and sleeps once the envelope has released to 0, though its audio
// still streams.
TEST(GainInAPatch, FollowsAnEnvelopeAndSleepsAfterItsRelease) {
  constexpr std::int32_t kBlock = 64;
  host::PatchOptions options;
  options.block_size_frames = kBlock;
  // At this rate 10 ms are 100 samples, which keeps the expected clocks round.
  options.sample_rate = 10000.0f;
  host::Patch patch(options);
  const auto envelope = patch.Add(host::ModuleLibrary::Load(host::ModulePath("stage_envelope", KESTREL_MODULE_DIR)));
  const auto gain = patch.Add(host::ModuleLibrary::Load(host::ModulePath("gain", KESTREL_MODULE_DIR)));
  patch.Connect(envelope, "Env.Out", gain, "Gain");
  host::Instance& env = patch.At(envelope);
  // Active, milliseconds; up to 1.0 in 10 ms, sustain there, down to 0 in 20 ms.
  patch.SetStartFeed(envelope, env.DspNumberOf("Active"), host::PinFeed::Integer(1));
  patch.SetStartFeed(envelope, env.DspNumberOf("Time Mode"), host::PinFeed::Integer(1));
  // Sustaining at point 1 makes stage 2 the release: it takes Time 2 and runs to Level 2, which is
  // not set here and has the default 0.0.
  patch.SetStartFeed(envelope, env.DspNumberOf("Sustain Stage"), host::PinFeed::Integer(1));
  patch.SetStartFeed(envelope, env.DspNumberOf("Level 1"), host::PinFeed::Float(1.0f));
  patch.SetStartFeed(envelope, env.DspNumberOf("Time 1"), host::PinFeed::Float(1.0f));
  patch.SetStartFeed(envelope, env.DspNumberOf("Time 2"), host::PinFeed::Float(2.0f));
  patch.SetStartFeed(gain, kAudioIn, host::PinFeed::Stream(host::SineLfoSource(0, 50.0, 0.5f, 0.0f)));
  patch.Start();
  patch.Queue(envelope, 1000, env.DspNumberOf("Gate/Trigger"), host::PinFeed::Float(1.0f));
  // The gate is high for 2000 samples, far longer than the rise of 100, so the release starts from
  // the full level.
  patch.Queue(envelope, 3000, env.DspNumberOf("Gate/Trigger"), host::PinFeed::Float(0.0f));

  // The count is compared as a difference, so allocations counted while the modules were loaded
  // and started do not matter.
  const std::uint64_t allocations_before = host::AudioPathAllocationCount();
  std::vector<float> env_out, gain_out, audio;
  for (int block = 0; block < 100; ++block) {
    patch.ProcessBlock();
    // The buffers hold one block, so their samples are appended before the next block is
    // processed. All three are read after the same block, which keeps their indices aligned.
    const float* e = patch.At(envelope).Buffer(env.DspNumberOf("Env.Out"));
    const float* g = patch.At(gain).Buffer(kAudioOut);
    const float* a = patch.At(gain).Buffer(kAudioIn);
    env_out.insert(env_out.end(), e, e + kBlock);
    gain_out.insert(gain_out.end(), g, g + kBlock);
    audio.insert(audio.end(), a, a + kBlock);
  }
  EXPECT_EQ(host::AudioPathAllocationCount() - allocations_before, 0u);

  const auto statuses = [&] {
    std::vector<StatusAt> result;
    for (const host::CallbackRecord& record : patch.At(gain).Log().WithOpcode(HOST_SET_PIN_STATUS)) {
      // In these records ptr carries the clock of the status and value the status itself.
      result.push_back({static_cast<std::uint32_t>(record.ptr), record.value});
    }
    return result;
  }();
  // The entries are indexed below, so a wrong count has to end the test here.
  ASSERT_EQ(statuses.size(), 3u);
  EXPECT_EQ(statuses[0], (StatusAt{0, STATUS_ONE_CHANGE}));
  EXPECT_EQ(statuses[1], (StatusAt{1000, STATUS_STREAMING}));
  EXPECT_EQ(statuses[2].status, STATUS_ONE_CHANGE);
  // The release starts at 3000 and lasts 200 samples, so the output turns constant at its last
  // sample, 3199, or right after it.
  EXPECT_GE(statuses[2].clock, 3199u);
  EXPECT_LE(statuses[2].clock, 3200u);
  // Taken from the log, so the loop checks against whichever of the two clocks was reported.
  const std::size_t released = statuses[2].clock;
  for (std::size_t i = 0; i < gain_out.size(); ++i) {
    if (i < 1000 || i >= released) {
      ASSERT_EQ(gain_out[i], 0.0f) << "at sample " << i;
    } else {
      // Both factors have the same index: the gain has to use the envelope's samples of the
      // current block, not those of the block before.
      ASSERT_EQ(gain_out[i], audio[i] * env_out[i]) << "at sample " << i;
    }
  }
  // Sample 1500 lies in the sustain, between the end of the rise at 1100 and the release at 3000.
  // It shows that the envelope really opened, which the products alone would not.
  EXPECT_NEAR(env_out[1500], 1.0f, 1e-6f);
  EXPECT_TRUE(patch.At(gain).Sleeping());
}

}  // namespace
}  // namespace kestrel::test
