// Envelope cases: each curve on one segment longer than the whole run, and a
// repeating 12-segment envelope whose segments end every 32 samples.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench_case.h"
#include "bench_host.h"
#include "envelope_baselines.h"
#include "envelope_setup.h"
#include "registration.h"

namespace kestrel::bench {
namespace {

// Indexed by shape number, so the order must follow the cases of RenderCurve: entry 9, S_Crv,
// labels the loop of case 9.
constexpr const char* kShapeNames[kCurveShapeCount] = {
    "Linear", "Exp",      "Inv.Exp",   "Exp2",   "Inv.Exp2", "Root",       "Inv.Root",
    "Exp.Root", "Inv.Exp.Root", "S_Crv", "Inv.S_Crv", "S_Crv2", "Inv.S_Crv2", "Step"};

// 1/32 is exact in binary, so progress reaches exactly 1.0 after 32 steps without rounding. The
// length also divides both call lengths: a 64-sample call holds two segments, a 1024-sample call
// 32.
constexpr std::int32_t kCycleSegmentFrames = 32;

// Levels of the repeating envelope: point 0 is the start level.
constexpr float kCycleLevels[kEnvelopeSegments + 1] = {0.0f, 0.8f, 0.1f, 0.6f, 0.3f, 0.9f, -0.4f,
                                                       0.5f, 0.2f, 0.7f, -0.2f, 0.4f, 0.05f};

// Segments 0 to 11 map to the shapes of the same number, so the cycle covers Linear to S_Crv2 and
// leaves out Inv.S_Crv2 and Step.
int CycleShape(int segment) { return segment % kStepShape; }

// The repeating envelope as plain loops: segment by segment, each run written
// by its curve's loop.
class SegmentCycleBaseline {
 public:
  // Cuts the call at segment ends and keeps position in the members, so a segment may span calls.
  // A first call of 48 samples writes runs of 32 and 16, and leaves segment 1 with 16 samples to
  // go at progress 0.5.
  void Render(float* out, std::int32_t n) {
    const float step = 1.0f / static_cast<float>(kCycleSegmentFrames);
    std::int32_t done = 0;
    while (done < n) {
      const std::int32_t run = m_left < n - done ? m_left : n - done;
      const float start = kCycleLevels[m_segment];
      m_progress = RenderCurve(CycleShape(m_segment), start, kCycleLevels[m_segment + 1] - start,
                               m_progress, step, out + done, run);
      done += run;
      m_left -= run;
      if (m_left == 0) {
        // After segment 11 the index wraps to 0, so the next sample starts from level 0.0 and not
        // from the 0.05 the last segment was heading for.
        m_segment = (m_segment + 1) % kEnvelopeSegments;
        m_left = kCycleSegmentFrames;
        m_progress = 0.0f;
      }
    }
  }

 private:
  int m_segment = 0;
  std::int32_t m_left = kCycleSegmentFrames;
  float m_progress = 0.0f;
};

EnvelopeSettings CycleSettings() {
  EnvelopeSettings settings;
  settings.milliseconds = true;
  settings.repeat_from = 0;
  settings.start_level = kCycleLevels[0];
  for (int j = 0; j < kEnvelopeSegments; ++j) {
    // The module takes the start level separately, so its level j is point j + 1 of the table.
    settings.levels[j] = kCycleLevels[j + 1];
    settings.shapes[j] = static_cast<std::int16_t>(CycleShape(j));
    // Inverts the time formula: 32 / (0.1 x 4800) is about 0.0667, which the module scales back to
    // 32 samples.
    settings.times[j] = kCycleSegmentFrames / (0.1f * kMillisecondsSamplesPerUnit);
  }
  return settings;
}

// Checks the first call of a fresh instance against the curve from progress 0, then times the
// calls that follow it on the same segment. A mismatch returns before the timed loop.
void RunShapeModule(benchmark::State& state, int shape, std::int32_t frames) {
  auto instance = StartEnvelope(LongSegmentSettings(shape), frames);
  float* out = instance->Buffer(instance->DspNumberOf("Env.Out"));
  instance->RawProcess(0, frames);
  const LongSegment segment = LongSegmentFor(shape);
  std::vector<float> expected(static_cast<std::size_t>(frames));
  RenderCurve(shape, segment.start_level, segment.delta, 0.0f, segment.step, expected.data(),
              frames);
  if (!OutputsMatch(state, out, expected.data(), frames, "Env.Out")) return;
  for (auto _ : state) {
    instance->RawProcess(0, frames);
    // Makes the compiler treat the written buffer as observed, so the stores cannot be dropped.
    benchmark::ClobberMemory();
  }
}

void RunShapeBaseline(benchmark::State& state, int shape, std::int32_t frames) {
  const LongSegment segment = LongSegmentFor(shape);
  std::vector<float> out(static_cast<std::size_t>(frames));
  // Carried from one iteration to the next, so the baseline moves along its segment as the module
  // does.
  float progress = 0.0f;
  for (auto _ : state) {
    progress = RenderCurve(shape, segment.start_level, segment.delta, progress, segment.step,
                           out.data(), frames);
    benchmark::ClobberMemory();
  }
}

// Module and baseline are checked in step over at least 2 x 12 x 32 = 768 samples: twelve calls of
// 64, or a single call of 1024. Both must use the same call length, since each keeps its own
// position.
void RunCycleModule(benchmark::State& state, std::int32_t frames) {
  auto instance = StartEnvelope(CycleSettings(), frames);
  float* out = instance->Buffer(instance->DspNumberOf("Env.Out"));
  SegmentCycleBaseline baseline;
  std::vector<float> expected(static_cast<std::size_t>(frames));
  // Two passes of the cycle, so the repeat from the start is checked too.
  for (std::int32_t done = 0; done < 2 * kEnvelopeSegments * kCycleSegmentFrames; done += frames) {
    instance->RawProcess(0, frames);
    baseline.Render(expected.data(), frames);
    if (!OutputsMatch(state, out, expected.data(), frames, "Env.Out")) return;
  }
  for (auto _ : state) {
    instance->RawProcess(0, frames);
    benchmark::ClobberMemory();
  }
}

void RunCycleBaseline(benchmark::State& state, std::int32_t frames) {
  SegmentCycleBaseline baseline;
  std::vector<float> out(static_cast<std::size_t>(frames));
  for (auto _ : state) {
    baseline.Render(out.data(), frames);
    benchmark::ClobberMemory();
  }
}

}  // namespace

void RegisterEnvelopeCases() {
  for (const std::int32_t frames : kCallLengths) {
    const std::string at = " @" + std::to_string(frames);
    for (int shape = 0; shape < kCurveShapeCount; ++shape) {
      // The lambdas capture by value because they run long after this loop has ended.
      RegisterCase({std::string("envelope ") + kShapeNames[shape] + at, frames,
                    TargetRatioFor(frames, CaseKind::kCurve), false},
                   [shape, frames](benchmark::State& s) { RunShapeModule(s, shape, frames); },
                   [shape, frames](benchmark::State& s) { RunShapeBaseline(s, shape, frames); });
    }
    RegisterCase({"envelope 12 segments of 32" + at, frames, TargetRatioFor(frames), false},
                 [frames](benchmark::State& s) { RunCycleModule(s, frames); },
                 [frames](benchmark::State& s) { RunCycleBaseline(s, frames); });
  }
  // Fits cover Linear, which computes every sample, and Step, which only stores a constant. The
  // outer lambda runs at registration, the one it returns when the benchmark runs.
  for (const int shape : {0, kStepShape}) {
    RegisterCallCostFit(
        std::string("envelope ") + kShapeNames[shape],
        [shape](std::int32_t frames) -> BenchFunction {
          return [shape, frames](benchmark::State& s) { RunShapeModule(s, shape, frames); };
        },
        [shape](std::int32_t frames) -> BenchFunction {
          return [shape, frames](benchmark::State& s) { RunShapeBaseline(s, shape, frames); };
        });
  }
}

}  // namespace kestrel::bench
