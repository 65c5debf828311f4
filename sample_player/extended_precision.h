#pragma once
// Extended-precision arithmetic for the per-sample rate renderers. The frame
// runs every call into a module with the x87 unit at 64-bit precision,
// rounding to nearest, every exception masked (host_frame/rounding_setup.h),
// whatever the host's thread was set to; floor is computed exactly with that
// rounding, without switching modes per sample.
#include <cstdint>
#include <cstring>
#include <limits>

namespace kestrel::sample_player {

// 1.5 * 2^63: adding it leaves a value whose unit in the last place is 1.
inline constexpr long double kIntegerShifter = 13835058055282163712.0L;

// The nearest integer of a value below 2^63 in magnitude (ties to even, from
// the x87 rounding), stored straight into out: a later 64-bit load of it is
// served from that one store.
inline void StoreNearestInt64(long double value, std::int64_t& out) {
  __asm__("fistpll %0" : "=m"(out) : "t"(value) : "st");
}

// An int64 in memory as an extended value, loaded from there (exact): read
// back where StoreNearestInt64 put it, the load is served from that store.
inline long double LoadInt64Extended(const std::int64_t& in) {
  long double value;
  __asm__("fildll %1" : "=t"(value) : "m"(in));
  return value;
}

// The low 32 bits of a value's significand: after kIntegerShifter is added,
// those of the integer nearest to the value.
inline std::uint32_t LowSignificandBits(long double shifted) {
  std::uint32_t low;
  std::memcpy(&low, &shifted, sizeof low);
  return low;
}

// The nearest int32 of a value (ties to even, from the x87 rounding) and
// that integer as an extended value. Outside the int32 range and for NaN the
// integer is INT32_MIN.
struct NearestExtended {
  std::int32_t integer;
  long double value;
};

inline NearestExtended NearestInt32Extended(long double value) {
  std::int32_t integer;
  __asm__("fistl %0" : "=m"(integer) : "t"(value));
  return {integer, static_cast<long double>(integer)};
}

// A fraction in [0, 1] times 2^31, rounded to the nearest integer (ties to
// even). 2^31 itself, beyond the int32 range, comes out as the integer
// indefinite 0x80000000: the same bits either way.
inline std::uint32_t RoundFractionToHalfUnits(long double fraction) {
  constexpr long double kTwoPow31 = 2147483648.0L;
  return static_cast<std::uint32_t>(NearestInt32Extended(fraction * kTwoPow31).integer);
}

// The floor of a value and what lies above it. Beyond the int32 range the
// floor saturates at the nearer limit (NaN at the lower one) and the fraction
// is 0, so an infinite or huge position still names a frame and a weight.
struct ExtendedFloor {
  std::int32_t integer;
  long double fraction;  // in [0, 1)
};

inline ExtendedFloor FloorExtended(long double value) {
  constexpr long double kInt32End = 2147483648.0L;
  if (!(value >= -kInt32End && value < kInt32End)) {
    return {value >= 0.0L ? std::numeric_limits<std::int32_t>::max()
                          : std::numeric_limits<std::int32_t>::min(),
            0.0L};
  }
  long double shifted = value + kIntegerShifter;
  long double whole = shifted - kIntegerShifter;
  if (whole > value) {
    shifted -= 1.0L;
    whole -= 1.0L;
  }
  return {static_cast<std::int32_t>(LowSignificandBits(shifted)), value - whole};
}

}  // namespace kestrel::sample_player
