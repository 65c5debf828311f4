#pragma once
// The envelope settings the cases use, given to the module as pin values.
#include <cstdint>
#include <memory>

#include <vector>

#include "bench_host.h"
#include "host/instance.h"
#include "host/pin_feed.h"

namespace kestrel::bench {

inline constexpr int kEnvelopeSegments = 12;
inline constexpr float kEnvelopeSampleRate = 48000.0f;
// Samples per unit of (time value x time-scaler value): 100 x rate in seconds,
// 0.1 x rate in milliseconds.
inline constexpr float kSecondsSamplesPerUnit = 100.0f * kEnvelopeSampleRate;
inline constexpr float kMillisecondsSamplesPerUnit = 0.1f * kEnvelopeSampleRate;

struct EnvelopeSettings {
  bool milliseconds = false;
  std::int16_t sustain_stage = -1;
  std::int16_t repeat_from = -1;
  float start_level = 0.0f;
  float levels[kEnvelopeSegments] = {};
  float times[kEnvelopeSegments] = {};
  std::int16_t shapes[kEnvelopeSegments] = {};
};

// Active, ReStart on retrigger and repeat, time scaler 1.00, gate high unless
// `gate` says otherwise: the start values by pin name.
std::vector<NamedFeed> EnvelopeFeeds(const EnvelopeSettings& settings,
                                     const host::PinFeed& gate = host::PinFeed::Float(1.0f));

// An envelope instance started with EnvelopeFeeds.
std::unique_ptr<host::Instance> StartEnvelope(const EnvelopeSettings& settings,
                                              std::int32_t block_size_frames,
                                              const host::PinFeed& gate = host::PinFeed::Float(1.0f));

// One segment from 0.0 to 0.5 lasting 9.6e8 samples: no run of the benchmark reaches its end.
struct LongSegment {
  float start_level;
  float delta;
  float step;
};
LongSegment LongSegmentFor(int shape);
EnvelopeSettings LongSegmentSettings(int shape);

}  // namespace kestrel::bench
