// The command line as a newcomer meets it, and where module libraries come from.
#include <gtest/gtest.h>

#include "kestrel/tool_runner.h"

namespace kestrel::tool::test {
namespace {

// Runs the tool once for each row and compares exit code and both streams. No arguments at all
// counts as a request for help and must succeed.
TEST(KestrelCommandLine, UsageVersionAndUnknownSubcommands) {
  struct Case {
    std::vector<std::string> arguments;
    int exit_code;
    std::string out_fragment;  // "" when nothing is printed on standard output
    std::string err_fragment;
  };
  // The misspelt 'rendr' is close enough to a subcommand to get a suggestion, while 'play' must
  // get none.
  const Case cases[] = {
      {{}, 0, "info", ""},
      {{"help"}, 0, "render", ""},
      {{"--help"}, 0, "synth", ""},
      {{"--version"}, 0, "kestrel 1.0", ""},
      {{"rendr"}, 1, "", "kestrel: unknown subcommand 'rendr' (did you mean 'render'?); 'kestrel help' lists them\n"},
      {{"play", "x.toml"}, 1, "", "kestrel: unknown subcommand 'play'; 'kestrel help' lists them\n"},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunTool(c.arguments);
    // The label for failures; the first row has no arguments, so there is no element 0 to read.
    const std::string shown = c.arguments.empty() ? "(none)" : c.arguments[0];
    EXPECT_EQ(run.exit_code, c.exit_code) << shown << ": " << run.err;
    if (c.out_fragment.empty()) {
      EXPECT_EQ(run.out, "") << shown;
    } else {
      EXPECT_NE(run.out.find(c.out_fragment), std::string::npos) << shown << ": " << run.out;
    }
    // An empty fragment is found at position 0 of any text, so this compares something only in the
    // rows that expect an error.
    EXPECT_NE(run.err.find(c.err_fragment), std::string::npos) << shown << ": " << run.err;
  }
  // Usage lists every subcommand.
  const ToolRun usage = RunTool({});
  for (const char* subcommand : {"info", "render", "synth", "help"}) {
    EXPECT_NE(usage.out.find(subcommand), std::string::npos) << subcommand;
  }
}

// Renders with a module that lies outside the usual folder, first by name and then by path. Each
// way is run once without and once with the setting that permits it, and the patch stays the same
// within a pair.
TEST(KestrelCommandLine, ModulesComeFromTheModuleFoldersOrFromPathsOnlyWhenAllowed) {
  const std::string folder = FreshFolder("module_path");
  const std::string extra = folder + "/extra";
  // The copy gets a new name, so finding 'copied_envelope' proves that the extra folder was
  // searched.
  const std::string copy_command = "mkdir -p '" + extra + "' && cp '" + std::string(KESTREL_MODULE_DIR) +
                                   "/stage_envelope.so' '" + extra + "/copied_envelope.so'";
  ASSERT_EQ(std::system(copy_command.c_str()), 0);
  // Ends inside the [[instance]] table, so the module line added to it completes the instance.
  const std::string header = "sample_rate = 44100\nduration = 0.05\n[[instance]]\nname = \"env\"\n";
  const std::string by_name = folder + "/by_name.toml";
  WriteFile(by_name, header + "module = \"copied_envelope\"\n");
  const std::string by_path = folder + "/by_path.toml";
  WriteFile(by_path, header + "module = \"extra/copied_envelope.so\"\n");

  const ToolRun unknown = RunTool({"render", by_name, "-o", folder + "/out"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_NE(unknown.err.find("module 'copied_envelope' not found"), std::string::npos) << unknown.err;
  // The first folder in the list doesn't exist; the search must go on to the second.
  const ToolRun found = RunTool({"render", by_name, "-o", folder + "/out"}, "env KESTREL_MODULE_PATH=/nonexistent:'" + extra + "'");
  EXPECT_EQ(found.exit_code, 0) << found.err;

  const ToolRun refused = RunTool({"render", by_path, "-o", folder + "/out"});
  EXPECT_EQ(refused.exit_code, 1);
  // The refusal has to tell the user which option would allow the path.
  EXPECT_NE(refused.err.find("--allow-module-path"), std::string::npos) << refused.err;
  const ToolRun allowed = RunTool({"render", by_path, "-o", folder + "/out", "--allow-module-path"});
  EXPECT_EQ(allowed.exit_code, 0) << allowed.err;
}

}  // namespace
}  // namespace kestrel::tool::test
