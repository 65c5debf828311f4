#include "host/sample_record_bounds.h"

#include <cstddef>

namespace kestrel {

namespace {

// The frame index of `point` in the run from `data`, as a signed count of
// frames (a point below the data gives a negative index).
std::int64_t FrameOffset(const float* point, const float* data) {
  const auto at = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(point));
  const auto begin = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(data));
  const std::int64_t bytes = at - begin;
  // A point between two frames rounds down, so it counts as outside only when it is.
  return bytes >= 0 ? bytes / 4 : -((-bytes + 3) / 4);
}

}  // namespace

std::string RecordOutsideHeldFrames(const SampleRecord& record, const float* left, const float* right,
                                    std::uint32_t held_frames) {
  if (record.revision == -1 || record.data == nullptr || record.length == 0) return "";
  if (record.data != left) return "data does not point at the slot's frames";
  if (record.length > held_frames) {
    return "length " + std::to_string(record.length) + " is beyond the " + std::to_string(held_frames) +
           " frames held";
  }
  const std::int64_t right_run = right ? FrameOffset(right, left) : 0;
  if (record.right_offset != 0 && record.right_offset != right_run) {
    return "right_offset " + std::to_string(record.right_offset) + " points outside the frames held" +
           (right ? " (the right channel is " + std::to_string(right_run) + " frames from the left)"
                  : " (the sample is mono: right_offset must be 0)");
  }
  const struct {
    const char* name;
    const float* point;
  } points[] = {{"start", record.start},
                {"end", record.end},
                {"loop_start", record.loop_start},
                {"loop_end", record.loop_end}};
  for (const auto& point : points) {
    const std::int64_t frame = FrameOffset(point.point, left);
    if (frame < 0 || frame > static_cast<std::int64_t>(held_frames)) {
      return std::string(point.name) + " at frame " + std::to_string(frame) + " lies outside the " +
             std::to_string(held_frames) + " frames held";
    }
  }
  return "";
}

}  // namespace kestrel
