#pragma once
// The validator's random numbers: one generator of our own (splitmix64), so
// that a seed gives the same scenario on every platform and compiler.
#include <cstddef>
#include <cstdint>

namespace kestrel::validate {

class RandomSource {
 public:
  explicit RandomSource(std::uint64_t seed) : m_state(seed) {}

  std::uint64_t Next64() {
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint32_t Next32() { return static_cast<std::uint32_t>(Next64() >> 32); }
  // 0 to count - 1; count must be at least 1.
  std::uint32_t Below(std::uint32_t count) {
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(Next32()) * count) >> 32);
  }
  // from to to, both included.
  std::int32_t Between(std::int32_t from, std::int32_t to) {
    return from + static_cast<std::int32_t>(Below(static_cast<std::uint32_t>(to - from) + 1u));
  }
  // [0, 1) in steps of 2^-24.
  float Unit() { return static_cast<float>(Next32() >> 8) * (1.0f / 16777216.0f); }
  float Uniform(float from, float to) { return from + (to - from) * Unit(); }
  // True with the given chance (0 to 1).
  bool Chance(float probability) { return Unit() < probability; }
  // A generator of its own for a part of a scenario, so parts do not shift each other.
  RandomSource Fork(std::uint64_t salt) { return RandomSource(Next64() ^ (salt * 0xD6E8FEB86659FD93ull)); }

 private:
  std::uint64_t m_state;
};

}  // namespace kestrel::validate
