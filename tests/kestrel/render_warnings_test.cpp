// A render that succeeds but is likely not what was meant says so: one
// warning line each on standard error, exit code 0, files written.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <vector>

#include "kestrel/tool_runner.h"

namespace kestrel::tool::test {
namespace {

// Building blocks of the patches below, each ending in a newline so that they can be joined.
// kHeader comes first, since TOML would put its bare keys into whatever table stood before them.
// The warnings name line numbers, so a line added to one of these strings shifts the expected
// positions.
const std::string kHeader = "sample_rate = 44100\nduration = 0.1\n";
const std::string kPlayer = "[[instance]]\nname = \"player\"\nmodule = \"sample_player\"\n";
// The patch is written to a temporary folder, so a path relative to the examples would not be
// found from there.
const std::string kBank = "[bank]\n[[bank.slot]]\nslot = 0\nfile = \"" + ExamplePath("samples/noise_burst.wav") +
                          "\"\n[[connect]]\nfrom = \"bank\"\nto = \"player.>Kestrel_Sample Link\"\n";
const std::string kGate = "[[event]]\nat = 0\npin = \"player.Gate/Trigger\"\nvalue = 1\n";

// A float WAV of `frames` frames whose first `loud` samples are 2.0, the rest 0.5.
void WriteLoudFile(const std::string& path, int frames, int loud) {
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  // In a helper, ASSERT leaves just this function; the failure is recorded and the calling test
  // goes on.
  ASSERT_NE(file, nullptr);
  std::vector<float> samples(static_cast<std::size_t>(frames), 0.5f);
  // The value 2.0 survives because the file holds floats; a PCM format would stop at full scale.
  // The count must not exceed the number of frames.
  for (int i = 0; i < loud; ++i) samples[static_cast<std::size_t>(i)] = 2.0f;
  sf_writef_float(file, samples.data(), frames);
  sf_close(file);
}

TEST(KestrelRenderWarnings, SilenceInactivityMissingSamplesAndClippingAreReported) {
  const std::string folder = FreshFolder("warnings");
  const std::string loud = folder + "/loud.wav";
  // The duration of 0.1 seconds at 44100 Hz is 4410 frames, so the file fills the whole render,
  // and its 300 samples at 2.0 are the 300 that the clipping warning counts.
  WriteLoudFile(loud, 4410, 300);
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> format;  // extra arguments
    std::vector<std::string> warnings;  // after "kestrel: <patch>:"
  };
  const Case cases[] = {
      {"a playing player", kHeader + kPlayer + "pins = { \"Active\" = \"ON\" }\n" + kBank + kGate +
                               "[[output]]\nfrom = \"player.Left\"\n",
       {}, {}},
      {"an inactive player",
       kHeader + kPlayer + kBank + kGate + "[[output]]\nfrom = \"player.Left\"\n", {},
       {"17:1: warning: output player_Left.wav is silent (every sample is 0)",
        "3:1: warning: instance 'player' stayed inactive (\"Active\" OFF): its outputs are silent; set \"Active\" = "
        "\"ON\""}},
      {"a player without a bank link",
       kHeader + kPlayer + "pins = { \"Active\" = \"ON\" }\n" + kGate + "[[output]]\nfrom = \"player.Left\"\n", {},
       {"11:1: warning: output player_Left.wav is silent (every sample is 0)",
        "3:1: warning: player 'player' has no bank link: connect from = \"bank\" to = \"player.>Kestrel_Sample Link\"; "
        "it plays nothing"}},
      {"\"Sample #\" as a number selects the item of that value",
       kHeader + kPlayer + "pins = { \"Active\" = \"ON\", \"Sample #\" = 1 }\n" + kBank + kGate +
           "[[output]]\nfrom = \"player.Left\"\n",
       {},
       {"18:1: warning: output player_Left.wav is silent (every sample is 0)",
        "6:40: warning: player 'player': \"Sample #\" = 1 (a number: the item of value 1, which is \"2\") selects bank "
        "slot 1, which is empty; it plays nothing"}},
      {"an event selecting an empty slot",
       kHeader + kPlayer + "pins = { \"Active\" = \"ON\" }\n" + kBank + kGate +
           "[[event]]\nat = 0.05\npin = \"player.Sample #\"\nvalue = \"7\"\n[[output]]\nfrom = \"player.Left\"\n",
       {},
       {"21:9: warning: player 'player': \"Sample #\" 7 selects bank slot 6, which is empty; it plays nothing"}},
      {"clipping in a PCM format",
       kHeader + "[[instance]]\nname = \"env\"\nmodule = \"stage_envelope\"\npins = { \"Active\" = \"ON\" }\n" +
           "[[stream]]\npin = \"env.Gate/Trigger\"\nkind = \"file\"\nfile = \"" + loud + "\"\n" +
           "[[output]]\nfrom = \"env.Gate/Trigger\"\nname = \"gate\"\n",
       {"--format", "pcm16"},
       {"11:1: warning: output gate.wav clipped 300 samples beyond full scale; --format float keeps them"}},
      {"no clipping in float",
       kHeader + "[[instance]]\nname = \"env\"\nmodule = \"stage_envelope\"\npins = { \"Active\" = \"ON\" }\n" +
           "[[stream]]\npin = \"env.Gate/Trigger\"\nkind = \"file\"\nfile = \"" + loud + "\"\n" +
           "[[output]]\nfrom = \"env.Gate/Trigger\"\nname = \"gate\"\n",
       {}, {}},
  };
  for (const Case& c : cases) {
    const std::string patch = folder + "/patch.toml";
    WriteFile(patch, c.text);
    // Emptied for each case, so files from the case before cannot satisfy the check below.
    const std::string out = FreshFolder("warnings_out");
    std::vector<std::string> arguments = {"render", patch, "-o", out};
    arguments.insert(arguments.end(), c.format.begin(), c.format.end());
    const ToolRun run = RunTool(arguments);
    EXPECT_EQ(run.exit_code, 0) << c.what << ": " << run.err;
    EXPECT_FALSE(FilesIn(out).empty()) << c.what;
    std::string expected;
    for (const std::string& warning : c.warnings) expected += "kestrel: " + patch + ":" + warning + "\n";
    // Compares the whole text: an extra, missing or reordered warning fails, and an empty list
    // means that nothing may be printed.
    EXPECT_EQ(run.err, expected) << c.what;
  }
}

}  // namespace
}  // namespace kestrel::tool::test
