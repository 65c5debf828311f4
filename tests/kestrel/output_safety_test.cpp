// Where kestrel render writes: only into the output folder, all files or
// none, never over a file the patch reads, and nothing left behind when it
// fails or is stopped.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "kestrel/tool_runner.h"

namespace kestrel::tool::test {
namespace {

// A patch of one envelope written to `name.wav` and `name.svg` (plus its display plot).
std::string EnvelopePatch(const std::string& name, double duration_seconds, int sample_rate = 44100) {
  // std::to_string writes a double with six decimals, so 0.1 becomes "duration = 0.100000". The
  // name is pasted in unescaped, so it must hold no quote or backslash. The instance name env is
  // what the extra plot, env_display.svg, is named after.
  return "sample_rate = " + std::to_string(sample_rate) + "\nduration = " + std::to_string(duration_seconds) +
         "\n[[instance]]\nname = \"env\"\nmodule = \"stage_envelope\"\n"
         "pins = { \"Active\" = \"ON\", \"Level 1\" = 5, \"Time 1\" = 0.01 }\n"
         "[[event]]\nat = 0\npin = \"env.Gate/Trigger\"\nvalue = 1\n"
         "[[output]]\nfrom = \"env.Env.Out\"\nname = \"" + name + "\"\n";
}

// Only out.svg is blocked in each case; out.wav is an ordinary file that a render may replace. A
// tool that wrote its files one at a time could replace the wav before meeting the obstacle, so
// the old text in out.wav is what shows that all or none were written.
TEST(KestrelOutputSafety, AnythingInTheWayOfOneFileLeavesTheFolderAsItWas) {
  struct Case {
    const char* what;
    std::function<void(const std::string& folder)> block;  // puts something where out.svg goes
    // The message from the file name on; the check puts "kestrel: ", the folder and a slash before
    // it and a newline after it.
    std::string error;
  };
  const Case cases[] = {
      {"a folder", [](const std::string& folder) { mkdir((folder + "/out.svg").c_str(), 0777); },
       "out.svg: is in the way (a folder); nothing was written"},
      {"a link to a file elsewhere",
       [](const std::string& folder) { symlink((folder + "/../elsewhere").c_str(), (folder + "/out.svg").c_str()); },
       "out.svg: is in the way (not a file); nothing was written"},
  };
  for (const Case& c : cases) {
    // The second case needs a folder without the first case's out.svg, because symlink does not
    // replace a name that already exists.
    const std::string base = FreshFolder("in_the_way");
    const std::string folder = base + "/out";
    mkdir(folder.c_str(), 0777);
    WriteFile(folder + "/out.wav", "an older render");
    c.block(folder);
    WriteFile(base + "/patch.toml", EnvelopePatch("out", 0.1));
    const ToolRun run = RunTool({"render", base + "/patch.toml", "-o", folder});
    EXPECT_EQ(run.exit_code, 1) << c.what;
    EXPECT_EQ(run.out, "") << c.what;
    EXPECT_EQ(run.err, "kestrel: " + folder + "/" + c.error + "\n") << c.what;
    EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"out.svg", "out.wav"})) << c.what << ": hidden leftovers?";
    EXPECT_EQ(ReadFile(folder + "/out.wav"), "an older render") << c.what;
    // The link points to base/elsewhere, which does not exist. Opening out.svg for writing would
    // follow the link and create that file here, where the listing of the output folder would not
    // show it.
    EXPECT_EQ(FilesIn(base), (std::vector<std::string>{"out", "patch.toml"})) << c.what << ": written outside";
  }
}

TEST(KestrelOutputSafety, ARenderReplacesTheFilesOfAnEarlierRender) {
  const std::string base = FreshFolder("replace");
  WriteFile(base + "/patch.toml", EnvelopePatch("out", 0.1));
  WriteFile(base + "/out.wav", "an older render");
  const ToolRun run = RunTool({"render", base + "/patch.toml", "-o", base});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(FilesIn(base), (std::vector<std::string>{"env_display.svg", "out.svg", "out.wav", "patch.toml"}));
  // A WAV file begins with the four bytes RIFF; the older text would give "an o".
  EXPECT_EQ(ReadFile(base + "/out.wav").substr(0, 4), "RIFF");
}

TEST(KestrelOutputSafety, RefusesAnEmptyOutputFolderAndOutputsOverFilesThePatchReads) {
  const std::string base = FreshFolder("inputs");
  WriteFile(base + "/patch.toml", EnvelopePatch("out", 0.1));
  const ToolRun empty = RunTool({"render", base + "/patch.toml", "-o", ""});
  EXPECT_EQ(empty.exit_code, 1);
  EXPECT_EQ(empty.err, "kestrel: -o: the output folder must not be empty (-o . is this folder)\n");

  // The bank's sample and a file stream read from the folder the render goes to.
  const std::string sample = ReadFile(ExamplePath("samples/noise_burst.wav"));
  WriteFile(base + "/tone.wav", sample);
  WriteFile(base + "/gate.wav", sample);
  const std::string player =
      "sample_rate = 44100\nduration = 0.1\n"
      "[[instance]]\nname = \"player\"\nmodule = \"sample_player\"\npins = { \"Active\" = \"ON\" }\n"
      "[bank]\n[[bank.slot]]\nslot = 0\nfile = \"tone.wav\"\n"
      "[[connect]]\nfrom = \"bank\"\nto = \"player.>Kestrel_Sample Link\"\n"
      "[[stream]]\npin = \"player.Gate/Trigger\"\nkind = \"file\"\nfile = \"gate.wav\"\n";
  struct Case {
    std::string output_name;
    int read_line;
  };
  for (const Case& c : {Case{"tone", 8}, Case{"gate", 14}}) {
    WriteFile(base + "/player.toml", player + "[[output]]\nfrom = \"player.Left\"\nname = \"" + c.output_name + "\"\n");
    const ToolRun run = RunTool({"render", base + "/player.toml", "-o", base});
    EXPECT_EQ(run.exit_code, 1) << c.output_name;
    EXPECT_EQ(run.err, "kestrel: " + base + "/player.toml:18:1: the output " + base + "/" + c.output_name +
                           ".wav is a file the patch reads (" + base + "/player.toml:" + std::to_string(c.read_line) +
                           "); choose another output folder or name\n")
        << c.output_name;
    EXPECT_EQ(ReadFile(base + "/" + c.output_name + ".wav"), sample) << c.output_name;
  }
  // The exact list also covers the run with the empty folder name: no out.wav, out.svg or display
  // plot may appear beside the patch.
  EXPECT_EQ(FilesIn(base), (std::vector<std::string>{"gate.wav", "patch.toml", "player.toml", "tone.wav"}));
}

TEST(KestrelOutputSafety, AWriteThatFailsPartWayLeavesTheFolderAsItWas) {
  // A file size limit of 64 KB makes the writes fail as on a full disk.
  const std::string base = FreshFolder("full_disk");
  // Two seconds at 44100 Hz are 88200 frames, more than 65536 bytes even at one byte a frame, so
  // the wav cannot fit under the limit. A much shorter render could fit and succeed.
  WriteFile(base + "/patch.toml", EnvelopePatch("out", 2.0));
  const std::string folder = base + "/out";
  mkdir(folder.c_str(), 0777);
  WriteFile(folder + "/out.wav", "an older render");
  // The semicolon makes the limit a shell command of its own that runs before the tool. Crossing
  // the limit raises SIGXFSZ, which by default ends the process; exit code 1 with a message needs
  // the write to return its error instead.
  const ToolRun run = RunTool({"render", base + "/patch.toml", "-o", folder}, "ulimit -f 128;");
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "kestrel: " + folder + "/out.wav: cannot write: File too large; nothing was written\n");
  EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"out.wav"});
  EXPECT_EQ(ReadFile(folder + "/out.wav"), "an older render");
}

TEST(KestrelOutputSafety, ATerminatedRenderLeavesTheFolderAsItWas) {
  // Ten minutes at 192 kHz takes the tool several seconds; it is stopped well before.
  const std::string base = FreshFolder("terminated");
  WriteFile(base + "/patch.toml", EnvelopePatch("out", 600.0, 192000));
  const std::string folder = base + "/out";
  mkdir(folder.c_str(), 0777);
  WriteFile(folder + "/out.wav", "an older render");
  // Both signals use the same folder, so the INT run starts from whatever the TERM run left.
  for (const char* signal : {"TERM", "INT"}) {
    // Without --preserve-status, timeout would report its own code 124 in place of the tool's: 143
    // after TERM, 130 after INT.
    const ToolRun run =
        RunTool({"render", base + "/patch.toml", "-o", folder}, std::string("timeout --preserve-status -s ") + signal + " 0.5");
    EXPECT_EQ(run.exit_code, 128 + (std::string(signal) == "TERM" ? SIGTERM : SIGINT)) << signal << ": " << run.err;
    EXPECT_EQ(run.out, "") << signal;
    EXPECT_EQ(run.err, "kestrel: interrupted; no file was written\n") << signal;
    EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"out.wav"}) << signal;
    EXPECT_EQ(ReadFile(folder + "/out.wav"), "an older render") << signal;
  }
}

}  // namespace
}  // namespace kestrel::tool::test
