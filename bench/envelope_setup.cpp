/*
 * Describes an envelope twice from the same constants: as pin feeds for the module, and as start,
 * delta and step for the baseline loops. Settings pass through EnvelopeFeeds into StartEnvelope,
 * which opens the instance. The long-segment pair must be changed together, because outputs are
 * compared bit for bit.
 */
#include "envelope_setup.h"

#include <string>
#include <vector>

#include "bench_host.h"
#include "envelope_baselines.h"

namespace kestrel::bench {
namespace {

constexpr float kLongSegmentTime = 2000.0f;  // x 0.1 x 4.8e6 = 9.6e8 samples
constexpr float kLongSegmentTarget = 0.5f;

}  // namespace

std::vector<NamedFeed> EnvelopeFeeds(const EnvelopeSettings& settings,
                                     const host::PinFeed& gate) {
  using host::PinFeed;
  std::vector<NamedFeed> feeds = {
      {"Gate/Trigger", gate},
      {"Time Scaler (Ratio)", PinFeed::Float(0.1f)},
      {"Sustain Stage", PinFeed::Integer(settings.sustain_stage)},
      {"Repeat From Stage", PinFeed::Integer(settings.repeat_from)},
      {"Start Level", PinFeed::Float(settings.start_level)},
      {"Time Mode", PinFeed::Integer(settings.milliseconds ? 1 : 0)},
      {"ReTrigger Mode", PinFeed::Integer(1)},
      {"Repeat Mode", PinFeed::Integer(1)},
      {"Active", PinFeed::Integer(1)},
  };
  for (int j = 0; j < kEnvelopeSegments; ++j) {
    // Pin names count from 1, so levels[0] feeds "Level 1".
    const std::string number = std::to_string(j + 1);
    feeds.push_back({"Level " + number, PinFeed::Float(settings.levels[j])});
    feeds.push_back({"Time " + number, PinFeed::Float(settings.times[j])});
    feeds.push_back({"Shape " + number, PinFeed::Integer(settings.shapes[j])});
  }
  return feeds;
}

std::unique_ptr<host::Instance> StartEnvelope(const EnvelopeSettings& settings,
                                              std::int32_t block_size_frames,
                                              const host::PinFeed& gate) {
  // The rate is fixed because the samples-per-unit constants are derived from it.
  return StartInstance("stage_envelope", kEnvelopeSampleRate, block_size_frames,
                       EnvelopeFeeds(settings, gate));
}

LongSegment LongSegmentFor(int shape) {
  const float length = kLongSegmentTime * (0.1f * kSecondsSamplesPerUnit);
  // A Step segment writes its target from its first sample.
  const float start = shape == kStepShape ? kLongSegmentTarget : 0.0f;
  // The step is 1 / 9.6e8, about 1.04e-9 per sample.
  return {start, kLongSegmentTarget, 1.0f / length};
}

EnvelopeSettings LongSegmentSettings(int shape) {
  // Everything not set here keeps its default: start level 0.0, time in seconds, and zeros for the
  // other eleven segments.
  EnvelopeSettings settings;
  settings.levels[0] = kLongSegmentTarget;
  settings.times[0] = kLongSegmentTime;
  settings.shapes[0] = static_cast<std::int16_t>(shape);
  return settings;
}

}  // namespace kestrel::bench
