#pragma once
// Planning a stretch of constant step: how many samples render before the
// position crosses the region's bound, and which of them read frames inside
// the safe range, where no index check is needed.
#include <cstdint>

#include "sample_player/fixed_point_inline.h"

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

struct StretchSegments {
  std::uint32_t head_frames;    // checked reads
  std::uint32_t middle_frames;  // every frame read lies in [0, safe_end_frame)
  std::uint32_t tail_frames;    // checked reads
};

// Splits the positions start, start +- step, ... (sample_frames of them) by
// whether their integer part lies in [0, safe_end_frame). The positions move
// one way, so the safe ones form one run.
template <bool kForward>
StretchSegments SplitStretch(Position start, std::uint64_t step, std::uint32_t sample_frames,
                             std::int32_t safe_end_frame) {
  if (safe_end_frame <= 0) return {sample_frames, 0, 0};
  const Position safe_begin = MakePosition(0, 0);
  const Position safe_end = MakePosition(safe_end_frame, 0);
  std::uint32_t head;
  std::uint32_t middle;
  if (kForward) {
    head = CountRisingBelow(start, step, safe_begin, sample_frames);
    const Position middle_start = start + step * head;
    middle = head < sample_frames
                 ? CountRisingBelow(middle_start, step, safe_end, sample_frames - head)
                 : 0;
  } else {
    head = CountFallingAtOrAbove(start, step, safe_end, sample_frames);
    const Position middle_start = start - step * head;
    middle = head < sample_frames
                 ? CountFallingAtOrAbove(middle_start, step, safe_begin, sample_frames - head)
                 : 0;
  }
  return {head, middle, sample_frames - head - middle};
}

}  // namespace kestrel::sample_player
