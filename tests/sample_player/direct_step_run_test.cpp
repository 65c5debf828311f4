// The test that sends a fixed-step call down the direct run without clamped
// reads: over small samples it must agree with walking the positions one by
// one (every read frame f and f + 1 inside, no crossing up to the position
// after the last sample) and give that position, and it must refuse starts,
// steps, counts and lengths beyond the ranges in which its sums hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "sample_player/reads_inside_sample.h"

namespace kestrel::sample_player {
namespace {

// The positions walked one at a time in signed 64-bit arithmetic; the cases
// are small enough that nothing wraps.
bool WalkStaysInside(bool forward, Position start, std::uint64_t step, Position limit,
                     std::uint32_t sample_frames, std::int32_t length_frames, Position& end) {
  const std::int64_t signed_step = forward ? static_cast<std::int64_t>(step)
                                           : -static_cast<std::int64_t>(step);
  // Starts before the sample have negative frames, so the walk runs on the signed value and the
  // frame test below can see them.
  std::int64_t position = Signed(start);
  for (std::uint32_t j = 0; j < sample_frames; ++j) {
    // The shift rounds down, so a position just under 0 gives frame -1 and is refused instead of
    // rounding up to frame 0.
    const std::int64_t frame = position >> 32;
    // Frame f + 1 must exist too: length 1 refuses every position, and length 2 accepts frame 0
    // alone.
    if (frame < 0 || frame + 1 >= length_frames) return false;
    // The step after the last sample is taken as well, so the loop leaves the position that the
    // next call would start from.
    position += signed_step;
  }
  // Landing exactly on the limit is a crossing forward but not backward. Testing the final
  // position is enough because the step never changes sign: once past the limit, the walk stays
  // past it.
  if (forward ? position >= Signed(limit) : position < Signed(limit)) return false;
  end = static_cast<Position>(position);
  return true;
}

// The largest fraction plus a step of 1 carries into the next frame.
constexpr std::uint32_t kFractions[] = {0u, 1u, 0x80000000u, 0xFFFFFFFFu};
// Standing still, the smallest step, just under half a frame, one frame exactly and just over, one
// and a half, and just under three frames.
constexpr std::uint64_t kSteps[] = {0u,          1u,          0x7FFFFFFFu, 0x100000000u,
                                    0x100000001u, 0x180000000u, 0x2FFFFFFFFu};
constexpr std::uint32_t kCounts[] = {1, 2, 3, 5};

TEST(DirectStepRun, AgreesWithWalkingThePositionsAtEveryEdgeOfSmallSamples) {
  for (const std::int32_t length : {1, 2, 3, 9}) {
    for (const bool forward : {true, false}) {
      // Starts run from two frames before the sample to one past its end, so both refusals of the
      // frame test occur.
      for (std::int32_t start_frame = -2; start_frame <= length + 1; ++start_frame) {
        for (std::int32_t limit_frame = -1; limit_frame <= length + 1; ++limit_frame) {
          for (const std::uint32_t start_fraction : kFractions) {
            for (const std::uint32_t limit_fraction : {0u, 0x80000000u}) {
              for (const std::uint64_t step : kSteps) {
                for (const std::uint32_t count : kCounts) {
                  const Position start = MakePosition(start_frame, start_fraction);
                  const Position limit = MakePosition(limit_frame, limit_fraction);
                  Position expected_end = 0;
                  Position end = 0;
                  const bool expected = WalkStaysInside(forward, start, step, limit, count,
                                                        length, expected_end);
                  const bool direct =
                      forward ? StaysInsideStepping<true>(start, step, limit, count, length, end)
                              : StaysInsideStepping<false>(start, step, limit, count, length, end);
                  const std::string where =
                      std::string(forward ? "forward" : "backward") + ", length " +
                      std::to_string(length) + ", start " + std::to_string(start) +
                      ", limit " + std::to_string(limit) + ", step " + std::to_string(step) +
                      ", " + std::to_string(count) + " samples";
                  ASSERT_EQ(direct, expected) << where;
                  // Both results are equal here, so expected_end was set; a refused walk leaves it
                  // at 0.
                  if (direct) {
                    ASSERT_EQ(end, expected_end) << where;
                  }
                }
              }
            }
          }
        }
      }
    }
  }
}

TEST(DirectStepRun, RefusesRunsBeyondTheRangesItsSumsHold) {
  constexpr std::int32_t kLength = 1 << 20;
  struct Case {
    const char* what;
    bool forward;
    Position start;
    std::uint64_t step;
    Position limit;
    std::uint32_t count;
    std::int32_t length;
  };
  // The first two sums leave the signed 64-bit range. Backward, 2^19 - 1 steps of 2^11 frames from
  // frame -2^31 would wrap to frame 2^30 + 2^11, above limit 0. The next two would pass a plain
  // walk: one step of 2^12 frames ends at frame 4096 of 2^20, and 2^19 steps of 1 stay in frame 0,
  // so the size of the step or count alone must refuse them.
  const Case cases[] = {
      {"a start far below 0 that the travel would carry back inside", false,
       MakePosition(INT32_MIN, 5), std::uint64_t{1} << 43, MakePosition(0, 0), (1u << 19) - 1,
       kLength},
      {"a step past the top of the signed range, in more frames than a sample can hold",
       true, MakePosition(INT32_MAX - 2, 0), (std::uint64_t{1} << 44) - 1,
       MakePosition(INT32_MAX - 1, 0), 1, INT32_MAX},
      {"a step of 2^12 frames", true, MakePosition(0, 0), std::uint64_t{1} << 44,
       MakePosition(kLength, 0), 1, kLength},
      {"2^19 samples", true, MakePosition(0, 0), 1, MakePosition(kLength, 0), 1u << 19,
       kLength},
      {"a negative length", true, MakePosition(0, 0), 1, MakePosition(1, 0), 1, -5},
  };
  for (const Case& c : cases) {
    Position end = 0;
    const bool direct =
        c.forward ? StaysInsideStepping<true>(c.start, c.step, c.limit, c.count, c.length, end)
                  : StaysInsideStepping<false>(c.start, c.step, c.limit, c.count, c.length, end);
    EXPECT_FALSE(direct) << c.what;
  }
}

}  // namespace
}  // namespace kestrel::sample_player
