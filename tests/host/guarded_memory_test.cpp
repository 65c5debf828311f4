// Float runs against unreadable pages: the run touches the page on the chosen
// side, the first read past it faults, and a fault address is described by
// the run it missed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "host/guarded_memory.h"

namespace kestrel::host {
namespace {

using ::testing::HasSubstr;

std::uintptr_t Address(const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }

TEST(GuardedFloats, RunTouchesThePageOnItsGuardedSideAndStartsZeroed) {
  const std::size_t page = guarded_detail::PageSize();
  // Floats take 4 bytes, so page / 4 of them fill one page exactly and one more spills into a
  // second. With 4096-byte pages the counts are 1, 3, 1024, 1025 and 3079.
  for (const std::size_t count : {std::size_t{1}, std::size_t{3}, page / 4, page / 4 + 1, 3 * page / 4 + 7}) {
    const GuardedFloats end_run(count, GuardedEdge::kEnd);
    const GuardedFloats start_run(count, GuardedEdge::kStart);
    // An end-guarded run must stop exactly on a page boundary, otherwise small overruns would land
    // in readable padding.
    EXPECT_EQ(Address(end_run.data() + count) % page, 0u) << count;
    EXPECT_EQ(Address(start_run.data()) % page, 0u) << count;
    for (std::size_t i = 0; i < count; ++i) {
      ASSERT_EQ(end_run.data()[i], 0.0f);
      ASSERT_EQ(start_run.data()[i], 0.0f);
    }
  }
}

TEST(GuardedFloats, FaultAddressesAreDescribedByTheRunTheyMissed) {
  const GuardedFloats run(10, GuardedEdge::kEnd);
  char text[200];
  // data() + 10 is the first address after the run, hence 0 bytes past; one float further is 4
  // bytes.
  ASSERT_TRUE(DescribeGuardedAddress(Address(run.data() + 10), text, sizeof text));
  EXPECT_THAT(text, HasSubstr("0 bytes past the end of a run of 10 frames"));
  ASSERT_TRUE(DescribeGuardedAddress(Address(run.data() + 11), text, sizeof text));
  EXPECT_THAT(text, HasSubstr("4 bytes past the end"));
  const GuardedFloats start_run(10, GuardedEdge::kStart);
  ASSERT_TRUE(DescribeGuardedAddress(Address(start_run.data()) - 4, text, sizeof text));
  EXPECT_THAT(text, HasSubstr("4 bytes before the start of a run of 10 frames"));
  // An address inside a run missed nothing, and one on the stack is near no run, so neither is
  // described.
  EXPECT_FALSE(DescribeGuardedAddress(Address(run.data() + 5), text, sizeof text));
  EXPECT_FALSE(DescribeGuardedAddress(Address(&text[0]), text, sizeof text));
}

// The volatile read must really happen; without it the compiler could drop a load whose result is
// unused, and the death tests would see no fault.
float ReadAt(const float* frames, std::ptrdiff_t index) {
  return *static_cast<const volatile float*>(frames + index);
}

TEST(GuardedFloatsDeathTest, ReadingOneFramePastEitherEdgeFaults) {
  const GuardedFloats end_run(5, GuardedEdge::kEnd);
  const GuardedFloats start_run(5, GuardedEdge::kStart);
  EXPECT_EQ(ReadAt(end_run.data(), 4), 0.0f);
  EXPECT_EQ(ReadAt(start_run.data(), 0), 0.0f);
  // The faulting read runs in a child process, and the empty pattern accepts whatever it prints.
  EXPECT_DEATH(ReadAt(end_run.data(), 5), "");
  EXPECT_DEATH(ReadAt(start_run.data(), -1), "");
}

}  // namespace
}  // namespace kestrel::host
