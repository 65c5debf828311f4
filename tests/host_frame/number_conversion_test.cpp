// The conversions every float-to-integer step uses: defined for every input,
// NaN 0, saturating, with the rounding rule of their name whatever the mode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "host_frame/number_conversion.h"
#include "support/float_bits.h"

namespace kestrel::test {
namespace {

// The float version must agree with the double one on the expected values, so each row is checked
// against the table and then against the other helper. The second check alone would miss a mistake
// common to both.
TEST(NumberConversion, FloatRoundingGivesTiesToEvenAndSaturatesLikeTheDoubleHelper) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // Several rows sit where a shortcut breaks. Adding 0.5f to 0.49999997f already rounds to 1.0f,
  // so add-and-truncate gives 1 where 0 is right. 8388607.5 is a tie and goes to the even 8388608,
  // while 8388606.5 stays at 8388606. 2147483520 is the largest float below 2^31 and must not
  // saturate.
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
      {std::nanf(""), 0}, {FloatFromBits(0x00000001u), 0}, {FloatFromBits(0x80000001u), 0},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(RoundFloatToInt32(row.x), row.expected) << "x = " << row.x;
    EXPECT_EQ(RoundFloatToInt32(row.x), RoundToInt32(row.x)) << "x = " << row.x;
  }
}

TEST(NumberConversion, FloatRoundingMatchesTheDoubleHelperAcrossTheFloatRange) {
  // A stride prime to 2^32 visits patterns of every exponent and both signs.
  constexpr std::uint32_t kStride = 4099;
  std::uint32_t mismatches = 0;
  // The counter has 64 bits so that it can pass 0xFFFFFFFF and end the loop; a 32-bit one would
  // wrap round. The stride leaves about a million patterns, NaNs and infinities among them.
  for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFull; bits += kStride) {
    const float x = FloatFromBits(static_cast<std::uint32_t>(bits));
    if (RoundFloatToInt32(x) != RoundToInt32(x)) {
      // The first five mismatches are printed and the rest are just counted, which keeps a broad
      // failure readable.
      if (++mismatches <= 5) ADD_FAILURE() << "bits " << std::hex << bits;
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST(NumberConversion, EveryRuleIsDefinedForEveryInput) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  // The three rules part on negative values: -2.7 rounds to -3, floors to -3 and truncates to -2.
  // The smallest negative double still floors to -1. 2147483646.5 is a tie that goes down to the
  // even number and so stays below the limit.
  const struct {
    double x;
    std::int32_t round, floor, truncate;
  } rows[] = {
      {0.5, 0, 0, 0},          {1.5, 2, 1, 1},       {2.5, 2, 2, 2},     {-0.5, 0, -1, 0},
      {-1.5, -2, -2, -1},      {-2.5, -2, -3, -2},   {2.7, 3, 2, 2},     {-2.7, -3, -3, -2},
      {2147483646.5, 2147483646, 2147483646, 2147483646},
      {2147483647.4, kMax, kMax, kMax}, {2147483648.0, kMax, kMax, kMax},
      {-2147483648.6, kMin, kMin, kMin}, {1e300, kMax, kMax, kMax},  {-1e300, kMin, kMin, kMin},
      {kInf, kMax, kMax, kMax}, {-kInf, kMin, kMin, kMin}, {std::nan(""), 0, 0, 0},
      {4.9e-324, 0, 0, 0},     {-4.9e-324, 0, -1, 0},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(RoundToInt32(row.x), row.round) << row.x;
    EXPECT_EQ(FloorToInt32(row.x), row.floor) << row.x;
    EXPECT_EQ(TruncateToInt32(row.x), row.truncate) << row.x;
  }
  // For unsigned targets a negative input saturates at 0. 4294967295.4 rounds down to the largest
  // value, and 5e9 is clamped to it. 9.3e18 lies just above 2^63, about 9.22e18. The last line is
  // a tie above the 32-bit range that goes to the even 4294967296.
  EXPECT_EQ(RoundTo<std::uint32_t>(-3.0), 0u);
  EXPECT_EQ(RoundTo<std::uint32_t>(4294967295.4), 4294967295u);
  EXPECT_EQ(RoundTo<std::uint32_t>(5e9), 4294967295u);
  EXPECT_EQ(RoundTo<std::int64_t>(9.3e18), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(RoundTo<std::uint64_t>(4294967296.5), 4294967296ull);
}

}  // namespace
}  // namespace kestrel::test
