#pragma once
// Planning a stretch of constant step: how many samples render before the
// position crosses the region's bound (reads_inside_sample.h splits them by
// the frames they read).
#include <cstdint>

#include "sample_player/fixed_point.h"

namespace kestrel::sample_player {

struct CrossingPlan {
  std::uint32_t rendered_frames;  // at least 1
  bool crossed;                   // the step after the last rendered sample crossed
};

// Forward the position has crossed once it is at or above limit; backward once
// it is below limit. The first sample renders wherever the position lies.
template <bool kForward>
CrossingPlan PlanStretch(Position start, std::uint64_t step, Position limit,
                         std::uint32_t sample_frames) {
  std::uint32_t inside = kForward ? CountRisingBelow(start, step, limit, sample_frames + 1)
                                  : CountFallingAtOrAbove(start, step, limit, sample_frames + 1);
  if (inside == 0) inside = 1;
  if (inside <= sample_frames) return {inside, true};
  return {sample_frames, false};
}

}  // namespace kestrel::sample_player
