// Polyphony: 64 voices, each a sample player at its own fixed ratio whose
// left output a gain stage multiplies by an envelope that keeps cycling
// through its segments, run by the host as one patch in 64-sample blocks at
// 48 kHz. The baseline renders the same amount of work with the plain loops:
// per voice and block, a fixed-step interpolation, a curve run and a product.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench_case.h"
#include "bench_host.h"
#include "envelope_baselines.h"
#include "envelope_setup.h"
#include "host/patch.h"
#include "host/sample_bank.h"
#include "player_baselines.h"
#include "player_sample.h"
#include "registration.h"

namespace kestrel::bench {
namespace {

constexpr std::int32_t kVoices = 64;
constexpr std::int32_t kPolyphonyBlockFrames = 64;
// Not a multiple of the 64-sample block, so segment ends fall inside blocks: the first comes 28
// samples into the 24th block.
constexpr std::int32_t kVoiceSegmentFrames = 1500;

// Ratios spread over a little more than an octave, none of them unity.
double VoiceRatio(std::int32_t voice) { return 0.55 + 0.0173 * voice; }

// Gives a voice an envelope that repeats from segment 0. Even segments head for 0.9, 0.8, 0.7 and
// so on, odd ones for 0.1, so the level keeps moving. The module and the baseline both take their
// settings from here.
EnvelopeSettings VoiceEnvelope(std::int32_t voice) {
  EnvelopeSettings settings;
  settings.milliseconds = true;
  settings.repeat_from = 0;
  for (int j = 0; j < kEnvelopeSegments; ++j) {
    settings.levels[j] = (j % 2 == 0) ? 0.9f - 0.05f * static_cast<float>(j) : 0.1f;
    // The remainder keeps the shape number below kStepShape, and adding the voice number shifts
    // the order of shapes from one voice to the next.
    settings.shapes[j] = static_cast<std::int16_t>((j + voice) % kStepShape);
    // Divides by the samples that one unit of the time pin stands for, so that the module's
    // segments last 1500 samples like the baseline's.
    settings.times[j] = kVoiceSegmentFrames / (0.1f * kMillisecondsSamplesPerUnit);
  }
  return settings;
}

SampleSettings VoiceSample() {
  SampleSettings settings;
  settings.play_mode = kPlayModeLoopRelease;
  return settings;
}

struct Voices {
  // One sample serves all the voices through its link value. It is declared before the patch so
  // that it is built first and destroyed last.
  PlayerSample sample{false, VoiceSample()};
  host::Patch patch;
  std::vector<host::InstanceId> players;
  std::vector<host::InstanceId> envelopes;
  std::vector<host::InstanceId> gains;

  // Builds the three instances of each voice, sets their feeds and connects the player and the
  // envelope to the gain. The patch starts after the last voice is complete.
  Voices() : patch(host::PatchOptions{kEnvelopeSampleRate, kPolyphonyBlockFrames}) {
    for (std::int32_t voice = 0; voice < kVoices; ++voice) {
      const host::InstanceId player = patch.Add(BenchLibrary("sample_player"));
      host::Instance& instance = patch.At(player);
      const std::vector<NamedFeed> feeds = {
          {">Kestrel_Sample Link", host::PinFeed::Float(sample.bank.LinkValue())},
          {"Playback Rate (ratio)",
           host::PinFeed::Float(static_cast<float>(VoiceRatio(voice) / 10.0))},
          {"Gate/Trigger", host::PinFeed::Float(1.0f)},
          {"Active", host::PinFeed::Integer(1)}};
      for (const NamedFeed& named : feeds) {
        patch.SetStartFeed(player, instance.DspNumberOf(named.pin_name), named.feed);
      }
      players.push_back(player);

      const host::InstanceId envelope = patch.Add(BenchLibrary("stage_envelope"));
      host::Instance& envelope_instance = patch.At(envelope);
      for (const NamedFeed& named : EnvelopeFeeds(VoiceEnvelope(voice))) {
        patch.SetStartFeed(envelope, envelope_instance.DspNumberOf(named.pin_name), named.feed);
      }
      envelopes.push_back(envelope);

      const host::InstanceId gain = patch.Add(BenchLibrary("gain"));
      patch.Connect(player, "Left", gain, "Audio In");
      patch.Connect(envelope, "Env.Out", gain, "Gain");
      gains.push_back(gain);
    }
    patch.Start();
  }

  // Whether every voice wrote a block that is not all silence, with only
  // finite samples: a voice that stopped or went to sleep would cost nothing.
  bool AllPlaying(std::string& problem) {
    // Looks at the output buffers left by the last block, so at least one block must have been
    // processed. It stops at the first fault and writes the problem text only when it returns
    // false.
    for (std::int32_t voice = 0; voice < kVoices; ++voice) {
      for (const auto& [id, pin] : {std::pair{players[voice], "Left"},
                                     std::pair{envelopes[voice], "Env.Out"},
                                     std::pair{gains[voice], "Audio Out"}}) {
        host::Instance& instance = patch.At(id);
        const float* out = instance.Buffer(instance.DspNumberOf(pin));
        bool sounding = false;
        for (std::int32_t i = 0; i < kPolyphonyBlockFrames; ++i) {
          // Tested before the silence check, because a NaN compares unequal to zero and would
          // otherwise count as sound.
          if (!std::isfinite(out[i])) {
            problem = "voice " + std::to_string(voice) + " wrote a non-finite " + pin + " sample";
            return false;
          }
          // One nonzero sample is enough, since a working voice may well pass through zero.
          sounding = sounding || out[i] != 0.0f;
        }
        if (!sounding || instance.Sleeping()) {
          problem = "voice " + std::to_string(voice) + " is silent on " + pin;
          return false;
        }
      }
    }
    return true;
  }
};

void RunPolyphonyModule(benchmark::State& state) {
  Voices voices;
  // Past the first segments, so every envelope has changed shape at least once.
  voices.patch.ProcessBlocks(2 * kVoiceSegmentFrames / kPolyphonyBlockFrames);
  std::string problem;
  if (!voices.AllPlaying(problem)) {
    state.SkipWithError(problem.c_str());
    return;
  }
  for (auto _ : state) {
    voices.patch.ProcessBlock();
    benchmark::ClobberMemory();
  }
  // Checked again after timing, since a voice that fell silent during the loop would make the
  // result look too cheap.
  if (!voices.AllPlaying(problem)) state.SkipWithError(problem.c_str());
}

// Where a baseline voice stands between blocks: its 32.32 sample position and step, the current
// segment with the samples left in it, the progress through its curve and the level the segment
// started from.
struct BaselineVoice {
  std::uint64_t position = 0;
  std::uint64_t step = 0;
  int segment = 0;
  std::int32_t segment_left = kVoiceSegmentFrames;
  float progress = 0.0f;
  float level = 0.0f;
};

void RunPolyphonyBaseline(benchmark::State& state) {
  PlayerSample sample(false, VoiceSample());
  const float* frames = sample.bank.LeftFrames(0);
  const std::uint64_t wrap = static_cast<std::uint64_t>(sample.length_frames / 2) << 32;
  // A block starting below this frame, 32640, stays inside the sample: the fastest voice has ratio
  // 0.55 + 0.0173 x 63, about 1.64, and covers about 105 frames in 64 samples, less than the 128
  // set aside.
  const std::uint64_t last_start =
      static_cast<std::uint64_t>(sample.length_frames - 2 * kPolyphonyBlockFrames) << 32;
  std::vector<BaselineVoice> voices(kVoices);
  std::vector<EnvelopeSettings> envelopes;
  for (std::int32_t voice = 0; voice < kVoices; ++voice) {
    voices[voice].step =
        static_cast<std::uint64_t>(std::llround(VoiceRatio(voice) * 4294967296.0));
    envelopes.push_back(VoiceEnvelope(voice));
  }
  // StepMonoFrames writes two channels, so right must exist although the product uses left alone.
  std::vector<float> left(kPolyphonyBlockFrames), right(kPolyphonyBlockFrames),
      out(kPolyphonyBlockFrames), voice_out(kPolyphonyBlockFrames);
  const float progress_step = 1.0f / static_cast<float>(kVoiceSegmentFrames);
  for (auto _ : state) {
    for (std::int32_t v = 0; v < kVoices; ++v) {
      BaselineVoice& voice = voices[v];
      if (voice.position >= last_start) voice.position -= wrap;
      voice.position = StepMonoFrames(frames, voice.position, voice.step, left.data(),
                                      right.data(), kPolyphonyBlockFrames);
      std::int32_t done = 0;
      while (done < kPolyphonyBlockFrames) {
        // Ends the run at the segment's end or the block's end, whichever comes first. With 28
        // samples left in the segment, a block is rendered as runs of 28 and 36.
        const std::int32_t run = std::min(voice.segment_left, kPolyphonyBlockFrames - done);
        const EnvelopeSettings& envelope = envelopes[v];
        const float target = envelope.levels[voice.segment];
        voice.progress = RenderCurve(envelope.shapes[voice.segment], voice.level,
                                     target - voice.level, voice.progress, progress_step,
                                     out.data() + done, run);
        done += run;
        voice.segment_left -= run;
        if (voice.segment_left == 0) {
          // The next segment starts from the exact target rather than from the curve's last
          // sample, so rounding errors do not build up over the cycles.
          voice.level = target;
          // Wraps to segment 0 after the last one, matching repeat_from = 0 in the module's
          // settings.
          voice.segment = (voice.segment + 1) % kEnvelopeSegments;
          voice.segment_left = kVoiceSegmentFrames;
          voice.progress = 0.0f;
        }
      }
      for (std::int32_t i = 0; i < kPolyphonyBlockFrames; ++i) voice_out[i] = left[i] * out[i];
    }
    benchmark::ClobberMemory();
  }
}

}  // namespace

void RegisterPolyphonyCases() {
  // One iteration renders 64 x 64 = 4096 voice-samples, which makes the table's figures
  // nanoseconds per voice-sample. A target of 0 means the case is reported but cannot miss.
  BenchCase polyphony{"polyphony: 64 x (player step + envelope + gain) @64",
                      kVoices * kPolyphonyBlockFrames,
                      0.0, false};
  // A positive count makes the table also print how many voices one core could run.
  polyphony.voices = kVoices;
  RegisterCase(polyphony, RunPolyphonyModule, RunPolyphonyBaseline);
}

}  // namespace kestrel::bench
