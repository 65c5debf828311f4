// The gate splitters: each module with its gate input streaming and an edge
// every 64 samples. The baseline scans the same gate and renders each run with
// the plain loop of what the module renders there.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench_case.h"
#include "bench_host.h"
#include "envelope_baselines.h"
#include "envelope_setup.h"
#include "gate_scan_baseline.h"
#include "host/sample_bank.h"
#include "host/stream_source.h"
#include "player_baselines.h"
#include "player_sample.h"
#include "registration.h"

namespace kestrel::bench {
namespace {

// Calls alternate between the two halves of a block of twice the call length.
std::vector<float> AlternatingGate(std::int32_t frames_per_call) {
  // For 64-sample calls the 128 values are on for 0 to 31, off for 32 to 95 and on for 96 to 127.
  // Wrapping from 127 to 0 thus continues one on-run of 64 samples.
  std::vector<float> gate(static_cast<std::size_t>(2 * frames_per_call));
  for (std::int32_t i = 0; i < 2 * frames_per_call; ++i) gate[i] = AlternatingGateSample(i);
  return gate;
}

// Osc mode at unity rate: a rising gate restarts the sample, a falling one
// changes nothing audible.
SampleSettings OscSettings() {
  SampleSettings settings;
  settings.play_mode = kPlayModeOsc;
  return settings;
}

// Plays the sample as runs of copied frames, one frame per output sample. The read position
// returns to 0 on a rising edge only and otherwise carries on across falling edges and calls. With
// this gate it advances at most 64 on-samples plus 64 off-samples between restarts, so it reads no
// further than 128 frames. The frames belong to the caller and must outlive this object.
class PlayerGateBaseline {
 public:
  explicit PlayerGateBaseline(const float* frames) : m_frames(frames) {}

  void Render(const float* gate, float* left, float* right, std::int32_t n) {
    ScanGateRuns(gate, n, m_gate_on, [&](std::int32_t first, std::int32_t count, bool on, bool edge) {
      // An on-run that continues from the previous call has edge false and must keep its position.
      if (on && edge) m_frame = 0;
      CopyMonoFrames(m_frames + m_frame, left + first, right + first, count);
      m_frame += count;
    });
  }

 private:
  const float* m_frames;
  bool m_gate_on = false;
  std::int32_t m_frame = 0;
};

// Restarts a Linear segment on each rising edge and lets it run on through falling ones. The
// segment is far longer than the 128 samples between restarts, so its end needs no handling.
class EnvelopeGateBaseline {
 public:
  explicit EnvelopeGateBaseline(const LongSegment& segment) : m_segment(segment) {}

  void Render(const float* gate, float* out, std::int32_t n) {
    ScanGateRuns(gate, n, m_gate_on, [&](std::int32_t first, std::int32_t count, bool on, bool edge) {
      if (on && edge) m_progress = 0.0f;
      // Progress is rounded to float at the end of each gate run, not just at the end of each
      // call.
      m_progress = RenderCurve(0, m_segment.start_level, m_segment.delta, m_progress,
                               m_segment.step, out + first, count);
    });
  }

 private:
  LongSegment m_segment;
  bool m_gate_on = false;
  float m_progress = 0.0f;
};

void RunPlayerGateModule(benchmark::State& state, std::int32_t frames) {
  const std::vector<float> gate = AlternatingGate(frames);
  // Declared before the instance, so it is destroyed after it and the bank outlives the instance
  // that was given its link value.
  PlayerSample sample(false, OscSettings());
  // The block is twice the call length, so that both halves of the gate fit in one block and calls
  // can alternate between them.
  auto instance = StartInstance(
      "sample_player", 44100.0f, 2 * frames,
      {{">Kestrel_Sample Link", host::PinFeed::Float(sample.bank.LinkValue())},
       {"Playback Rate (ratio)", host::PinFeed::Float(0.1f)},
       {"Gate/Trigger", host::PinFeed::Stream(host::SamplesSource(0, gate))},
       {"Active", host::PinFeed::Integer(1)}});
  float* left = instance->Buffer(instance->DspNumberOf("Left"));
  float* right = instance->Buffer(instance->DspNumberOf("Right"));

  PlayerGateBaseline baseline(sample.bank.LeftFrames(0));
  std::vector<float> expected_left(gate.size()), expected_right(gate.size());
  // Four passes cover the block twice. The third starts at offset 0 with the gate still on from
  // the second, which checks that wrapping round does not restart the sample.
  for (int pass = 0; pass < 4; ++pass) {
    const std::int32_t offset = (pass % 2) * frames;
    instance->RawProcess(offset, frames);
    baseline.Render(gate.data() + offset, expected_left.data() + offset,
                    expected_right.data() + offset, frames);
    if (!OutputsMatch(state, left + offset, expected_left.data() + offset, frames, "Left") ||
        !OutputsMatch(state, right + offset, expected_right.data() + offset, frames, "Right")) {
      return;
    }
  }
  // The last checked pass used the second half, so starting at 0 keeps the gate sequence unbroken.
  std::int32_t offset = 0;
  for (auto _ : state) {
    instance->RawProcess(offset, frames);
    // Switches between 0 and the call length: 0 ^ 64 is 64, and 64 ^ 64 is 0.
    offset ^= frames;
    benchmark::ClobberMemory();
  }
}

void RunPlayerGateBaseline(benchmark::State& state, std::int32_t frames) {
  const std::vector<float> gate = AlternatingGate(frames);
  PlayerSample sample(false, OscSettings());
  // Created outside the loop so that the gate state and read position carry over between
  // iterations. The edge scan is part of the timed work, as each call has to find its own runs.
  PlayerGateBaseline baseline(sample.bank.LeftFrames(0));
  std::vector<float> left(gate.size()), right(gate.size());
  std::int32_t offset = 0;
  for (auto _ : state) {
    baseline.Render(gate.data() + offset, left.data() + offset, right.data() + offset, frames);
    offset ^= frames;
    benchmark::ClobberMemory();
  }
}

// The same scheme as the player case, with the gate streamed to the envelope in place of its
// constant high default. Module and baseline both use shape 0, and both are built from the
// long-segment constants, so their outputs can be compared bit for bit.
void RunEnvelopeGateModule(benchmark::State& state, std::int32_t frames) {
  const std::vector<float> gate = AlternatingGate(frames);
  auto instance = StartEnvelope(LongSegmentSettings(0), 2 * frames,
                                host::PinFeed::Stream(host::SamplesSource(0, gate)));
  float* out = instance->Buffer(instance->DspNumberOf("Env.Out"));

  // Starts with the gate off, so the high first gate sample counts as a rising edge and begins the
  // segment at progress 0.
  EnvelopeGateBaseline baseline(LongSegmentFor(0));
  std::vector<float> expected(gate.size());
  for (int pass = 0; pass < 4; ++pass) {
    const std::int32_t offset = (pass % 2) * frames;
    instance->RawProcess(offset, frames);
    baseline.Render(gate.data() + offset, expected.data() + offset, frames);
    if (!OutputsMatch(state, out + offset, expected.data() + offset, frames, "Env.Out")) return;
  }
  std::int32_t offset = 0;
  for (auto _ : state) {
    instance->RawProcess(offset, frames);
    offset ^= frames;
    benchmark::ClobberMemory();
  }
}

void RunEnvelopeGateBaseline(benchmark::State& state, std::int32_t frames) {
  const std::vector<float> gate = AlternatingGate(frames);
  EnvelopeGateBaseline baseline(LongSegmentFor(0));
  std::vector<float> out(gate.size());
  std::int32_t offset = 0;
  for (auto _ : state) {
    baseline.Render(gate.data() + offset, out.data() + offset, frames);
    offset ^= frames;
    benchmark::ClobberMemory();
  }
}

}  // namespace

// Adds two cases per call length, four in all. No kind is passed, so the target is 1.25 at 1024
// samples as well as at 64, even though the runs inside are copies and curves.
void RegisterGateSplitCases() {
  for (const std::int32_t frames : kCallLengths) {
    const std::string at = " @" + std::to_string(frames);
    RegisterCase({"player gate split, unity mono" + at, frames, TargetRatioFor(frames), false},
                 [frames](benchmark::State& s) { RunPlayerGateModule(s, frames); },
                 [frames](benchmark::State& s) { RunPlayerGateBaseline(s, frames); });
    RegisterCase({"envelope gate split, Linear" + at, frames, TargetRatioFor(frames), false},
                 [frames](benchmark::State& s) { RunEnvelopeGateModule(s, frames); },
                 [frames](benchmark::State& s) { RunEnvelopeGateBaseline(s, frames); });
  }
}

}  // namespace kestrel::bench
