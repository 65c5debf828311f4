#pragma once
// Where the player keeps every read inside the selected sample.
//
// The rule: whatever the pins, the events and the block sizes, a renderer
// reads only frames 0 to L - 1 of the selected sample (the right channel:
// the same frames from m_right_offset on). An interpolating renderer reads
// the frame p of its position and p + 1; the unity copy reads p alone.
//
// Bounds and crossings, for a loop from lo up to hi in a sample of L frames
// (d: how far the last step went past the bound):
//
//       0             lo                            hi                L-1  L
//       |-------------[=============================)-----------------|  :
//
//   wrap, rising:      lo + d  <-------------------  crosses hi by d
//   wrap, falling:     crosses below lo by d  ---->  hi - d
//   bounce, rising:                      turns to fall at hi - d
//   bounce, falling:   turns to rise at lo + d
//
// Reads that would leave the sample: frame p + 1 = L while the position is on
// the last frame (a bound or a bounce at L), frame p = -1 when backward play
// starts from an end point of 0, and any frame of a position that lies
// outside the data. A frame from L on reads as frame L - 1, one below 0 as
// frame 0.
//
// Renderers do not test every read for this. The unity copy and the fixed
// step first ask whether the whole call reads inside the sample and ends
// before the bound (StaysInsideRising, StaysInsideStepping): then it is one
// direct run. Otherwise they split a stretch into a head and a tail whose
// reads go through SampleFrames::Clamp and a middle run whose frames are
// proven to lie inside the sample and read directly; the per-sample rate renderer reads directly
// while the frame lies in its unchecked window and clamps elsewhere.
#include <algorithm>
#include <cstdint>

#include "sample_player/fixed_point.h"
#include "sample_player/module.h"

namespace kestrel::sample_player {

struct SampleFrames {
  const float* left;
  const float* right;  // equals left for a mono sample
  std::int32_t length_frames;

  // Any frame index to one inside the data: below 0 reads frame 0, from L on
  // frame L - 1.
  std::int32_t Clamp(std::int64_t index) const {
    if (index < 0) return 0;
    if (index >= length_frames) return length_frames - 1;
    return static_cast<std::int32_t>(index);
  }
};

template <bool kStereo>
inline SampleFrames Module::Frames() const {
  const float* left = m_frame_data + m_data_begin;
  return SampleFrames{left, kStereo ? left + m_right_offset : left, m_data_end - m_data_begin};
}

struct StretchSegments {
  std::uint32_t head_frames;    // clamped reads
  std::uint32_t middle_frames;  // direct reads: every frame read lies inside the sample
  std::uint32_t tail_frames;    // clamped reads
};

// Splits the 32.32 positions start, start +- step, ... (sample_frames of them)
// by whether their frame lies in [0, safe_end_frame); an interpolating
// renderer passes L - 1, so that frame + 1 exists too. The positions move one
// way, so the safe ones form one run.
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

// The same split for the unity copy, in whole frames: the frames first,
// first +- 1, ... (sample_frames of them) by whether they lie in
// [0, length_frames).
template <bool kForward>
inline StretchSegments SplitUnityStretch(std::int32_t first, std::uint32_t sample_frames,
                                         std::int32_t length_frames) {
  if (length_frames <= 0) return {sample_frames, 0, 0};
  const std::int64_t count = sample_frames;
  std::int64_t head;
  std::int64_t middle;
  if (kForward) {
    head = first < 0 ? std::min<std::int64_t>(-static_cast<std::int64_t>(first), count) : 0;
    const std::int64_t middle_first = first + head;
    middle = std::max<std::int64_t>(0, std::min(length_frames - middle_first, count - head));
  } else {
    head = first >= length_frames
               ? std::min<std::int64_t>(static_cast<std::int64_t>(first) - length_frames + 1, count)
               : 0;
    const std::int64_t middle_first = first - head;
    middle = std::max<std::int64_t>(0, std::min(middle_first + 1, count - head));
  }
  return {static_cast<std::uint32_t>(head), static_cast<std::uint32_t>(middle),
          static_cast<std::uint32_t>(count - head - middle)};
}

// The per-sample rate renderer's split, made before it knows its steps: the
// window of frames where a sample reads frames f and f + 1 inside the sample
// and cannot cross a bound whatever the step's sign, from first_frame on,
// width_frames frames ([low bound, high bound) within [0, L - 1)). Any other
// frame goes through the clamped reads and the crossing test.
struct UncheckedWindow {
  std::int32_t first_frame;
  std::uint32_t width_frames;

  // Also false for a frame beyond the int32 range: it then lies at least
  // 2^31 - L frames from first_frame in the low 32 bits.
  bool Holds(std::int64_t frame) const {
    return static_cast<std::uint32_t>(frame) - static_cast<std::uint32_t>(first_frame) <
           width_frames;
  }
};

inline UncheckedWindow MakeUncheckedWindow(std::int32_t low_bound, std::int32_t high_bound,
                                           std::int32_t length_frames) {
  const std::int32_t first = low_bound > 0 ? low_bound : 0;
  const std::int32_t end = high_bound < length_frames - 1 ? high_bound : length_frames - 1;
  return {first, end > first ? static_cast<std::uint32_t>(end - first) : 0u};
}

// Whether count (> 0) samples forward from frame first all read frames of the
// data and end before limit_frame, so the stretch is one plain copy without a
// crossing: first + count < limit_frame and first + count <= length_frames,
// tested as differences that cannot overflow once each bound lies above first.
inline bool StaysInsideRising(std::int32_t first, std::int32_t limit_frame, std::int32_t count,
                              std::int32_t length_frames) {
  return first >= 0 && limit_frame > first && length_frames > first &&
         count < limit_frame - first && count <= length_frames - first;
}

// Whether the sample_frames (> 0) 32.32 positions from start, moving by step,
// all read inside the data (frames f and f + 1, so f in [0, length_frames - 1))
// and none crosses limit, the step after the last included (rising: every
// position below limit; falling: at or above it): then the whole call is one
// direct run. end is the position after the last sample's step.
//
// Steps below 2^12 frames and counts below 2^19 keep the travel below 2^63,
// and its frame word fits 32 bits, so it is formed from one 32 x 32 product
// and one 32-bit multiply; anything else takes the planned path. The
// positions move one way, so the first and the last read bound all the
// others. With the start's frame at or above 0 and L at most
// kBeyondAnySampleFrames, no sum below wraps as long as the first and the
// last read lie inside, and the tests that decide it come before the ones
// that rely on it.
template <bool kForward>
inline bool StaysInsideStepping(Position start, std::uint64_t step, Position limit,
                                std::uint32_t sample_frames, std::int32_t length_frames,
                                Position& end) {
  const std::uint32_t step_frames = static_cast<std::uint32_t>(step >> 32);
  if (static_cast<std::uint32_t>(length_frames) - 2u > kBeyondAnySampleFrames - 2u ||
      (step_frames >> 12) != 0 || (sample_frames >> 19) != 0 || FramePart(start) < 0) {
    return false;
  }
  const Position safe_end = MakePosition(length_frames - 1, 0);
  const std::uint64_t fraction_travel = WideProduct(FractionPart(step), sample_frames);
  const std::uint64_t travel =
      (static_cast<std::uint64_t>(step_frames * sample_frames +
                                  static_cast<std::uint32_t>(fraction_travel >> 32))
       << 32) |
      static_cast<std::uint32_t>(fraction_travel);
  if (kForward) {
    const Position after = start + travel;
    if (after - step >= safe_end || Signed(after) >= Signed(limit)) return false;
    end = after;
  } else {
    if (start >= safe_end) return false;
    const Position after = start - travel;
    if (Signed(after + step) < 0 || Signed(after) < Signed(limit)) return false;
    end = after;
  }
  return true;
}

}  // namespace kestrel::sample_player
