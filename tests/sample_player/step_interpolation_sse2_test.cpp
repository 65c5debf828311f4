// The SSE2 interpolation runs must write exactly the bits of the scalar
// interpolation, sample for sample: the fixed-step run, which must also end on
// the same position, mono and stereo, forward and backward; and the run over
// given frames and double weights; over frames that hold NaN, infinities,
// denormals and signed zeros, at every run length around the four-sample
// groups.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "sample_player/indexed_interpolation_sse2.h"
#include "sample_player/step_interpolation_sse2.h"
#include "support/float_bits.h"

namespace kestrel::sample_player {
namespace {

using test::FloatFromBits;

constexpr std::int32_t kChannelFrames = 1024;

// Left and right runs, right_offset frames apart, with special values spread
// between ordinary ones so that every kind meets every other as a neighbour.
struct StereoFrames {
  std::vector<float> data;
  const float* Left() const { return data.data(); }
  const float* Right() const { return data.data() + kChannelFrames; }

  StereoFrames() : data(2 * kChannelFrames) {
    const float specials[] = {FloatFromBits(0x7FC12345u),  // a NaN
                              FloatFromBits(0x7F800000u),  // +inf
                              FloatFromBits(0xFF800000u),  // -inf
                              FloatFromBits(0x00000001u),  // smallest denormal
                              FloatFromBits(0x80000000u),  // -0.0
                              1e30f, -1e-30f, 0.0f};
    std::uint32_t state = 7;
    for (std::size_t i = 0; i < data.size(); ++i) {
      state = state * 1664525u + 1013904223u;
      data[i] = (state >> 29) == 0 ? specials[(state >> 8) % 8]
                                   : static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
    }
  }
};

std::uint32_t Bits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The renderer's arithmetic written out plainly, one sample at a time.
Position ScalarRun(const float* left, const float* right, bool stereo, bool forward,
                   Position position, std::uint64_t step, float* left_out, float* right_out,
                   std::uint32_t n) {
  for (std::uint32_t j = 0; j < n; ++j) {
    const std::int32_t frame = FramePart(position);
    const double weight = FractionWeight(FractionPart(position));
    left_out[j] = Interpolate(left[frame], left[frame + 1], weight);
    right_out[j] = stereo ? Interpolate(right[frame], right[frame + 1], weight) : left_out[j];
    position = forward ? position + step : position - step;
  }
  return position;
}

template <bool kStereo, bool kForward>
Position Sse2Run(const StereoFrames& frames, Position position, std::uint64_t step,
                 float* left_out, float* right_out, std::uint32_t n) {
  return InterpolateUncheckedRun<kStereo, kForward>(frames.Left(),
                                                    kStereo ? frames.Right() : frames.Left(),
                                                    position, step, left_out, right_out, n);
}

// Steps from the smallest to almost four frames, fractions that exercise
// every bit the weight keeps and the ones it drops.
constexpr std::uint64_t kSteps[] = {1u,
                                    0x000001FFu,
                                    0x7FFFFFFFu,
                                    0x100000000u,
                                    0x180000000u,
                                    0xB3333333u,
                                    0x3FFFFFFFFu};
constexpr std::uint32_t kStartFractions[] = {0u, 0x000001FFu, 0x00000200u, 0x80000000u,
                                             0xFFFFFFFFu};
constexpr std::uint32_t kRunLengths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 37, 128};

class StepInterpolationSse2 : public ::testing::TestWithParam<std::tuple<bool, bool>> {};

TEST_P(StepInterpolationSse2, WritesTheScalarBitsAndEndsOnTheSamePosition) {
  const auto [stereo, forward] = GetParam();
  const StereoFrames frames;
  for (const std::uint64_t step : kSteps) {
    for (const std::uint32_t fraction : kStartFractions) {
      for (const std::uint32_t n : kRunLengths) {
        // The run's frames stay inside the channel: forward from frame 3,
        // backward from 5 frames before its end.
        const std::int32_t first = forward ? 3 : kChannelFrames - 5;
        const Position start = MakePosition(first, fraction);
        std::vector<float> left(n + 1, -7.0f), right(n + 1, -7.0f);
        std::vector<float> expected_left(n + 1, -7.0f), expected_right(n + 1, -7.0f);
        Position end;
        if (stereo) {
          end = forward ? Sse2Run<true, true>(frames, start, step, left.data(), right.data(), n)
                        : Sse2Run<true, false>(frames, start, step, left.data(), right.data(), n);
        } else {
          end = forward ? Sse2Run<false, true>(frames, start, step, left.data(), right.data(), n)
                        : Sse2Run<false, false>(frames, start, step, left.data(), right.data(), n);
        }
        const Position expected_end =
            ScalarRun(frames.Left(), frames.Right(), stereo, forward, start, step,
                      expected_left.data(), expected_right.data(), n);
        const std::string where = "step " + std::to_string(step) + ", fraction " +
                                  std::to_string(fraction) + ", " + std::to_string(n) +
                                  " samples";
        ASSERT_EQ(end, expected_end) << where;
        // One element past the run too: the SSE2 groups must not write beyond it.
        for (std::uint32_t j = 0; j <= n; ++j) {
          ASSERT_EQ(Bits(left[j]), Bits(expected_left[j])) << where << ", Left sample " << j;
          ASSERT_EQ(Bits(right[j]), Bits(expected_right[j])) << where << ", Right sample " << j;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    ChannelsAndDirections, StepInterpolationSse2,
    ::testing::Combine(::testing::Bool(), ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<bool, bool>>& info) {
      return std::string(std::get<0>(info.param) ? "Stereo" : "Mono") +
             (std::get<1>(info.param) ? "Forward" : "Backward");
    });

// Frames anywhere in the channel, in no order, with weights of full double
// precision, their ends, and values beyond them that a position never gives.
TEST(IndexedInterpolationSse2, WritesTheScalarBitsForGivenFramesAndWeights) {
  const StereoFrames frames;
  constexpr std::uint32_t kLongest = 67;
  std::vector<std::int32_t> indices(kLongest);
  std::vector<double> weights(kLongest);
  const double special_weights[] = {0.0, 0.5, 0x1.fffffffffffffp-1, 0x1p-60, 1.0 / 3.0};
  std::uint32_t state = 11;
  for (std::uint32_t k = 0; k < kLongest; ++k) {
    state = state * 1664525u + 1013904223u;
    indices[k] = static_cast<std::int32_t>(state % (kChannelFrames - 1));
    weights[k] = k % 4 == 3 ? special_weights[(state >> 4) % 5]
                            : static_cast<double>(state >> 1) / 2147483648.0;
  }
  for (const bool stereo : {false, true}) {
    for (const std::uint32_t n : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 64u, kLongest}) {
      std::vector<float> left(n + 1, -7.0f), right(n + 1, -7.0f);
      if (stereo) {
        InterpolateIndexedRun<true>(frames.Left(), frames.Right(), indices.data(),
                                    weights.data(), left.data(), right.data(), n);
      } else {
        InterpolateIndexedRun<false>(frames.Left(), frames.Left(), indices.data(),
                                     weights.data(), left.data(), right.data(), n);
      }
      const std::string where =
          std::string(stereo ? "stereo, " : "mono, ") + std::to_string(n) + " samples";
      for (std::uint32_t k = 0; k < n; ++k) {
        const std::int32_t i = indices[k];
        const float expected_left = Interpolate(frames.Left()[i], frames.Left()[i + 1], weights[k]);
        const float expected_right =
            stereo ? Interpolate(frames.Right()[i], frames.Right()[i + 1], weights[k])
                   : expected_left;
        ASSERT_EQ(Bits(left[k]), Bits(expected_left)) << where << ", Left sample " << k;
        ASSERT_EQ(Bits(right[k]), Bits(expected_right)) << where << ", Right sample " << k;
      }
      // Nothing written past the run.
      ASSERT_EQ(left[n], -7.0f) << where;
      ASSERT_EQ(right[n], -7.0f) << where;
    }
  }
}

}  // namespace
}  // namespace kestrel::sample_player
