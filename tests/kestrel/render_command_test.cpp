/*
 * Runs the kestrel program as a separate process on example patches and checks what a user would
 * get: exit code, printed text and the files written. Each test makes folders with FreshFolder,
 * passes them to the tool with -o and reads the results back through ReadAudio or ReadFile. The
 * checks range from file names, lengths and headers to pitch, stored digests and exact equality
 * between block sizes. ASSERT guards the renders whose files are read later, so a failed one ends
 * the test.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "kestrel/tool_runner.h"
#include "support/render_digest.h"

namespace kestrel::tool::test {
namespace {

// getline drops the newline, so a final newline adds no empty entry: "a\nb\n" gives two lines and
// empty text gives none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(KestrelRender, RendersEveryExampleToAudioAndPlots) {
  struct Case {
    std::string patch;
    std::vector<std::string> files;
    std::size_t frames;
    std::vector<int> channels;  // per audio file, in order
  };
  // FilesIn sorts by byte value, so each list must be in that order: '.' comes before '_', which
  // puts pitch.wav ahead of pitch_display.svg. The channel counts follow the order in which the
  // tool prints its audio files. Frames are counted per channel: 110250 is 2.5 seconds at 44100
  // Hz.
  const Case cases[] = {
      {"default.toml",
       {"amp_display.svg", "pitch.svg", "pitch.wav", "pitch_display.svg", "voice.svg", "voice.wav",
        "voice_spectrogram.png"},
       110250, {1, 1}},
      {"alternating_loops.toml",
       {"amp_display.svg", "pad.svg", "pad.wav", "pad_position.svg", "pad_position.wav", "pad_spectrogram.png"},
       70560, {2, 1}},
      {"loop_shift.toml",
       {"amp_display.svg", "steps.svg", "steps.wav", "steps_position.svg", "steps_position.wav",
        "steps_spectrogram.png"},
       66150, {1, 1}},
      {"four_notes.toml", {"amp_display.svg", "notes.svg", "notes.wav", "notes_spectrogram.png"}, 145530, {1}},
      {"midi_melody.toml", {"amp_display.svg", "melody.svg", "melody.wav", "melody_spectrogram.png"}, 362321, {1}},
      {"pitch_scoop.toml",
       {"amp_display.svg", "rate.svg", "rate.wav", "scoop.svg", "scoop.wav", "scoop_display.svg",
        "scoop_spectrogram.png"},
       141120, {1, 1}},
      {"repeating_envelope.toml", {"cycle.svg", "cycle.wav", "cycle_display.svg"}, 88200, {1}},
      {"audio_rate_trigger.toml", {"osc.svg", "osc.wav", "osc_display.svg", "osc_gate.svg", "osc_gate.wav"}, 2205,
       {1, 1}},
  };
  for (const Case& c : cases) {
    const std::string out = FreshFolder("render_" + c.patch);
    const ToolRun run = RunTool({"render", ExamplePath(c.patch), "-o", out});
    ASSERT_EQ(run.exit_code, 0) << c.patch << ": " << run.err;
    EXPECT_EQ(run.err, "") << "progress must stay quiet when standard error is not a terminal";
    EXPECT_EQ(FilesIn(out), c.files) << c.patch;
    std::size_t audio_index = 0;
    for (const std::string& line : Lines(run.out)) {
      // rfind from position 0 can match only at the start, so this is a prefix test: each printed
      // line has to be a path inside the output folder.
      ASSERT_EQ(line.rfind(out + "/", 0), 0u) << line;
      if (line.size() > 4 && line.compare(line.size() - 4, 4, ".wav") == 0) {
        const AudioFile audio = ReadAudio(line);
        EXPECT_EQ(audio.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT) << line;
        EXPECT_EQ(audio.sample_rate_hz, 44100) << line;
        // Guards the index below: an extra audio file ends the test instead of reading past the
        // channel list.
        ASSERT_LT(audio_index, c.channels.size()) << line;
        EXPECT_EQ(audio.channels, c.channels[audio_index++]) << line;
        // ReadAudio leaves channels at 0 for an unreadable file, and max keeps that from dividing
        // by zero. For pad.wav, 141120 interleaved values over 2 channels give 70560 frames.
        EXPECT_EQ(audio.interleaved.size() / std::max(1, audio.channels), c.frames) << line;
        float peak = 0.0f;
        for (float sample : audio.interleaved) peak = std::max(peak, std::fabs(sample));
        EXPECT_GT(peak, 0.0f) << line << " is silent";
      } else if (line.size() > 4 && line.compare(line.size() - 4, 4, ".png") == 0) {
        const std::string png = ReadFile(line);
        EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << line;
        EXPECT_GT(png.size(), 10000u) << line;
      } else {
        const std::string svg = ReadFile(line);
        EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u) << line;
        EXPECT_TRUE(svg.find("<polyline") != std::string::npos || svg.find("<polygon") != std::string::npos) << line;
        // Not-a-number coordinates print as this text. The search covers labels too, so no text in
        // a plot may contain it.
        EXPECT_EQ(svg.find("nan"), std::string::npos) << line;
        EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n") << line;
      }
    }
    // Catches expected audio files that were not printed, which the loop alone would pass over.
    EXPECT_EQ(audio_index, c.channels.size()) << c.patch;
  }
}

// The lag, within [shortest, longest], at which the samples best match themselves.
int StrongestPeriod(const std::vector<float>& samples, int shortest, int longest) {
  // For each lag, sums the products of the samples with a copy of themselves shifted by that lag;
  // the sum is largest where peaks meet peaks. The sums are not normalised, and a longer lag has
  // fewer products: 13230 samples give 13170 at lag 60 and 13110 at lag 120. Silent or empty input
  // returns the shortest lag, as equal sums do not replace the first.
  int best_lag = shortest;
  double best = -1e300;
  for (int lag = shortest; lag <= longest; ++lag) {
    double sum = 0.0;
    for (std::size_t i = 0; i + static_cast<std::size_t>(lag) < samples.size(); ++i) sum += samples[i] * samples[i + lag];
    if (sum > best) {
      best = sum;
      best_lag = lag;
    }
  }
  return best_lag;
}

TEST(KestrelRender, PlaysTheSoundFontExampleAtItsKeyOrSaysHowToInstallTheBank) {
  const std::string bank = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
  const std::string folder = FreshFolder("soundfont");
  std::string text = ReadFile(ExamplePath("soundfont_flute.toml"));
  // The closing quote is left off, so whatever follows the path in the example stays as it is. If
  // the example stops naming this bank, find returns npos and replace throws, which fails the
  // test.
  const std::string slot_file = "file = \"" + bank;
  text.replace(text.find(slot_file), slot_file.size(), "file = \"/usr/share/sounds/sf2/Kestrel_Missing.sf2");
  WriteFile(folder + "/missing.toml", text);
  // Done before the skip, so the install hint is tested with or without the bank.
  const ToolRun missing = RunTool({"render", folder + "/missing.toml", "-o", folder + "/missing"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("apt-get install fluid-soundfont-gm"), std::string::npos) << missing.err;

  if (!std::ifstream(bank).good()) GTEST_SKIP() << bank << " is not installed (scripts/setup installs it)";
  const ToolRun run = RunTool({"render", ExamplePath("soundfont_flute.toml"), "-o", folder + "/out"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const AudioFile audio = ReadAudio(folder + "/out/flute.wav");
  // 141120 values are 3.2 seconds of one channel. The size has to hold before the slice below is
  // taken, which covers 0.1 to 0.4 seconds.
  ASSERT_EQ(audio.interleaved.size(), 141120u);
  // The first note, key 72 (523.25 Hz): a period of 84.3 samples at 44.1 kHz.
  const std::vector<float> first_note(audio.interleaved.begin() + 4410, audio.interleaved.begin() + 17640);
  // The lag is a whole number, so 83 to 85 pass. The range stops short of 168, about twice the
  // period, where the samples would match themselves again.
  EXPECT_NEAR(StrongestPeriod(first_note, 60, 120), 84, 1);
}

TEST(KestrelRender, ShowsProgressOnlyWhenStandardErrorIsATerminal) {
  const std::string out = FreshFolder("progress");
  // script(1) gives the program a terminal and copies what it shows.
  const std::string command = "script -qec \"'" + std::string(KESTREL_TOOL_PATH) + "' render '" +
                              ExamplePath("repeating_envelope.toml") + "' -o '" + out + "' >/dev/null\" /dev/null";
  // The tool's standard output goes to /dev/null inside the quoted command, so the pipe carries
  // what it writes to standard error. The -e option makes script return the tool's exit code, and
  // the last /dev/null takes the place of its log file.
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string shown;
  char buffer[256];
  while (std::size_t read = fread(buffer, 1, sizeof buffer, pipe)) shown.append(buffer, read);
  ASSERT_EQ(pclose(pipe), 0) << shown;
  EXPECT_NE(shown.find("rendering " + ExamplePath("repeating_envelope.toml")), std::string::npos) << shown;
  EXPECT_NE(shown.find("100%"), std::string::npos) << shown;

  const ToolRun quiet = RunTool({"render", ExamplePath("repeating_envelope.toml"), "-o", out});
  ASSERT_EQ(quiet.exit_code, 0);
  EXPECT_EQ(quiet.err, "");
}

TEST(KestrelRender, EnvelopeDisplayMarksTheSustainAndRepeatPoints) {
  const std::string out = FreshFolder("render_display");
  ASSERT_EQ(RunTool({"render", ExamplePath("default.toml"), "-o", out}).exit_code, 0);
  const std::string sustained = ReadFile(out + "/pitch_display.svg");
  // The brackets around the text match a whole label. The checks for an absent label leave the
  // closing one off to catch any wording, and each is paired with a label that must be present, so
  // a missing file cannot pass.
  EXPECT_NE(sustained.find(">sustain (P2)<"), std::string::npos);
  EXPECT_EQ(sustained.find(">repeat from"), std::string::npos);
  ASSERT_EQ(RunTool({"render", ExamplePath("repeating_envelope.toml"), "-o", out}).exit_code, 0);
  const std::string repeating = ReadFile(out + "/cycle_display.svg");
  EXPECT_EQ(repeating.find(">sustain"), std::string::npos);
  EXPECT_NE(repeating.find(">repeat from P0<"), std::string::npos);
}

TEST(KestrelRender, WritesTheSampleFormatAskedFor) {
  struct Case {
    std::string name;
    int subtype;
  };
  const Case cases[] = {{"float", SF_FORMAT_FLOAT}, {"pcm16", SF_FORMAT_PCM_16}, {"pcm24", SF_FORMAT_PCM_24}};
  const std::string reference_folder = FreshFolder("format_reference");
  ASSERT_EQ(RunTool({"render", ExamplePath("repeating_envelope.toml"), "-o", reference_folder}).exit_code, 0);
  const AudioFile reference = ReadAudio(reference_folder + "/cycle.wav");
  for (const Case& c : cases) {
    const std::string out = FreshFolder("format_" + c.name);
    const ToolRun run = RunTool({"render", ExamplePath("repeating_envelope.toml"), "-o", out, "--format", c.name});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const AudioFile audio = ReadAudio(out + "/cycle.wav");
    EXPECT_EQ(audio.format, SF_FORMAT_WAV | c.subtype) << c.name;
    ASSERT_EQ(audio.interleaved.size(), reference.interleaved.size());
    // One 16-bit step is 1/32768: a sample of 1.0 stored as 32767 reads back exactly that much
    // lower. The other formats get two 24-bit steps, about 2.4e-7, so float too is compared within
    // a tolerance and not bit for bit.
    const float tolerance = c.subtype == SF_FORMAT_PCM_16 ? 1.0f / 32768 : 1.0f / 8388608 * 2;
    for (std::size_t i = 0; i < audio.interleaved.size(); ++i) {
      ASSERT_NEAR(audio.interleaved[i], reference.interleaved[i], tolerance) << c.name << " sample " << i;
    }
  }
  const std::string out = FreshFolder("format_bad");
  const ToolRun run = RunTool({"render", ExamplePath("repeating_envelope.toml"), "-o", out, "--format", "mp3"});
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.err.find("--format mp3: must be float, pcm16 or pcm24"), std::string::npos) << run.err;
  EXPECT_TRUE(FilesIn(out).empty());
}

TEST(KestrelRender, DefaultPatchMatchesTheStoredReference) {
  const std::string digest_file = std::string(KESTREL_SOURCE_DIR) + "/tests/kestrel/reference_digests.txt";
  // Not const, because a writing run replaces the two entries below and then stores the whole set
  // again, other scenarios included.
  auto digests = kestrel::test::ReadDigestFile(digest_file);
  const std::string out = FreshFolder("reference");
  const ToolRun run = RunTool({"render", ExamplePath("default.toml"), "-o", out});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  for (const std::string name : {"voice", "pitch"}) {
    kestrel::test::RenderDigest digest;
    digest.Add(ReadAudio(out + "/" + name + ".wav").interleaved);
    const std::string scenario = "default_" + name;
    if (kestrel::test::ShouldWriteDigests()) {
      digests[scenario] = digest.Value();
      continue;
    }
    ASSERT_TRUE(digests.count(scenario)) << scenario << " is missing from " << digest_file;
    EXPECT_EQ(kestrel::test::DigestHex(digest.Value()), kestrel::test::DigestHex(digests[scenario])) << scenario;
  }
  // Reached only after a successful render, so a failed one leaves the stored file alone.
  if (kestrel::test::ShouldWriteDigests()) {
    ASSERT_TRUE(kestrel::test::WriteDigestFile(digest_file, digests));
  }
}

// The player's own output, before the examples' gain stages, added as an output of its own.
TEST(KestrelRender, PlayerAudioIsTheSameAtBlockSizes1And64And4096) {
  struct Case {
    std::string example;
    std::string player_pins;
  };
  const Case cases[] = {{"alternating_loops.toml", "[\"pad.Left\", \"pad.Right\"]"}, {"loop_shift.toml", "\"steps.Left\""}};
  for (const Case& c : cases) {
    const std::string folder = FreshFolder("blocks_" + c.example);
    // The leading newline keeps the table header on its own line even if the example ends without
    // one.
    const std::string dry_output = "\n[[output]]\nname = \"player_dry\"\nfrom = " + c.player_pins + "\n";
    std::vector<AudioFile> renders;
    for (int block_size : {1, 64, 4096}) {
      const std::string out = folder + "/" + std::to_string(block_size);
      const ToolRun run =
          RunTool({"render", ExampleAtBlockSize(c.example, block_size, folder, dry_output), "-o", out});
      ASSERT_EQ(run.exit_code, 0) << run.err;
      renders.push_back(ReadAudio(out + "/player_dry.wav"));
    }
    // Lengths and samples must be exactly equal, with block size 64 as the common side. An
    // unreadable file is already a failure in ReadAudio, so three empty results cannot pass.
    EXPECT_EQ(renders[0].interleaved, renders[1].interleaved) << c.example << " at block sizes 1 and 64";
    EXPECT_EQ(renders[2].interleaved, renders[1].interleaved) << c.example << " at block sizes 4096 and 64";
  }
}

}  // namespace
}  // namespace kestrel::tool::test
