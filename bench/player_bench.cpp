// Sample-player cases: unity copy, fixed step and per-sample rate, each against
// the plain loop that renders the same frames with the same arithmetic.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench_case.h"
#include "bench_host.h"
#include "host/sample_bank.h"
#include "host/stream_source.h"
#include "player_baselines.h"
#include "player_sample.h"
#include "registration.h"

namespace kestrel::bench {
namespace {

enum class PlayerRender { kUnity, kStep, kPerSampleRate };

// The ratio sets the rate pin and the step of the fixed-step cases. The per-sample cases take
// their rate from the sweep instead, and their 1.1 is just its centre.
struct PlayerCase {
  const char* name;
  PlayerRender render;
  bool stereo;
  double ratio;
  SampleLoopMode loop_mode;
};

// The registered benchmark functions keep references to these entries and run later, so the table
// needs static storage.
constexpr PlayerCase kPlayerCases[] = {
    {"player unity copy mono", PlayerRender::kUnity, false, 1.0, SampleLoopMode::kForward},
    {"player unity copy stereo", PlayerRender::kUnity, true, 1.0, SampleLoopMode::kForward},
    {"player step 0.7 mono fwd loop", PlayerRender::kStep, false, 0.7, SampleLoopMode::kForward},
    {"player step 0.7 stereo fwd loop", PlayerRender::kStep, true, 0.7, SampleLoopMode::kForward},
    {"player step 1.5 mono fwd loop", PlayerRender::kStep, false, 1.5, SampleLoopMode::kForward},
    {"player step 1.5 stereo fwd loop", PlayerRender::kStep, true, 1.5, SampleLoopMode::kForward},
    {"player step 0.7 mono alt loop", PlayerRender::kStep, false, 0.7, SampleLoopMode::kAlternate},
    {"player step 0.7 stereo alt loop", PlayerRender::kStep, true, 0.7, SampleLoopMode::kAlternate},
    {"player step 1.5 mono alt loop", PlayerRender::kStep, false, 1.5, SampleLoopMode::kAlternate},
    {"player step 1.5 stereo alt loop", PlayerRender::kStep, true, 1.5, SampleLoopMode::kAlternate},
    {"player per-sample rate mono", PlayerRender::kPerSampleRate, false, 1.1,
     SampleLoopMode::kForward},
    {"player per-sample rate stereo", PlayerRender::kPerSampleRate, true, 1.1,
     SampleLoopMode::kForward},
};

// The streaming rate of the per-sample cases sweeps ratios 0.7 to 1.5.
constexpr float kRateCentre = 0.11f;
constexpr float kRateSwing = 0.04f;
constexpr double kRatePeriodFrames = 3000.0;
constexpr long double kRateToStep = 10.0L;  // rate x 10 x root pitch 1 x sample ratio 1

// The rate pin carries a tenth of the ratio as a float; the module scales it
// back in float before it forms the step.
float RatePinValue(double ratio) { return static_cast<float>(ratio / 10.0); }

// Sends the ratio through the same float pin value as the module, so both round alike, then
// converts it to 32.32. A ratio of 1.5 gives about 6442450944: one whole frame in the high word
// and half a frame in the low word.
std::uint64_t FixedStep(double ratio) {
  const float scaled = RatePinValue(ratio) * 10.0f;
  return static_cast<std::uint64_t>(std::llround(static_cast<double>(scaled) * 4294967296.0));
}

// Shared by the module's rate pin and the baseline's rate array, so both follow the same curve.
host::StreamSource RateSweep() {
  return host::SineLfoSource(0, kRatePeriodFrames, kRateSwing, kRateCentre);
}

// The player, playing from the first call on, and the sample it plays.
struct PlayerSetup {
  // Declared before the instance, so it is destroyed after it: the player is given a link to this
  // bank.
  PlayerSample sample;
  std::unique_ptr<host::Instance> instance;
  std::int32_t left_pin = 0;
  std::int32_t right_pin = 0;
  std::int32_t rate_pin = 0;

  PlayerSetup(const PlayerCase& c, std::int32_t frames_per_call)
      : sample(c.stereo, SampleSettingsFor(c)) {
    // A per-sample case needs both the streamed rate here and the accuracy pin at 1 below; the
    // other cases hold the rate constant and leave that pin at 0.
    host::PinFeed rate = c.render == PlayerRender::kPerSampleRate
                             ? host::PinFeed::Stream(RateSweep())
                             : host::PinFeed::Float(RatePinValue(c.ratio));
    instance = StartInstance(
        "sample_player", 44100.0f, frames_per_call,
        {{">Kestrel_Sample Link", host::PinFeed::Float(sample.bank.LinkValue())},
         {"Playback Rate (ratio)", rate},
         {"Gate/Trigger", host::PinFeed::Float(1.0f)},
         {"Playback Mod Accuracy",
          host::PinFeed::Integer(c.render == PlayerRender::kPerSampleRate ? 1 : 0)},
         {"Active", host::PinFeed::Integer(1)}});
    left_pin = instance->DspNumberOf("Left");
    right_pin = instance->DspNumberOf("Right");
    rate_pin = instance->DspNumberOf("Playback Rate (ratio)");
  }

  // Static so that the baseline run can build an identical sample without starting a player.
  static SampleSettings SampleSettingsFor(const PlayerCase& c) {
    SampleSettings settings;
    settings.play_mode = kPlayModeLoopRelease;
    settings.loop_mode = c.loop_mode;
    return settings;
  }
};

// The plain loop's position handling: one test per call keeps the reads inside
// the sample (a forward loop moves back by half the sample, an alternating loop
// turns), so the render loops themselves run without checks.
class BaselineCursor {
 public:
  BaselineCursor(const PlayerCase& c, std::int32_t length_frames)
      : m_alternate(c.loop_mode == SampleLoopMode::kAlternate),
        m_length(static_cast<std::uint64_t>(length_frames) << 32),
        m_step(FixedStep(c.ratio)) {}

  // The position and step for the next n samples.
  void Prepare(std::int32_t n) {
    // The distance n samples will cover, in 32.32. For 64 samples at ratio 1.5 that is 96 frames,
    // so with 32768 frames the forward test triggers from frame 32672 on.
    const std::uint64_t travel = static_cast<std::uint64_t>(n) * Magnitude();
    if (Forward() && m_position + travel >= m_length) {
      if (m_alternate) {
        // Two's complement negation: 0x0000000180000000, a step of 1.5, becomes
        // 0xFFFFFFFE80000000, a step of -1.5. The position stays where it is and the next block
        // runs the other way.
        m_step = ~m_step + 1;
      } else {
        // Half the length is a whole number of frames, 16384 of 32768, so the fraction and with it
        // the interpolation weight are unchanged.
        m_position -= m_length / 2;
      }
    } else if (!Forward() && m_position < travel) {
      m_step = ~m_step + 1;
    }
  }

  std::uint64_t Position() const { return m_position; }
  std::uint64_t Step() const { return m_step; }
  void SetPosition(std::uint64_t position) { m_position = position; }

 private:
  // The top bit serves as the sign, so a forward step must stay below 2^63, far above the ratios
  // used here.
  bool Forward() const { return (m_step >> 63) == 0; }
  std::uint64_t Magnitude() const { return Forward() ? m_step : ~m_step + 1; }

  bool m_alternate;
  std::uint64_t m_length;
  std::uint64_t m_position = 0;
  std::uint64_t m_step;
};

struct BaselineOutput {
  std::vector<float> left;
  std::vector<float> right;
  explicit BaselineOutput(std::int32_t frames) : left(frames), right(frames) {}
};

// One call of the baseline for case c; the per-sample rate loop keeps its
// position in extended precision across calls.
class PlayerBaseline {
 public:
  PlayerBaseline(const PlayerCase& c, const PlayerSample& sample, const float* rate_in)
      : m_case(c),
        m_frames(sample.bank.LeftFrames(0)),
        m_right_offset(sample.bank.Record(0).right_offset),
        m_length_frames(sample.length_frames),
        m_rate_in(rate_in),
        m_cursor(c, sample.length_frames) {}

  // Renders the next n samples into both channels and advances the position that belongs to the
  // case's renderer. The three renderers keep separate positions, all starting at frame 0, as the
  // comparison with the module's first block needs.
  void Render(BaselineOutput& out, std::int32_t n) {
    float* left = out.left.data();
    float* right = out.right.data();
    switch (m_case.render) {
      case PlayerRender::kUnity: {
        // A block may end exactly at the last frame. With n = 64, frame 32704 is still copied from
        // directly, while frame 32768 first moves back to 16384.
        if (m_unity_frame + n > m_length_frames) m_unity_frame -= m_length_frames / 2;
        if (m_case.stereo) {
          CopyStereoFrames(m_frames + m_unity_frame, m_frames + m_right_offset + m_unity_frame,
                           left, right, n);
        } else {
          CopyMonoFrames(m_frames + m_unity_frame, left, right, n);
        }
        m_unity_frame += n;
        break;
      }
      case PlayerRender::kStep: {
        // Must run before the position and step are read below, because it may change either one.
        m_cursor.Prepare(n);
        m_cursor.SetPosition(
            m_case.stereo ? StepStereoFrames(m_frames, m_right_offset, m_cursor.Position(),
                                             m_cursor.Step(), left, right, n)
                          : StepMonoFrames(m_frames, m_cursor.Position(), m_cursor.Step(), left,
                                           right, n));
        break;
      }
      case PlayerRender::kPerSampleRate: {
        // Upper bound for a block at the sweep's highest rate: 64 samples x 0.15 x 10 gives 96
        // frames. The 2 added frames leave room for the interpolation's second frame and for
        // rounding.
        const long double longest_travel =
            static_cast<long double>(n) * (kRateCentre + kRateSwing) * kRateToStep + 2.0L;
        if (m_mod_position + longest_travel >= m_length_frames) {
          m_mod_position -= m_length_frames / 2;
        }
        m_mod_position =
            m_case.stereo ? ModStereoFrames(m_frames, m_right_offset, m_mod_position,
                                            kRateToStep, m_rate_in, left, right, n)
                          : ModMonoFrames(m_frames, m_mod_position, kRateToStep, m_rate_in, left,
                                          right, n);
        break;
      }
    }
  }

 private:
  // The case, the frames and the rate array are borrowed, so all three must outlive this object.
  const PlayerCase& m_case;
  const float* m_frames;
  std::int32_t m_right_offset;
  std::int32_t m_length_frames;
  const float* m_rate_in;
  BaselineCursor m_cursor;
  std::int32_t m_unity_frame = 0;
  long double m_mod_position = 0.0L;
};

// Checks the module's first block against the baseline before timing anything, so a player that
// renders something else is not measured. The timed calls then continue from the second block.
void RunPlayerModule(benchmark::State& state, const PlayerCase& c, std::int32_t frames) {
  PlayerSetup setup(c, frames);
  host::Instance& instance = *setup.instance;
  instance.RawProcess(0, frames);

  BaselineOutput expected(frames);
  // Reads the rates from the instance's own pin buffer, so the comparison uses the values the
  // module was given.
  PlayerBaseline baseline(c, setup.sample, instance.Buffer(setup.rate_pin));
  baseline.Render(expected, frames);
  if (!OutputsMatch(state, instance.Buffer(setup.left_pin), expected.left.data(), frames,
                    "Left") ||
      !OutputsMatch(state, instance.Buffer(setup.right_pin), expected.right.data(), frames,
                    "Right")) {
    return;
  }

  for (auto _ : state) {
    instance.RawProcess(0, frames);
    benchmark::ClobberMemory();
  }
}

// Times the plain loop on a sample of its own, with no player loaded. The rates are computed once,
// ahead of the timed loop, so the cost of the sine is not measured.
void RunPlayerBaseline(benchmark::State& state, const PlayerCase& c, std::int32_t frames) {
  PlayerSample sample(c.stereo, PlayerSetup::SampleSettingsFor(c));
  std::vector<float> rate(static_cast<std::size_t>(frames));
  RateSweep()(0, rate.data(), frames);
  BaselineOutput out(frames);
  PlayerBaseline baseline(c, sample, rate.data());
  for (auto _ : state) {
    baseline.Render(out, frames);
    benchmark::ClobberMemory();
  }
}

CaseKind KindOf(const PlayerCase& c) {
  switch (c.render) {
    case PlayerRender::kUnity: return CaseKind::kUnityCopy;
    case PlayerRender::kStep: return CaseKind::kFixedStep;
    case PlayerRender::kPerSampleRate: return CaseKind::kPerSampleRate;
  }
  // Reached only by a value outside the enumeration. Without a default label the compiler can warn
  // when a new renderer is not handled above.
  return CaseKind::kOther;
}

// The cases whose cost per call is fitted: each renderer, mono and stereo.
bool IsFitted(const PlayerCase& c) {
  // Selects six of the twelve entries: the unity copies, the 0.7 steps with a forward loop and the
  // per-sample rates. The alternating loops and the 1.5 steps are left out.
  return c.loop_mode == SampleLoopMode::kForward && (c.render != PlayerRender::kStep || c.ratio < 1.0);
}

}  // namespace

// Registers the cases in two passes: a module and baseline pair for every entry at each call
// length, then a cost fit for the entries that IsFitted selects.
void RegisterPlayerCases() {
  for (const std::int32_t frames : kCallLengths) {
    for (const PlayerCase& c : kPlayerCases) {
      // The unity copy's baseline is a memcpy of the same bytes.
      const std::string baseline_note = c.render == PlayerRender::kUnity ? " (vs memcpy)" : "";
      const BenchCase bench_case{std::string(c.name) + " @" + std::to_string(frames) + baseline_note,
                                 frames, TargetRatioFor(frames, KindOf(c)), false};
      RegisterCase(
          bench_case,
          [&c, frames](benchmark::State& state) { RunPlayerModule(state, c, frames); },
          [&c, frames](benchmark::State& state) { RunPlayerBaseline(state, c, frames); });
    }
  }
  for (const PlayerCase& c : kPlayerCases) {
    if (!IsFitted(c)) continue;
    RegisterCallCostFit(
        c.name,
        [&c](std::int32_t frames) -> BenchFunction {
          // The factory is called with a length and returns a function that runs later, so the
          // length is copied into it.
          return [&c, frames](benchmark::State& state) { RunPlayerModule(state, c, frames); };
        },
        [&c](std::int32_t frames) -> BenchFunction {
          return [&c, frames](benchmark::State& state) { RunPlayerBaseline(state, c, frames); };
        });
  }
}

}  // namespace kestrel::bench
