// The modules' SSE2 render loops against the scalar plain loops: the
// fixed-step interpolation's unchecked run and the costly curve contours,
// each called directly on the same data as its baseline. Before it is timed,
// every case checks that the SSE2 loop writes exactly the plain loop's bits.
#include <cstdint>
#include <string>
#include <vector>

#include "bench_case.h"
#include "bench_host.h"
#include "envelope_baselines.h"
#include "envelope_setup.h"
#include "host/sample_bank.h"
#include "player_baselines.h"
#include "player_sample.h"
#include "registration.h"
#include "sample_player/step_interpolation_sse2.h"
#include "stage_envelope/curve_shapes.h"

namespace kestrel::bench {
namespace {

// Sets the size of every output buffer, the frames of each timed call and the number in the case
// names, so a registered name ends in " @1024".
constexpr std::int32_t kSimdCallFrames = 1024;
// Ratios of the targets: the SSE2 loop at least 1.15 (interpolation) and 1.3
// (costly contours) times as fast as the plain loop.
constexpr double kStepSpeedUp = 1.15;
// A speed-up becomes a cost ratio when it is inverted at registration: 1 / 1.3 allows at most
// about 0.77 of the plain loop's cost, and 1 / 1.15 about 0.87.
constexpr double kCurveSpeedUp = 1.3;

struct StepLoopCase {
  const char* name;
  bool stereo;
  bool forward;
  double ratio;
};

// The registered lambdas keep references to these entries, so the array must outlive registration;
// as a namespace constant it lasts for the whole program.
constexpr StepLoopCase kStepLoopCases[] = {
    {"SSE2 step interpolation 0.7 mono fwd", false, true, 0.7},
    {"SSE2 step interpolation 0.7 stereo fwd", true, true, 0.7},
    {"SSE2 step interpolation 1.5 mono fwd", false, true, 1.5},
    {"SSE2 step interpolation 1.5 stereo fwd", true, true, 1.5},
    {"SSE2 step interpolation 0.7 mono back", false, false, 0.7},
    {"SSE2 step interpolation 0.7 stereo back", true, false, 0.7},
};

// Entry i here belongs to entry i of the name array below, so shape 5 is listed as "Root" and
// shape 12 as "Inv.S_Crv2". The registration loop takes its length from this array alone, so both
// must grow together.
constexpr int kCostlyShapes[] = {5, 6, 7, 8, 9, 10, 11, 12};
constexpr const char* kCostlyShapeNames[] = {"Root",  "Inv.Root",  "Exp.Root", "Inv.Exp.Root",
                                             "S_Crv", "Inv.S_Crv", "S_Crv2",   "Inv.S_Crv2"};

// Keeps a run of n samples inside the sample, both frames of every read
// included: one test per call moves the position by half the sample.
class StepCursor {
 public:
  // Positions are 32.32 fixed point, with the frame in the upper half and the fraction in the
  // lower. The ratio is rounded to the nearest step: 1.5 becomes 6442450944. Forward starts about
  // 0.07 into frame 0; backward starts about 0.60 into frame length - 2, so that the second frame
  // of its first read is the last one of the sample.
  StepCursor(const StepLoopCase& c, std::int32_t length_frames)
      : m_forward(c.forward),
        m_half(static_cast<std::uint64_t>(length_frames / 2) << 32),
        m_length(static_cast<std::uint64_t>(length_frames) << 32),
        m_step(static_cast<std::uint64_t>(c.ratio * 4294967296.0 + 0.5)),
        m_position(c.forward ? 0x12345678u : m_length - (std::uint64_t{2} << 32) + 0x9ABCDEF0u) {}

  std::uint64_t Prepare(std::int32_t n) {
    // Two steps more than the run takes. The last read begins n - 1 steps in, three steps short of
    // this limit, which at ratio 0.7 is 2.1 frames and so covers the following frame too. A ratio
    // below one third would leave less than one frame.
    const std::uint64_t travel = static_cast<std::uint64_t>(n + 2) * m_step;
    // One shift by half the sample is enough only while half the sample is longer than the travel.
    // For 1024 frames at ratio 1.5 the travel is 1539 frames, so the sample needs more than 3078.
    // With a shorter one the subtraction could wrap below zero or the run could still pass the
    // end.
    if (m_forward && m_position + travel >= m_length) m_position -= m_half;
    if (!m_forward && m_position < travel) m_position += m_half;
    return m_position;
  }
  void SetPosition(std::uint64_t position) { m_position = position; }
  std::uint64_t Step() const { return m_step; }
  // The step as the plain loop takes it: two's complement going backward.
  std::uint64_t SignedStep() const { return m_forward ? m_step : ~m_step + 1; }

 private:
  bool m_forward;
  std::uint64_t m_half;
  std::uint64_t m_length;
  std::uint64_t m_step;
  std::uint64_t m_position;
};

// Everything one side of a comparison needs: its own sample, cursor and outputs. The members are
// initialised in the order they are declared, so the sample has to stay ahead of the pointers into
// its bank and of the cursor that uses its length.
struct StepLoopRig {
  PlayerSample sample;
  const float* left;
  const float* right;
  StepCursor cursor;
  std::vector<float> left_out = std::vector<float>(kSimdCallFrames);
  std::vector<float> right_out = std::vector<float>(kSimdCallFrames);

  explicit StepLoopRig(const StepLoopCase& c)
      : sample(c.stereo, SampleSettings{}),
        left(sample.bank.LeftFrames(0)),
        right(left + sample.bank.Record(0).right_offset),
        cursor(c, sample.length_frames) {}

  // Direction and channel count are template arguments here, so the step passed is the unsigned
  // one even when going backward. A mono case passes the left data for both channels. The returned
  // position is where the next run continues.
  std::uint64_t RenderSse2(const StepLoopCase& c, std::uint64_t position) {
    using sample_player::InterpolateUncheckedRun;
    const std::uint32_t n = kSimdCallFrames;
    if (c.stereo) {
      return c.forward ? InterpolateUncheckedRun<true, true>(left, right, position, cursor.Step(),
                                                             left_out.data(), right_out.data(), n)
                       : InterpolateUncheckedRun<true, false>(left, right, position, cursor.Step(),
                                                              left_out.data(), right_out.data(), n);
    }
    return c.forward ? InterpolateUncheckedRun<false, true>(left, left, position, cursor.Step(),
                                                            left_out.data(), right_out.data(), n)
                     : InterpolateUncheckedRun<false, false>(left, left, position, cursor.Step(),
                                                             left_out.data(), right_out.data(), n);
  }

  // Takes the right channel as an offset from the left one and the direction from the sign of the
  // step, where the SSE2 call takes two pointers and a flag. Both calls still describe the same
  // run.
  std::uint64_t RenderPlain(const StepLoopCase& c, std::uint64_t position) {
    const std::int32_t right_offset = static_cast<std::int32_t>(right - left);
    return c.stereo ? StepStereoFrames(left, right_offset, position, cursor.SignedStep(),
                                       left_out.data(), right_out.data(), kSimdCallFrames)
                    : StepMonoFrames(left, position, cursor.SignedStep(), left_out.data(),
                                     right_out.data(), kSimdCallFrames);
  }
};

// Two rigs built from the same case give both loops the same start position and separate outputs.
// The first run of each is compared, samples and end position alike, before the timed loop is
// entered; a mismatch returns without timing anything.
void RunStepLoopSse2(benchmark::State& state, const StepLoopCase& c) {
  StepLoopRig rig(c);
  StepLoopRig plain(c);
  const std::uint64_t start = rig.cursor.Prepare(kSimdCallFrames);
  const std::uint64_t end = rig.RenderSse2(c, start);
  const std::uint64_t plain_end = plain.RenderPlain(c, plain.cursor.Prepare(kSimdCallFrames));
  if (!OutputsMatch(state, rig.left_out.data(), plain.left_out.data(), kSimdCallFrames, "Left") ||
      !OutputsMatch(state, rig.right_out.data(), plain.right_out.data(), kSimdCallFrames,
                    "Right")) {
    return;
  }
  // Equal samples don't prove equal end positions: a difference here would only show in the next
  // run, which starts from this value.
  if (end != plain_end) {
    state.SkipWithError("the SSE2 loop ends at another position than the plain loop");
    return;
  }
  rig.cursor.SetPosition(end);
  for (auto _ : state) {
    // Each run starts where the last one ended, so the fractions keep changing. The cursor's test
    // and possible shift are timed as well, and the plain benchmark pays for them in the same way.
    rig.cursor.SetPosition(rig.RenderSse2(c, rig.cursor.Prepare(kSimdCallFrames)));
    // Makes the compiler treat the written output as observed, so it can't drop the stores of a
    // loop whose samples nobody reads.
    benchmark::ClobberMemory();
  }
}

void RunStepLoopPlain(benchmark::State& state, const StepLoopCase& c) {
  StepLoopRig rig(c);
  for (auto _ : state) {
    rig.cursor.SetPosition(rig.RenderPlain(c, rig.cursor.Prepare(kSimdCallFrames)));
    benchmark::ClobberMemory();
  }
}

void RunCurveSse2(benchmark::State& state, int shape) {
  const LongSegment segment = LongSegmentFor(shape);
  // A run length the compiler cannot see, as in the engine.
  std::int32_t frames = kSimdCallFrames;
  benchmark::DoNotOptimize(frames);
  std::vector<float> out(kSimdCallFrames);
  std::vector<float> plain(kSimdCallFrames);
  // The check starts both loops at progress 0 and covers one run of 1024 frames; the timed loop
  // then starts again from 0.
  const double p = stage_envelope::WriteShape(static_cast<std::int16_t>(shape), segment.start_level,
                                        segment.delta, out.data(), frames, 0.0, segment.step);
  const float plain_progress = RenderCurve(shape, segment.start_level, segment.delta, 0.0f,
                                           segment.step, plain.data(), kSimdCallFrames);
  if (!OutputsMatch(state, out.data(), plain.data(), kSimdCallFrames, "curve")) return;
  // This loop returns its progress as a double, so it is narrowed to the plain loop's float before
  // the exact comparison.
  if (static_cast<float>(p) != plain_progress) {
    state.SkipWithError("the SSE2 loop ends at another progress than the plain loop");
    return;
  }
  float progress = 0.0f;
  for (auto _ : state) {
    // Progress is narrowed to float between runs, as in the check, and carried on, so successive
    // runs move along the segment instead of repeating its start.
    progress = static_cast<float>(stage_envelope::WriteShape(static_cast<std::int16_t>(shape),
                                                       segment.start_level, segment.delta,
                                                       out.data(), frames, progress,
                                                       segment.step));
    benchmark::ClobberMemory();
  }
}

void RunCurvePlain(benchmark::State& state, int shape) {
  const LongSegment segment = LongSegmentFor(shape);
  std::vector<float> out(kSimdCallFrames);
  float progress = 0.0f;
  for (auto _ : state) {
    progress = RenderCurve(shape, segment.start_level, segment.delta, progress, segment.step,
                           out.data(), kSimdCallFrames);
    benchmark::ClobberMemory();
  }
}

}  // namespace

void RegisterSimdLoopCases() {
  const std::string at = " @" + std::to_string(kSimdCallFrames);
  for (const StepLoopCase& c : kStepLoopCases) {
    // The lambdas run after this function has returned. Capturing c by reference works because it
    // names an element of the static array, not a local copy.
    RegisterCase({c.name + at, kSimdCallFrames, 1.0 / kStepSpeedUp, false},
                 [&c](benchmark::State& s) { RunStepLoopSse2(s, c); },
                 [&c](benchmark::State& s) { RunStepLoopPlain(s, c); });
  }
  for (std::size_t i = 0; i < sizeof kCostlyShapes / sizeof kCostlyShapes[0]; ++i) {
    // A local of one loop pass, so the lambdas below must capture it by value.
    const int shape = kCostlyShapes[i];
    RegisterCase({std::string("SSE2 curve ") + kCostlyShapeNames[i] + at, kSimdCallFrames,
                  1.0 / kCurveSpeedUp, false},
                 [shape](benchmark::State& s) { RunCurveSse2(s, shape); },
                 [shape](benchmark::State& s) { RunCurvePlain(s, shape); });
  }
}

}  // namespace kestrel::bench
