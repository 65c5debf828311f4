// Every bundled example rendered as a user renders it, and its audio checked
// for what the example shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "kestrel/tool_runner.h"
#include "tools/kestrel/midi_file.h"

namespace kestrel::tool::test {
namespace {

struct Channel {
  double sample_rate = 0.0;
  std::vector<float> samples;
};

// The first channel of a rendered file.
Channel ReadFirstChannel(const std::string& path) {
  const AudioFile file = ReadAudio(path);
  Channel channel;
  channel.sample_rate = file.sample_rate_hz;
  const std::size_t step = static_cast<std::size_t>(std::max(1, file.channels));
  for (std::size_t i = 0; i < file.interleaved.size(); i += step) channel.samples.push_back(file.interleaved[i]);
  return channel;
}

// RMS level in dBFS of the samples in [from, to) seconds.
double LevelDb(const Channel& channel, double from_seconds, double to_seconds) {
  const auto first = static_cast<std::size_t>(from_seconds * channel.sample_rate);
  const auto last = std::min(channel.samples.size(), static_cast<std::size_t>(to_seconds * channel.sample_rate));
  double sum = 0.0;
  for (std::size_t i = first; i < last; ++i) sum += static_cast<double>(channel.samples[i]) * channel.samples[i];
  const double rms = last > first ? std::sqrt(sum / static_cast<double>(last - first)) : 0.0;
  return rms > 0.0 ? 20.0 * std::log10(rms) : -400.0;
}

Channel Render(const std::string& example, const std::string& output) {
  const std::string out = FreshFolder("example_" + example);
  const ToolRun run = RunTool({"render", ExamplePath(example), "-o", out});
  EXPECT_EQ(run.exit_code, 0) << example << ": " << run.err;
  return ReadFirstChannel(out + "/" + output + ".wav");
}

// The example with more outputs ("name" = "instance.pin" each); the rendered folder.
std::string RenderWithOutputs(const std::string& example, const std::vector<std::pair<std::string, std::string>>& taps) {
  const std::string folder = FreshFolder("tapped_" + example);
  std::string extra;
  for (const auto& [name, pin] : taps) extra += "\n[[output]]\nname = \"" + name + "\"\nfrom = \"" + pin + "\"\n";
  const std::string out = folder + "/out";
  const ToolRun run = RunTool({"render", ExampleAtBlockSize(example, 64, folder, extra), "-o", out});
  EXPECT_EQ(run.exit_code, 0) << example << ": " << run.err;
  return out;
}

double SecondsOf(const Channel& channel) { return static_cast<double>(channel.samples.size()) / channel.sample_rate; }

// Notes end in a release: the last 50 ms are silent (below -60 dBFS) and the
// loudness falls steadily from the release on, with no jump at the end.
TEST(Examples, NotesEndInAReleaseAndTheEndIsSilent) {
  struct Case {
    const char* example;
    const char* output;
    double release_seconds, release_length_seconds;
  };
  const Case cases[] = {
      {"default.toml", "voice", 1.6, 0.3},
      {"alternating_loops.toml", "pad", 1.2, 0.22},
      {"loop_shift.toml", "steps", 1.2, 0.22},
      {"four_notes.toml", "notes", 1.5 + 0.8, 0.08},
      {"pitch_scoop.toml", "scoop", 1.4 + 0.8, 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.example);
    const Channel audio = Render(c.example, c.output);
    ASSERT_FALSE(audio.samples.empty());
    const double end = static_cast<double>(audio.samples.size()) / audio.sample_rate;
    EXPECT_LT(LevelDb(audio, end - 0.05, end), -60.0);
    EXPECT_GT(LevelDb(audio, c.release_seconds - 0.1, c.release_seconds), -20.0) << "the note sounds before its release";
    double previous = LevelDb(audio, c.release_seconds, c.release_seconds + 0.02);
    for (double t = c.release_seconds + 0.02; t + 0.02 <= c.release_seconds + c.release_length_seconds; t += 0.02) {
      const double level = LevelDb(audio, t, t + 0.02);
      EXPECT_LT(level, previous + 0.5) << "the release grows louder at " << t << " s";
      previous = level;
    }
    EXPECT_LT(LevelDb(audio, c.release_seconds + c.release_length_seconds, end), -60.0);
  }
}

// The gain example: the output is the player's times the envelope, sample
// for sample, so it is 20 log10(0.6) below the player while each note
// sustains at 6, and silent after each release while the player's loop
// plays on.
TEST(Examples, TheGainExamplesLoudnessFollowsItsEnvelope) {
  const std::string out = RenderWithOutputs("four_notes.toml", {{"dry", "voice.Left"}, {"envelope", "amp.Env.Out"}});
  const Channel notes = ReadFirstChannel(out + "/notes.wav");
  const Channel dry = ReadFirstChannel(out + "/dry.wav");
  const Channel envelope = ReadFirstChannel(out + "/envelope.wav");
  ASSERT_EQ(notes.samples.size(), dry.samples.size());
  ASSERT_EQ(envelope.samples.size(), dry.samples.size());
  for (std::size_t i = 0; i < notes.samples.size(); ++i) {
    ASSERT_EQ(notes.samples[i], dry.samples[i] * envelope.samples[i]) << "at sample " << i;
  }
  const double sustain_db = 20.0 * std::log10(0.6);
  for (const double start : {0.0, 0.5, 1.0, 1.5}) {
    SCOPED_TRACE(testing::Message() << "note at " << start << " s");
    EXPECT_NEAR(envelope.samples[static_cast<std::size_t>((start + 0.3) * 44100)], 0.6f, 1e-6f);
    EXPECT_NEAR(LevelDb(notes, start + 0.25, start + 0.35) - LevelDb(dry, start + 0.25, start + 0.35), sustain_db, 0.01);
    EXPECT_GT(LevelDb(dry, start + 0.4 + 0.08, start + 0.5), -30.0) << "the player plays on";
    if (start < 1.5) {
      EXPECT_LT(LevelDb(notes, start + 0.4 + 0.08, start + 0.5), -100.0) << "released";
    }
  }
  EXPECT_LT(LevelDb(notes, 2.38, SecondsOf(notes)), -100.0);
}

// The MIDI example plays every note of its file: sound while each note
// sustains, at a level that follows the note's velocity, silence in the gaps
// between them, and a render that covers the whole file.
TEST(Examples, TheMidiMelodyPlaysEveryNoteOfItsFileAtItsVelocity) {
  const Channel melody = Render("midi_melody.toml", "melody");
  const std::vector<MidiNote> notes = ReadMidiNotes(ExamplePath("samples/melody.mid"));
  ASSERT_FALSE(notes.empty());
  EXPECT_NEAR(SecondsOf(melody), notes.back().end_seconds + 1.0, 0.01);
  std::vector<double> level_less_velocity;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const MidiNote& note = notes[i];
    SCOPED_TRACE(testing::Message() << "note " << i << " at " << note.start_seconds << " s");
    // Past the envelope's attack and decay (125 ms), before the shortest note ends (170 ms).
    const double level = LevelDb(melody, note.start_seconds + 0.13, note.start_seconds + 0.165);
    EXPECT_GT(level, -20.0);
    level_less_velocity.push_back(level - 20.0 * std::log10(note.velocity / 127.0));
    if (i + 1 < notes.size()) {
      EXPECT_LT(LevelDb(melody, note.end_seconds + 0.045, notes[i + 1].start_seconds), -80.0) << "gap after the note";
    }
  }
  const auto [low, high] = std::minmax_element(level_less_velocity.begin(), level_less_velocity.end());
  EXPECT_LT(*high - *low, 1.0) << "levels do not follow the velocities";
  EXPECT_LT(LevelDb(melody, SecondsOf(melody) - 0.5, SecondsOf(melody)), -100.0);
}

// The scoop example's rate: each note starts three semitones low and is at its
// pitch after the scoop's 80 ms (the rate pin's buffer carries a tenth).
TEST(Examples, ThePitchScoopStartsEachNoteLowAndRisesIntoIt) {
  const std::string out = RenderWithOutputs("pitch_scoop.toml", {});
  const Channel rate = ReadFirstChannel(out + "/rate.wav");
  struct Note {
    double start_seconds;
    int key;
  };
  for (const Note note : {Note{0.0, 67}, Note{0.7, 64}, Note{1.4, 60}}) {
    SCOPED_TRACE(note.key);
    const double ratio = std::exp2((note.key - 60) / 12.0);
    const auto at = [&](double seconds) { return rate.samples[static_cast<std::size_t>(std::lround(seconds * 44100))]; };
    EXPECT_NEAR(at(note.start_seconds), 0.1 * ratio * 0.841, 2e-4);
    EXPECT_LT(at(note.start_seconds + 0.04), 0.1 * ratio * 0.999);
    EXPECT_GT(at(note.start_seconds + 0.04), at(note.start_seconds + 0.02));
    EXPECT_NEAR(at(note.start_seconds + 0.09), 0.1 * ratio, 1e-6);
  }
}

// The melody examples/README.md shows a newcomer, rendered as written there:
// four notes, each heard, the last one released to silence.
TEST(Examples, TheReadmesMelodyRendersAsWritten) {
  const std::string readme = ReadFile(ExamplePath("README.md"));
  const auto section = readme.find("## A melody in a few lines");
  ASSERT_NE(section, std::string::npos);
  const auto begin = readme.find("```toml\n", section);
  ASSERT_NE(begin, std::string::npos);
  const auto end = readme.find("```", begin + 8);
  ASSERT_NE(end, std::string::npos);
  const std::string folder = FreshFolder("readme_melody");
  WriteFile(folder + "/melody.toml", WithExampleSamples(readme.substr(begin + 8, end - begin - 8)));
  const ToolRun run = RunTool({"render", folder + "/melody.toml", "-o", folder + "/out"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const Channel melody = ReadFirstChannel(folder + "/out/melody.wav");
  for (const double start : {0.0, 0.5, 1.0, 1.5}) {
    EXPECT_GT(LevelDb(melody, start + 0.1, start + 0.3), -20.0) << "note at " << start << " s";
  }
  EXPECT_LT(LevelDb(melody, 2.45, SecondsOf(melody)), -100.0);
}

// Peaks of a signal: samples within 1e-4 of its maximum that follow a sample
// below half of it since the last peak.
int CountPeaks(const Channel& channel, double from_seconds, double to_seconds) {
  const auto first = static_cast<std::size_t>(from_seconds * channel.sample_rate);
  const auto last = std::min(channel.samples.size(), static_cast<std::size_t>(to_seconds * channel.sample_rate));
  const float top = *std::max_element(channel.samples.begin(), channel.samples.end());
  int peaks = 0;
  bool armed = true;
  for (std::size_t i = first; i < last; ++i) {
    if (armed && channel.samples[i] > top - 1e-4f) {
      ++peaks;
      armed = false;
    } else if (channel.samples[i] < 0.5f * top) {
      armed = true;
    }
  }
  return peaks;
}

// The repeating envelope (0.4 s a cycle, Level 1 = 8 at its peak) runs its
// cycle again and again while the gate is high from 0.1 to 1.5 s, then ends
// at 0; the audio-rate one is retriggered by every cycle of its 220 Hz gate.
TEST(Examples, TheEnvelopesRepeatAndRetriggerAsTheirExamplesSay) {
  const Channel cycle = Render("repeating_envelope.toml", "cycle");
  EXPECT_NEAR(*std::max_element(cycle.samples.begin(), cycle.samples.end()), 0.8f, 1e-4f);
  EXPECT_EQ(CountPeaks(cycle, 0.0, 1.5), 4);  // at 0.14, 0.54, 0.94 and 1.34 s
  EXPECT_EQ(CountPeaks(cycle, 1.5, SecondsOf(cycle)), 0);
  EXPECT_EQ(cycle.samples.back(), 0.0f);

  const Channel osc = Render("audio_rate_trigger.toml", "osc");
  EXPECT_NEAR(*std::max_element(osc.samples.begin(), osc.samples.end()), 1.0f, 1e-3f);
  EXPECT_EQ(CountPeaks(osc, 0.0, SecondsOf(osc)), 11);  // 220 Hz for 50 ms
}

}  // namespace
}  // namespace kestrel::tool::test
