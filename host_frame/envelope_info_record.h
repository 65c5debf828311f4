#pragma once
// What the envelope publishes for a display: the word on its GUI pin is the
// address of this record plus a counter modulo 4 (clear the two low bits).
#include <cstddef>
#include <cstdint>

namespace kestrel {

inline constexpr int kEnvelopeStages = 12;

struct EnvelopeInfo {
  std::int32_t stage_count;
  float start_level;
  const float* levels;
  const float* times;
  const std::int16_t* shapes;
  std::int32_t sustain_stage;
  std::int32_t repeat_stage;
  std::int32_t reserved;
};

static_assert(sizeof(EnvelopeInfo) == 32);
static_assert(offsetof(EnvelopeInfo, stage_count) == 0);
static_assert(offsetof(EnvelopeInfo, start_level) == 4);
static_assert(offsetof(EnvelopeInfo, levels) == 8);
static_assert(offsetof(EnvelopeInfo, times) == 12);
static_assert(offsetof(EnvelopeInfo, shapes) == 16);
static_assert(offsetof(EnvelopeInfo, sustain_stage) == 20);
static_assert(offsetof(EnvelopeInfo, repeat_stage) == 24);
static_assert(offsetof(EnvelopeInfo, reserved) == 28);

inline const EnvelopeInfo* EnvelopeInfoFromWord(std::uint32_t word) {
  return reinterpret_cast<const EnvelopeInfo*>(static_cast<std::uintptr_t>(word & ~3u));
}

}  // namespace kestrel
