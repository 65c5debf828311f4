/*
 * Runs the synth command into an empty folder and compares its output with the sample files kept
 * under the examples, then checks the loop points of those kept files and the accuracy of
 * SineOfTurns. The first test ties generated and kept files together, so the loop table in the
 * second describes both.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "host/sample_bank_file.h"
#include "kestrel/tool_runner.h"
#include "tools/kestrel/synth_command.h"

namespace kestrel::tool::test {
namespace {

TEST(KestrelSynth, RegeneratesTheCommittedExampleSamplesFrameForFrame) {
  const std::string out = FreshFolder("synth");
  const ToolRun run = RunTool({"synth", "-o", out});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<std::string> names = FilesIn(out);
  EXPECT_EQ(names, FilesIn(ExamplePath("samples")));
  // Two empty folders would also compare equal above, and the loop would then check nothing.
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    // MIDI files must match byte for byte. Audio files are compared after loading, by rate,
    // samples and loop, so differences elsewhere in the file do not matter.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".mid") == 0) {
      EXPECT_EQ(ReadFile(out + "/" + name), ReadFile(ExamplePath("samples/" + name))) << name;
      continue;
    }
    const SampleFile made = LoadSampleFile(out + "/" + name);
    const SampleFile committed = LoadSampleFile(ExamplePath("samples/" + name));
    EXPECT_EQ(made.sample_rate_hz, committed.sample_rate_hz) << name;
    EXPECT_EQ(made.left, committed.left) << name;
    EXPECT_EQ(made.right, committed.right) << name;
    // Ends the test unless both have a loop or neither does, which makes reading committed.loop
    // below valid.
    ASSERT_EQ(made.loop.has_value(), committed.loop.has_value()) << name;
    if (made.loop) {
      EXPECT_EQ(made.loop->start_frame, committed.loop->start_frame) << name;
      EXPECT_EQ(made.loop->end_frame, committed.loop->end_frame) << name;
      EXPECT_EQ(made.loop->mode, committed.loop->mode) << name;
    }
  }
}

TEST(KestrelSynth, LoopedExamplesCarryTheirLoopsAndModes) {
  struct Case {
    const char* name;
    int channels;
    std::int32_t loop_start, loop_end;
    SampleLoopMode mode;
  };
  const Case cases[] = {
      {"looped_tone.wav", 1, 4400, 12400, SampleLoopMode::kForward},
      {"bouncing_pad.wav", 2, 2000, 14000, SampleLoopMode::kAlternate},
      {"stepped_sections.wav", 1, 0, 2205, SampleLoopMode::kForward},
  };
  for (const Case& c : cases) {
    const SampleFile file = LoadSampleFile(ExamplePath(std::string("samples/") + c.name));
    EXPECT_EQ(file.channel_count, c.channels) << c.name;
    ASSERT_TRUE(file.loop) << c.name;
    EXPECT_EQ(file.loop->start_frame, c.loop_start) << c.name;
    EXPECT_EQ(file.loop->end_frame, c.loop_end) << c.name;
    EXPECT_EQ(file.loop->mode, c.mode) << c.name;
  }
  // The counterexample: a file without a loop must not be given one by the loader.
  EXPECT_FALSE(LoadSampleFile(ExamplePath("samples/noise_burst.wav")).loop);
}

TEST(KestrelSynth, OwnSineAgreesWithTheLibrarySine) {
  double worst = 0.0;
  // Covers about four turns either way, as 4000 / 997 is 4.01. The steps within one turn give 997
  // different phases.
  for (int i = -4000; i <= 4000; ++i) {
    const double turns = i / 997.0;
    worst = std::max(worst, std::fabs(SineOfTurns(turns) - std::sin(2.0 * 3.14159265358979323846 * turns)));
  }
  EXPECT_LT(worst, 1e-12);
}

}  // namespace
}  // namespace kestrel::tool::test
