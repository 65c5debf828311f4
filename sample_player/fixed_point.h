#pragma once
// Play positions in 32.32 fixed point: the high word is a signed frame index,
// the low word a fraction in units of 2^-32 frame. Arithmetic wraps modulo
// 2^64; the signed value of a position is its bit pattern read as int64.
#include <cstdint>

namespace kestrel::sample_player {

using Position = std::uint64_t;

// More frames than any sample in a 32-bit address space holds. A step or an
// overshoot this long already lies beyond every region, and positions that
// far out still fit the signed frame word, so they are cut to it.
inline constexpr std::int32_t kBeyondAnySampleFrames = 1 << 30;

inline Position MakePosition(std::int32_t frame, std::uint32_t fraction) {
  return (static_cast<Position>(static_cast<std::uint32_t>(frame)) << 32) | fraction;
}

inline std::int32_t FramePart(Position position) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(position >> 32));
}

inline std::uint32_t FractionPart(Position position) {
  return static_cast<std::uint32_t>(position);
}

inline std::int64_t Signed(Position position) { return static_cast<std::int64_t>(position); }

// a x b in full. Written as one mull: the compiler's 64-bit multiply of two
// zero-extended words turns into a 64 x 64 product once it has proven either
// word non-negative.
inline std::uint64_t WideProduct(std::uint32_t a, std::uint32_t b) {
  std::uint32_t low;
  std::uint32_t high;
  __asm__("mull %3" : "=a"(low), "=d"(high) : "%0"(a), "rm"(b) : "cc");
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

// How many of the positions x, x + step, x + 2 step, ... (at most max_count of
// them) lie below limit. The positions only grow, so they form a prefix.
inline std::uint32_t CountRisingBelow(Position x, std::uint64_t step, Position limit,
                                      std::uint32_t max_count) {
  if (Signed(x) >= Signed(limit)) return 0;
  if (step == 0) return max_count;
  const std::uint64_t gap = limit - x;
  const std::uint64_t count = (gap - 1) / step + 1;
  return count < max_count ? static_cast<std::uint32_t>(count) : max_count;
}

// How many of the positions x, x - step, x - 2 step, ... (at most max_count)
// lie at or above limit.
inline std::uint32_t CountFallingAtOrAbove(Position x, std::uint64_t step, Position limit,
                                           std::uint32_t max_count) {
  if (Signed(x) < Signed(limit)) return 0;
  if (step == 0) return max_count;
  const std::uint64_t gap = x - limit;
  const std::uint64_t count = gap / step + 1;
  return count < max_count ? static_cast<std::uint32_t>(count) : max_count;
}

}  // namespace kestrel::sample_player
