// Flush-to-zero and denormals-are-zero are the host's choice: the player
// leaves them as the host's thread has them. They change only values below
// the smallest normal float (about 1.2e-38): interpolated output from
// denormal frames becomes zero, while a copy at unity rate, which does no
// arithmetic, passes the frames on bit for bit, and normal values are the
// same in every state.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "sample_player/player_fixture.h"

namespace kestrel::test {
namespace {

using namespace player_pin;

constexpr std::int32_t kDenormalFrames = 32;
constexpr std::int32_t kLength = 64;

// Frames 0 to 31 denormal, 32 to 63 normal.
std::vector<float> HalfDenormalFrames() {
  std::vector<float> frames(static_cast<std::size_t>(kLength));
  for (std::int32_t i = 0; i < kLength; ++i) {
    frames[static_cast<std::size_t>(i)] =
        i < kDenormalFrames ? std::numeric_limits<float>::denorm_min() * static_cast<float>(1000 * (i + 1))
                            : 0.25f + static_cast<float>(i) / 64.0f;
  }
  return frames;
}

struct ThreadCase {
  const char* name;
  bool flush_to_zero;
  bool denormals_are_zero;
};

const ThreadCase kThreadCases[] = {
    {"ftz", true, false}, {"daz", false, true}, {"ftz_daz", true, true}};

using FlushToZero = PlayerTestOf<std::tuple<int, float>>;

TEST_P(FlushToZero, ChangesOnlyInterpolatedOutputBelowTheSmallestNormalFloat) {
  const auto [case_index, ratio] = GetParam();
  const ThreadCase& thread = kThreadCases[case_index];
  const bool interpolates = ratio != 1.0f;
  const auto play = [&](bool flush_to_zero, bool denormals_are_zero) {
    Reset();
    Bank().SetMono(0, HalfDenormalFrames(), Points(kPlayModeEnd, 0, kLength, 0, kLength));
    StartFloat(kRate, Ratio(ratio));
    PlayerOptions options;
    options.block_size_frames = 16;
    options.thread_float_state = host::MakeThreadFloatState(
        X87Precision::k64Bits, Rounding::kNearest, Rounding::kNearest, flush_to_zero,
        denormals_are_zero);
    Start(options);
    QueueGate(0, true);
    const std::vector<float> left = Render(40).left;
    EXPECT_EQ(Player().FloatState().MismatchCount(), 0u) << Player().FloatState().Report();
    return left;
  };
  const std::vector<float> plain = play(false, false);
  const std::vector<float> flushed = play(thread.flush_to_zero, thread.denormals_are_zero);
  for (std::size_t k = 0; k < plain.size(); ++k) {
    const double position = static_cast<double>(k) * ratio;
    if (position + 1.0 < kDenormalFrames) {
      ASSERT_NE(plain[k], 0.0f) << "sample " << k;
      ASSERT_LT(std::fabs(plain[k]), std::numeric_limits<float>::min()) << "sample " << k;
      if (interpolates) {
        EXPECT_EQ(flushed[k], 0.0f) << "sample " << k;
      } else {
        EXPECT_EQ(FloatBits(flushed[k]), FloatBits(plain[k])) << "sample " << k;
      }
    } else if (position >= kDenormalFrames && position + 1.0 < kLength) {
      EXPECT_EQ(FloatBits(flushed[k]), FloatBits(plain[k])) << "sample " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(States, FlushToZero,
                         ::testing::Combine(::testing::Range(0, 3), ::testing::Values(1.0f, 1.5f)),
                         [](const auto& info) {
                           return std::string(kThreadCases[std::get<0>(info.param)].name) +
                                  (std::get<1>(info.param) == 1.0f ? "_unity_copy" : "_fixed_step");
                         });

}  // namespace
}  // namespace kestrel::test
