/*
 * Fixes the memory layout of the sample table, so that a reader can index the bank's memory
 * directly as records. The asserts tie each field to its byte offset, and they hold only where
 * pointers take 4 bytes.
 */
#pragma once
// The sample bank's table as a player reads it through its link pin: 128
// records of twelve 32-bit words. Frame fields are addresses of 32-bit floats.
#include <cstddef>
#include <cstdint>

namespace kestrel {

inline constexpr int kSampleTableRecords = 128;

struct SampleRecord {
  const float* data;
  float rate_factor;
  std::int32_t right_offset;
  std::uint32_t length;
  std::int32_t revision;
  const float* start;
  const float* end;
  const float* loop_start;
  const float* loop_end;
  std::uint32_t mode_flags;
  std::uint32_t loop_fraction;
  std::uint32_t bank_private;
};

// Five pointers and seven other words, 4 bytes each, make 48.
static_assert(sizeof(SampleRecord) == 48);
static_assert(offsetof(SampleRecord, data) == 0);
static_assert(offsetof(SampleRecord, rate_factor) == 4);
static_assert(offsetof(SampleRecord, right_offset) == 8);
static_assert(offsetof(SampleRecord, length) == 12);
static_assert(offsetof(SampleRecord, revision) == 16);
static_assert(offsetof(SampleRecord, start) == 20);
static_assert(offsetof(SampleRecord, end) == 24);
static_assert(offsetof(SampleRecord, loop_start) == 28);
static_assert(offsetof(SampleRecord, loop_end) == 32);
static_assert(offsetof(SampleRecord, mode_flags) == 36);
static_assert(offsetof(SampleRecord, loop_fraction) == 40);
static_assert(offsetof(SampleRecord, bank_private) == 44);

struct SampleTable {
  SampleRecord records[kSampleTableRecords];
};

static_assert(sizeof(SampleTable) == 48 * kSampleTableRecords);

// mode_flags bytes.
inline constexpr std::uint32_t kPlayModeMask = 0x000000FFu;
inline constexpr std::uint32_t kZeroCrossMask = 0x0000FF00u;
// The masks select bits in place without shifting: 0x80000102 gives 0x02, 0x100 and 0x80000000
// under the three masks. Bits 16 to 23 belong to none of them.
inline constexpr std::uint32_t kLoopModeMask = 0xFF000000u;
inline constexpr std::uint32_t kLoopModeAlternate = 0x80000000u;

}  // namespace kestrel
