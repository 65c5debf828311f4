// Mutation fuzzing of the patch reader and of the checks a render makes
// before its first block: every mutated bundled patch must either read and
// set up, or fail with one line that names the patch. Run in the sanitizer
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
    try {
      PatchDescription patch = ReadPatchText(text, path);
      ++read;
      // A few blocks are enough to pass every check the set-up makes.
      patch.duration_seconds = std::min(patch.duration_seconds, 0.005);
      patch.events.clear();
      RenderSession session(patch);
      while (session.RenderBlock() != 0) {
      }
      ++set_up;
    } catch (const ToolError& error) {
      const std::string message = error.what();
      if (message.rfind(path, 0) != 0 || message.find('\n') != std::string::npos) {
        FAIL() << "run " << run << " (seed " << seed << "): the message does not name the patch on one line: "
               << message << "\n the patch is in " << current;
      }
    }
  }
  // The mutations must leave many patches readable, or the set-up is never reached.
  EXPECT_GT(read, runs / 10) << read << " of " << runs << " read";
  EXPECT_GT(set_up, 0u);
  std::printf("%llu runs: %llu read, %llu set up\n", static_cast<unsigned long long>(runs),
              static_cast<unsigned long long>(read), static_cast<unsigned long long>(set_up));
}

}  // namespace
}  // namespace kestrel::tool::test
