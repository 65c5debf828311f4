// Mutation fuzzing of the patch reader and of the checks a render makes
// before its first block: every mutated bundled patch, and every patch whose
// SoundFont bank or SFZ instrument is mutated, must either read and set up,
// or fail with one line that names the patch. Run in the sanitizer
// build, where any out-of-bounds access or undefined behaviour aborts.
//
// KESTREL_FUZZ_RUNS and KESTREL_FUZZ_SEED set the number of runs and the
// seed; the default is a short run with a fixed seed. The patch being tried
// is always in <temp>/kestrel_fuzz_current.toml, for a run the sanitizer stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "kestrel/tool_runner.h"
#include "support/instrument_writer.h"
#include "tools/kestrel/patch_description.h"
#include "tools/kestrel/render_session.h"

namespace kestrel::tool::test {
namespace {

class Random {
 public:
  explicit Random(std::uint64_t seed) : m_state(seed ? seed : 1) {}
  std::uint64_t Next() {
    m_state ^= m_state << 13;
    m_state ^= m_state >> 7;
    m_state ^= m_state << 17;
    return m_state;
  }
  std::size_t Below(std::size_t bound) { return bound ? static_cast<std::size_t>(Next() % bound) : 0; }

 private:
  std::uint64_t m_state;
};

// Pieces of TOML and of patch values that reach the reader's less travelled paths.
const char* const kTokens[] = {"[", "]", "[[", "]]", "{", "}", "=", "\"", "'", "#", ",", ".", "\n", "\\", "\xff",
                               "\xc3", "1e999", "-1", "0", "nan", "inf", "4294967296", "true", "\"\"", "[#",
                               "= [}", "\"Level 1\"", "\"bank\"", "raw = { length = 9 }", "module = \"./x.so\"",
                               "duration = 0.01", "slot = 127", "\"Sample #\" = 1", "[[output]]\nfrom = \"a.b\"\n"};

std::string Mutate(const std::string& text, Random& random) {
  std::string out = text;
  const std::size_t edits = 1 + random.Below(2);
  for (std::size_t e = 0; e < edits; ++e) {
    const std::size_t at = random.Below(out.size() + 1);
    switch (random.Below(6)) {
      case 0:  // flip a bit
        if (!out.empty()) out[std::min(at, out.size() - 1)] ^= static_cast<char>(1u << random.Below(8));
        break;
      case 1:  // a random byte
        out.insert(at, 1, static_cast<char>(random.Below(256)));
        break;
      case 2:  // drop a run
        out.erase(at, random.Below(16));
        break;
      case 3:  // repeat a run elsewhere
        if (!out.empty()) {
          const std::size_t from = random.Below(out.size());
          out.insert(at, out.substr(from, random.Below(64)));
        }
        break;
      default:  // a token
        out.insert(at, kTokens[random.Below(sizeof kTokens / sizeof kTokens[0])]);
        break;
    }
  }
  return out;
}

std::uint64_t EnvironmentNumber(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::strtoull(text, nullptr, 0) : fallback;
}

enum class Outcome { kUnread, kRead, kSetUp };

// Reads the patch text and sets it up for its first blocks. A failure must be
// one line that names the patch; otherwise the test fails, naming `where`.
Outcome ReadAndSetUp(const std::string& text, const std::string& path, const std::string& where) {
  Outcome outcome = Outcome::kUnread;
  try {
    PatchDescription patch = ReadPatchText(text, path);
    outcome = Outcome::kRead;
    // A few blocks are enough to pass every check the set-up makes.
    patch.duration_seconds = std::min(patch.duration_seconds, 0.005);
    patch.events.clear();
    RenderSession session(patch);
    while (session.RenderBlock() != 0) {
    }
    outcome = Outcome::kSetUp;
  } catch (const ToolError& error) {
    const std::string message = error.what();
    if (message.rfind(path, 0) != 0 || message.find('\n') != std::string::npos) {
      ADD_FAILURE() << where << ": the message does not name the patch on one line: " << message;
    }
  }
  return outcome;
}

TEST(PatchFuzz, MutatedPatchesReadAndSetUpOrFailWithOneLineNamingThePatch) {
  setenv("KESTREL_MODULE_PATH", KESTREL_MODULE_DIR, 1);
  const std::uint64_t runs = EnvironmentNumber("KESTREL_FUZZ_RUNS", 5000);
  const std::uint64_t seed = EnvironmentNumber("KESTREL_FUZZ_SEED", 0x6b657374726c);
  const char* const examples[] = {"default.toml", "alternating_loops.toml", "loop_shift.toml",
                                  "repeating_envelope.toml", "audio_rate_trigger.toml"};
  std::vector<std::string> texts;
  for (const char* example : examples) texts.push_back(ReadFile(ExamplePath(example)));
  const std::string current = testing::TempDir() + "kestrel_fuzz_current.toml";
  Random random(seed);
  std::uint64_t read = 0, set_up = 0;
  for (std::uint64_t run = 0; run < runs; ++run) {
    const std::size_t pick = random.Below(texts.size());
    const std::string path = ExamplePath(examples[pick]);
    const std::string text = Mutate(texts[pick], random);
    // Kept on disk so that a run the sanitizer stops can be repeated with the tool.
    std::ofstream(current, std::ios::binary | std::ios::trunc) << text;
    const Outcome outcome = ReadAndSetUp(text, path, "run " + std::to_string(run) + " (seed " + std::to_string(seed) +
                                                         "), the patch is in " + current);
    if (HasFailure()) return;
    read += outcome != Outcome::kUnread ? 1 : 0;
    set_up += outcome == Outcome::kSetUp ? 1 : 0;
  }
  // The mutations must leave many patches readable, or the set-up is never reached.
  EXPECT_GT(read, runs / 10) << read << " of " << runs << " read";
  EXPECT_GT(set_up, 0u);
  std::printf("%llu runs: %llu read, %llu set up\n", static_cast<unsigned long long>(runs),
              static_cast<unsigned long long>(read), static_cast<unsigned long long>(set_up));
}

// Pieces of SFZ text for the instrument mutations.
const char* const kSfzTokens[] = {"<region>", "<group>", "<global>", "<control>", "<curve>", "sample=", "tone.wav",
                                  "loop_start=", "loop_end=", "offset=", "end=", "-1", "99999999999", "key=c#4",
                                  "lokey=", "pitch_keycenter=", "loop_mode=loop_continuous", "#define $X 7", "$X",
                                  "/*", "*/", "//", "default_path=../", "\\", "\n", "="};

std::string MutateSfz(const std::string& text, Random& random) {
  std::string out = Mutate(text, random);
  const std::size_t at = random.Below(out.size() + 1);
  out.insert(at, kSfzTokens[random.Below(sizeof kSfzTokens / sizeof kSfzTokens[0])]);
  return out;
}

TEST(PatchFuzz, MutatedInstrumentFilesSetUpOrFailWithOneLineNamingThePatch) {
  setenv("KESTREL_MODULE_PATH", KESTREL_MODULE_DIR, 1);
  const std::uint64_t runs = EnvironmentNumber("KESTREL_FUZZ_RUNS", 5000) / 2;
  const std::uint64_t seed = EnvironmentNumber("KESTREL_FUZZ_SEED", 0x6b657374726c);
  const std::string folder = FreshFolder("instrument_fuzz");

  kestrel::test::SoundFontSpec spec;
  std::vector<std::int16_t> frames;
  for (int i = 0; i < 300; ++i) frames.push_back(static_cast<std::int16_t>((i % 50) * 600 - 15000));
  spec.samples.push_back({"Tone", frames, 50, 250, 44100, 60, 0});
  spec.samples.push_back({"Click", std::vector<std::int16_t>(40, 9000), 0, 0, 22050, 72, 5});
  spec.instruments.push_back({"Tones",
                              {{kestrel::test::Generator(kestrel::test::kGenSampleModes, 1)},
                               {kestrel::test::KeyRange(0, 70), kestrel::test::Generator(kestrel::test::kGenSampleId, 0)},
                               {kestrel::test::KeyRange(71, 127), kestrel::test::Generator(kestrel::test::kGenSampleId, 1)}}});
  spec.presets.push_back({"Test", 0, 0, {{kestrel::test::Generator(kestrel::test::kGenInstrument, 0)}}});
  const std::vector<std::uint8_t> bank = kestrel::test::BuildSoundFont(spec);
  kestrel::test::WriteBytes(folder + "/tone.wav", kestrel::test::BuildWav(frames, kestrel::test::WavLoop{50, 249}));
  const std::string sfz = "#define $END 249\n<control> default_path=./\n<global> loop_mode=loop_sustain\n"
                          "<group> lokey=0 hikey=70 pitch_keycenter=c4\n<region> sample=tone.wav loop_start=50 "
                          "loop_end=$END offset=2 end=290\n<region> key=72 sample=tone.wav\n";

  auto patch_for = [&](const std::string& file, const std::string& selection) {
    return "sample_rate = 44100\nblock_size = 64\nduration = 0.005\n[[instance]]\nname = \"p\"\n"
           "module = \"sample_player\"\n[instance.pins]\n\"Active\" = \"ON\"\n\"Gate/Trigger\" = 10\n"
           "[bank]\nno_slack = true\n[[bank.slot]]\nslot = 0\nfile = \"" + file + "\"\n" + selection +
           "[[connect]]\nfrom = \"bank\"\nto = \"p.>Kestrel_Sample Link\"\n";
  };
  const std::string patch_path = folder + "/patch.toml";
  Random random(seed);
  std::uint64_t set_up = 0;
  for (std::uint64_t run = 0; run < runs; ++run) {
    const bool soundfont = run % 2 == 0;
    const std::string instrument = folder + (soundfont ? "/bank.sf2" : "/piano.sfz");
    if (soundfont) {
      // Mostly bytes changed in place, which keep the chunk sizes and reach the
      // records; sometimes runs dropped or repeated, which break them.
      std::vector<std::uint8_t> bytes = bank;
      if (random.Below(4) == 0) {
        const std::string text = Mutate(std::string(bank.begin(), bank.end()), random);
        bytes.assign(text.begin(), text.end());
      } else {
        for (std::size_t k = 1 + random.Below(3); k > 0; --k) {
          std::uint8_t& byte = bytes[random.Below(bytes.size())];
          byte = random.Below(2) ? static_cast<std::uint8_t>(random.Below(256))
                                 : static_cast<std::uint8_t>(byte ^ (1u << random.Below(8)));
        }
      }
      kestrel::test::WriteBytes(instrument, bytes);
    } else {
      const std::string text = MutateSfz(sfz, random);
      kestrel::test::WriteBytes(instrument, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    const int key = static_cast<int>(random.Below(128));
    const std::string selection = (soundfont ? "preset = \"Test\"\n" : "") + std::string("key = ") + std::to_string(key) + "\n";
    const Outcome outcome = ReadAndSetUp(patch_for(instrument, selection), patch_path,
                                         "run " + std::to_string(run) + " (seed " + std::to_string(seed) +
                                             "), the instrument is in " + instrument);
    if (HasFailure()) return;
    set_up += outcome == Outcome::kSetUp ? 1 : 0;
  }
  // Many mutations leave a playable sample, or the player is never reached.
  EXPECT_GT(set_up, runs / 10) << set_up << " of " << runs << " set up";
  std::printf("%llu runs: %llu set up\n", static_cast<unsigned long long>(runs),
              static_cast<unsigned long long>(set_up));
}

}  // namespace
}  // namespace kestrel::tool::test
