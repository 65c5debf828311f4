#pragma once
// Whether a record stays inside the frames a bank really holds for its slot,
// whatever its fields were set to: the check a bank makes before it
// publishes a record that was edited field by field.
#include <cstdint>
#include <string>

#include "host_frame/sample_link_record.h"

namespace kestrel {

// `left` and `right` are the slot's runs of `held_frames` frames each
// (`right` null for a mono slot). Returns why the record reaches outside
// them, or an empty text. An empty slot (revision -1, no data or length 0)
// reads nothing and passes; start after end and the like are the player's to
// refuse, as long as every point lies inside the frames held.
std::string RecordOutsideHeldFrames(const SampleRecord& record, const float* left, const float* right,
                                    std::uint32_t held_frames);

}  // namespace kestrel
