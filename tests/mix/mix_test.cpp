// The mixer through the reference host: sums, output statuses and sleep
// requests at block sizes 1, 64 and 4096, with no allocation on the audio path.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "host/stream_source.h"
#include "support/output_rig.h"

namespace kestrel::test {
namespace {

using ::testing::ElementsAre;

constexpr std::int32_t Input(int channel) { return 2 * (channel - 1); }
constexpr std::int32_t Level(int channel) { return 2 * (channel - 1) + 1; }
constexpr std::int32_t kMixOut = 8;
constexpr std::int32_t kFrames = 3 * 4096;

// Samples that are multiples of 1/64 below 2, so every sum of their products
// with the levels below is exact in any order.
std::vector<float> Steps(std::int32_t frames, int stride) {
  std::vector<float> samples(static_cast<std::size_t>(frames));
  for (std::int32_t i = 0; i < frames; ++i) samples[i] = static_cast<float>((i * stride) % 128) / 64.0f - 1.0f;
  return samples;
}

host::PinFeed Samples(std::vector<float> samples) {
  return host::PinFeed::Stream(host::SamplesSource(0, std::move(samples)));
}

class Mix : public ::testing::TestWithParam<std::int32_t> {
 protected:
  OutputRig& MakeRig() {
    m_rig = std::make_unique<OutputRig>("mix", GetParam(), kMixOut);
    return *m_rig;
  }
  void TearDown() override {
    if (m_rig) {
      EXPECT_EQ(m_rig->AudioPathAllocations(), 0u) << "allocations on the audio path";
    }
  }

 private:
  std::unique_ptr<OutputRig> m_rig;
};

TEST_P(Mix, StaticChannelsSumTheirProductsAndSleep) {
  struct Case {
    std::array<float, 4> inputs, levels;
    float sum;
  };
  const Case cases[] = {
      {{0.5f, 0.25f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, 0.75f},
      {{0.5f, 0.25f, -1.0f, 0.125f}, {0.5f, 2.0f, 0.25f, 0.0f}, 0.5f},
      {{0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, 0.0f},
  };
  for (const Case& c : cases) {
    OutputRig& rig = MakeRig();
    for (int k = 1; k <= 4; ++k) {
      rig.StartWith(Input(k), host::PinFeed::Float(c.inputs[k - 1]));
      rig.StartWith(Level(k), host::PinFeed::Float(c.levels[k - 1]));
    }
    rig.Start();
    const std::vector<float> out = rig.Render(kFrames);
    for (std::int32_t i = 0; i < kFrames; ++i) ASSERT_EQ(out[i], c.sum) << "at sample " << i;
    EXPECT_THAT(rig.OutputStatuses(), ElementsAre(StatusAt{0, STATUS_ONE_CHANGE}));
    EXPECT_TRUE(rig.Instance().Sleeping());
  }
}

TEST_P(Mix, EveryKindOfStreamingChannelAddsItsProduct) {
  OutputRig& rig = MakeRig();
  const std::vector<float> input1 = Steps(kFrames, 3), level2 = Steps(kFrames, 5);
  const std::vector<float> input3 = Steps(kFrames, 7), level3 = Steps(kFrames, 1);
  // 1: streaming input, level 0.5; 2: input 0.25, streaming level;
  // 3: both streaming; 4: static, 0.5 x 0.25.
  rig.StartWith(Input(1), Samples(input1));
  rig.StartWith(Level(1), host::PinFeed::Float(0.5f));
  rig.StartWith(Input(2), host::PinFeed::Float(0.25f));
  rig.StartWith(Level(2), Samples(level2));
  rig.StartWith(Input(3), Samples(input3));
  rig.StartWith(Level(3), Samples(level3));
  rig.StartWith(Input(4), host::PinFeed::Float(0.5f));
  rig.StartWith(Level(4), host::PinFeed::Float(0.25f));
  rig.Start();
  const std::vector<float> out = rig.Render(kFrames);
  for (std::int32_t i = 0; i < kFrames; ++i) {
    const float expected = input1[i] * 0.5f + 0.25f * level2[i] + input3[i] * level3[i] + 0.125f;
    ASSERT_EQ(out[i], expected) << "at sample " << i;
  }
  EXPECT_THAT(rig.OutputStatuses(), ElementsAre(StatusAt{0, STATUS_STREAMING}));
  EXPECT_TRUE(rig.SleepClocks().empty());
}

// Finite inputs and levels whose products, or the sum of whose products,
// overflow: the mix holds a finite value, the largest float of the overflow's
// sign where every overflow has one sign, whether the channels stream or not.
TEST_P(Mix, ProductsAndSumsThatOverflowStayFinite) {
  constexpr float kMax = std::numeric_limits<float>::max();
  struct Case {
    const char* name;
    std::array<float, 4> inputs, levels;
    bool one_sign;
    float expected;
  };
  const Case cases[] = {
      {"one product", {3e38f, 0.5f, 0.0f, 0.0f}, {10.0f, 1.0f, 1.0f, 1.0f}, true, kMax},
      {"a sum of finite products", {3e38f, 3e38f, -1.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, true, kMax},
      {"negative", {-kMax, 2.0f, 0.0f, 0.0f}, {kMax, -kMax, 1.0f, 1.0f}, true, -kMax},
      {"overflows of both signs", {kMax, kMax, 1.0f, 0.0f}, {kMax, -kMax, 1.0f, 1.0f}, false, 0.0f},
  };
  for (const Case& c : cases) {
    for (const bool streams : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (streams ? ", streaming" : ", static"));
      OutputRig& rig = MakeRig();
      for (int k = 1; k <= 4; ++k) {
        const float input = c.inputs[k - 1], level = c.levels[k - 1];
        rig.StartWith(Input(k), streams ? Samples({input}) : host::PinFeed::Float(input));
        rig.StartWith(Level(k), streams ? Samples({level}) : host::PinFeed::Float(level));
      }
      rig.Start();
      const std::vector<float> out = rig.Render(2 * 4096);
      for (std::size_t i = 0; i < out.size(); ++i) {
        ASSERT_TRUE(std::isfinite(out[i])) << out[i] << " at sample " << i;
        if (c.one_sign) {
          ASSERT_EQ(out[i], c.expected) << "at sample " << i;
        }
      }
    }
  }
}

// A streaming channel full of NaNs is left out by a static zero level; when
// the last streaming channel goes, the output settles and sleeps.
TEST_P(Mix, AStaticZeroLeavesAChannelOutAndTheMixSettles) {
  OutputRig& rig = MakeRig();
  rig.StartWith(Input(1), Samples({std::numeric_limits<float>::quiet_NaN()}));
  rig.StartWith(Level(1), host::PinFeed::Float(0.0f));
  rig.StartWith(Input(2), Samples(Steps(kFrames, 3)));
  rig.StartWith(Input(3), host::PinFeed::Float(0.25f));
  rig.Start();
  rig.Instance().SetFloat(700, Level(2), 0.0f);
  const std::vector<float> out = rig.Render(kFrames);
  const std::vector<float> input2 = Steps(kFrames, 3);
  for (std::int32_t i = 0; i < kFrames; ++i) {
    ASSERT_EQ(out[i], i < 700 ? input2[i] + 0.25f : 0.25f) << "at sample " << i;
  }
  EXPECT_THAT(rig.OutputStatuses(),
              ElementsAre(StatusAt{0, STATUS_STREAMING}, StatusAt{700, STATUS_ONE_CHANGE}));
  ASSERT_FALSE(rig.SleepClocks().empty());
  EXPECT_GE(rig.SleepClocks().front(), 700u);
  EXPECT_TRUE(rig.Instance().Sleeping());
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, Mix, ::testing::ValuesIn(kUtilityBlockSizes), BlockSizeName);

}  // namespace
}  // namespace kestrel::test
