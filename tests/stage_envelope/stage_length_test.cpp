// Stage lengths are rounded from a float product without the double floor;
// they must give exactly what RoundToInt32 gives for the same float.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "host_frame/number_conversion.h"
#include "stage_envelope/stage_length.h"

namespace kestrel::test {
namespace {

using envelope::RoundFloatToInt32;

// The bits are copied with memcpy because reading them through a cast pointer would break the
// aliasing rules.
float FromBits(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The rows sit where rounding is easiest to get wrong. 0.49999997f is the float just below one
// half: adding 0.5f and flooring would give 1, not 0. 8388607.5f is 2^23 - 0.5, and its tie goes
// to the even 8388608. 2147483520.0f is the largest float below 2^31, so the next row is the first
// that saturates.
TEST(StageLength, FloatRoundingGivesTiesToEvenAndSaturatesLikeTheFrameHelper) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const struct {
    float x;
    std::int32_t expected;
  } rows[] = {
      {0.0f, 0}, {-0.0f, 0}, {0.49999997f, 0}, {0.5f, 0}, {0.50000006f, 1}, {1.5f, 2},
      {2.5f, 2}, {3.5f, 4}, {-0.5f, 0}, {-1.5f, -2}, {-2.5f, -2}, {-2.7f, -3},
      {44.1f, 44}, {8388607.5f, 8388608}, {8388606.5f, 8388606}, {8388609.0f, 8388609},
      {2147483520.0f, 2147483520}, {2147483648.0f, std::numeric_limits<std::int32_t>::max()},
      {-2147483648.0f, std::numeric_limits<std::int32_t>::min()},
      {-2147483904.0f, std::numeric_limits<std::int32_t>::min()},
      {kInf, std::numeric_limits<std::int32_t>::max()},
      {-kInf, std::numeric_limits<std::int32_t>::min()},
      {std::nanf(""), 0}, {FromBits(0x00000001u), 0}, {FromBits(0x80000001u), 0},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(RoundFloatToInt32(row.x), row.expected) << "x = " << row.x;
    EXPECT_EQ(RoundFloatToInt32(row.x), RoundToInt32(row.x)) << "x = " << row.x;
  }
}

TEST(StageLength, FloatRoundingMatchesTheFrameHelperAcrossTheFloatRange) {
  // A stride prime to 2^32 visits patterns of every exponent and both signs.
  constexpr std::uint32_t kStride = 4099;
  std::uint32_t mismatches = 0;
  // The counter is 64 bits wide because a 32-bit one could not pass the bound and would wrap for
  // ever. About a million patterns (2^32 / 4099) are tried.
  for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFull; bits += kStride) {
    const float x = FromBits(static_cast<std::uint32_t>(bits));
    if (RoundFloatToInt32(x) != RoundToInt32(x)) {
      // Only the first five mismatches are printed; the count checked below covers them all.
      if (++mismatches <= 5) ADD_FAILURE() << "bits " << std::hex << bits;
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

}  // namespace
}  // namespace kestrel::test
