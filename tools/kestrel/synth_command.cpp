#include "tools/kestrel/synth_command.h"

#include <sndfile.h>

#include <cstdint>

#include "tools/kestrel/example_melody.h"
#include "tools/kestrel/output_files.h"
#include "tools/kestrel/tool_error.h"

namespace kestrel::tool {

namespace {

constexpr int kRateHz = 44100;
constexpr double kPi = 3.14159265358979323846;

struct Loop {
  int mode;  // SF_LOOP_*
  int start_frame;
  int end_frame;  // exclusive
};

struct Sample {
  std::string name;
  std::vector<std::vector<double>> channels;
  const Loop* loop;
};

std::int16_t ToPcm16(double value) {
  const double scaled = value * 32767.0;
  const double clamped = scaled > 32767.0 ? 32767.0 : (scaled < -32767.0 ? -32767.0 : scaled);
  // Round half away from zero, by hand, so no rounding mode matters.
  return static_cast<std::int16_t>(clamped >= 0.0 ? static_cast<int>(clamped + 0.5) : -static_cast<int>(0.5 - clamped));
}

// Harmonics k = 1.. of a fundamental whose period is period_frames, with
// amplitude gains[k - 1].
double Harmonics(int frame, double period_frames, const std::vector<double>& gains) {
  double sum = 0.0;
  for (std::size_t k = 0; k < gains.size(); ++k) {
    sum += gains[k] * SineOfTurns(static_cast<double>(frame) * static_cast<double>(k + 1) / period_frames);
  }
  return sum;
}

// A tone whose period is exactly 200 frames, so a loop of whole periods is seamless.
Sample LoopedTone() {
  static const Loop loop{SF_LOOP_FORWARD, 4400, 4400 + 200 * 40};
  const int frames = 22050;
  std::vector<double> mono(frames);
  const std::vector<double> gains{0.5, 0.25, 0.12, 0.06, 0.03};
  for (int i = 0; i < frames; ++i) {
    const double attack = i < 400 ? i / 400.0 : 1.0;
    mono[i] = attack * Harmonics(i, 200.0, gains);
  }
  return {"looped_tone.wav", {mono}, &loop};
}

// A stereo pad with a slow sweep of its upper partials; the loop bounces.
Sample BouncingPad() {
  static const Loop loop{SF_LOOP_ALTERNATING, 2000, 14000};
  const int frames = 17640;
  std::vector<double> left(frames), right(frames);
  for (int i = 0; i < frames; ++i) {
    const double sweep = 0.5 + 0.5 * SineOfTurns(i / 16000.0);
    const std::vector<double> gains{0.4, 0.2 * sweep, 0.15 * (1.0 - sweep), 0.1 * sweep};
    left[i] = Harmonics(i, 300.0, gains);
    right[i] = Harmonics(i, 301.5, gains);
  }
  return {"bouncing_pad.wav", {left, right}, &loop};
}

// Eight sections of 2205 frames, each a different pitch, so moving a loop of
// one section by whole sections is plain to hear; the loop is the first one.
Sample SteppedSections() {
  static const Loop loop{SF_LOOP_FORWARD, 0, 2205};
  const int section = 2205;
  const int frames = section * 8;
  const double periods[8] = {245.0, 220.5, 196.0, 183.75, 163.33333333333334, 147.0, 122.5, 110.25};
  std::vector<double> mono(frames);
  for (int i = 0; i < frames; ++i) {
    const int s = i / section;
    mono[i] = 0.6 * SineOfTurns((i - s * section) / periods[s]);
  }
  return {"stepped_sections.wav", {mono}, &loop};
}

// A decaying burst of deterministic noise, no loop.
Sample NoiseBurst() {
  const int frames = 4410;
  std::vector<double> mono(frames);
  std::uint32_t state = 0x2545F491u;
  double decay = 1.0;
  for (int i = 0; i < frames; ++i) {
    state = state * 1664525u + 1013904223u;
    const double white = static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    mono[i] = 0.7 * decay * white;
    decay *= 0.9990;
  }
  return {"noise_burst.wav", {mono}, nullptr};
}

void WriteSample(const Sample& sample, const std::string& path, const std::string& shown_path) {
  SF_INFO info{};
  info.samplerate = kRateHz;
  info.channels = static_cast<int>(sample.channels.size());
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) throw ToolError(shown_path + ": cannot write: " + sf_strerror(nullptr));
  if (sample.loop) {
    SF_INSTRUMENT instrument{};
    instrument.basenote = 60;
    instrument.velocity_lo = 1;
    instrument.velocity_hi = 127;
    instrument.key_lo = 0;
    instrument.key_hi = 127;
    instrument.loop_count = 1;
    instrument.loops[0].mode = sample.loop->mode;
    instrument.loops[0].start = static_cast<unsigned>(sample.loop->start_frame);
    instrument.loops[0].end = static_cast<unsigned>(sample.loop->end_frame);
    sf_command(file, SFC_SET_INSTRUMENT, &instrument, sizeof instrument);
  }
  const std::size_t frames = sample.channels[0].size();
  std::vector<short> interleaved(frames * sample.channels.size());
  for (std::size_t c = 0; c < sample.channels.size(); ++c) {
    for (std::size_t i = 0; i < frames; ++i) interleaved[i * sample.channels.size() + c] = ToPcm16(sample.channels[c][i]);
  }
  const sf_count_t written = sf_writef_short(file, interleaved.data(), static_cast<sf_count_t>(frames));
  if (sf_close(file) != 0 || written != static_cast<sf_count_t>(frames)) {
    throw ToolError(shown_path + ": cannot write all frames");
  }
}

}  // namespace

double SineOfTurns(double phase_turns) {
  // Reduce to [-0.5, 0.5) turns, then to [-0.25, 0.25] by symmetry.
  double t = phase_turns - static_cast<double>(static_cast<std::int64_t>(phase_turns));
  if (t >= 0.5) t -= 1.0;
  if (t < -0.5) t += 1.0;
  if (t > 0.25) t = 0.5 - t;
  if (t < -0.25) t = -0.5 - t;
  const double x = 2.0 * kPi * t;
  const double x2 = x * x;
  // Taylor series to x^17: error below 1e-15 on [-pi/2, pi/2].
  double term = x;
  double sum = x;
  for (int n = 1; n <= 8; ++n) {
    term *= -x2 / static_cast<double>((2 * n) * (2 * n + 1));
    sum += term;
  }
  return sum;
}

std::vector<std::string> SynthesizeExampleSamples(const std::string& folder) {
  OutputBatch batch(folder);
  for (const Sample& sample : {LoopedTone(), BouncingPad(), SteppedSections(), NoiseBurst()}) {
    WriteSample(sample, batch.Reserve(sample.name), batch.Folder() + "/" + sample.name);
  }
  WriteExampleMelody(batch.Reserve(kMelodyFileName), batch.Folder() + "/" + kMelodyFileName);
  return batch.Commit();
}

}  // namespace kestrel::tool
