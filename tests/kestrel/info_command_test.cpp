/*
 * Runs the tool's info command on module libraries and compares what it prints with tables of
 * expected text. Each case goes through RunTool, which hands back the exit code and both output
 * streams, so a run is judged by all three. Successful runs must leave the error stream empty, and
 * failing ones must print nothing but a single error line. Fragments may match anywhere in the
 * output, and counting a marker covers the pins that no fragment names.
 */
#include <gtest/gtest.h>

#include "host/module_library.h"
#include "kestrel/tool_runner.h"

namespace kestrel::tool::test {
namespace {

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(KestrelInfo, DescribesEachModuleAsTextAndAsJson) {
  struct Case {
    std::string library;
    bool json;
    std::vector<std::string> fragments;
    // Text cases mark the rows whose direction is "in", JSON cases the index of each pin, so the
    // same envelope counts 47 one way and 49 the other.
    std::string pin_marker;
    std::size_t pin_count;
  };
  const Case cases[] = {
      {"stage_envelope", false,
       {"name:              Kestrel_EnvelopeV2_12", "identifier:        EnvelopeV2_12_Stage_Kestrel2007",
        "flags:             512 (bit 9, as the host defines it)", "interface version: 2230", "pins: 49",
        "Kestrel_Envelope Info>", "flags IO_UI_COMMUNICATION", "-10 to 10",
        // List defaults by item, long numbered lists condensed, the unit of each stage time.
        "Repeat From Stage                in   list     OFF=-1    OFF=-1, Start=0, 1 .. 11\n",
        "Shape 12                         in   list     Linear=0  Linear=0, Exp=1,",
        "Time 12                          in   float    \"0.0\"     seconds or milliseconds, as \"Time Mode\" selects\n"},
       " in   ", 47},
      {"sample_player", true,
       {"\"name\": \"Kestrel_Sample_Player\"", "\"identifier\": \"Sample_Player_Kestrel2007\"",
        "\"interface_version\": 2230", "\"about\": \"Sample Playback (Using Tone_Vault)\\nVer:2.56",
        "{\"text\": \"128\", \"value\": 127}", "{\"text\": \"Loop/Rel\", \"value\": 4}",
        "\"range\": {\"min\": 0.1, \"max\": 100}",
        "\"name\": \"Sample #\", \"direction\": \"in\", \"data_type\": \"list\", \"default\": \"0\", \"default_item\": {\"text\": \"1\", \"value\": 0}"},
       "\"index\": ", 23},
      {"sample_player", false,
       {"Sample #                         in   list     1=0       1 .. 128=0 .. 127\n",
        "Loop Shift Index                 in   list     0=0       0 .. 256\n"},
       " in   ", 20},
      {host::ModulePath("stage_envelope", KESTREL_MODULE_DIR), true,
       {"\"name\": \"Kestrel_EnvelopeV2_12\"", "\"dsp_number\": null", "\"flag_names\": [\"IO_UI_COMMUNICATION\"]"},
       "\"index\": ", 49},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments{"info", c.library};
    if (c.json) arguments.push_back("--json");
    const ToolRun run = RunTool(arguments);
    ASSERT_EQ(run.exit_code, 0) << c.library << ": " << run.err;
    EXPECT_EQ(run.err, "");
    for (const std::string& fragment : c.fragments) {
      EXPECT_NE(run.out.find(fragment), std::string::npos) << c.library << " lacks " << fragment << "\n" << run.out;
    }
    // The exact count also catches a pin listed twice, which the fragment search would let
    // through.
    EXPECT_EQ(Count(run.out, c.pin_marker), c.pin_count) << c.library;
  }
}

TEST(KestrelInfo, UnknownLibrariesFailWithTheNameAndNoOutput) {
  struct Case {
    std::string library;
    std::string fragment;
  };
  // This file exists but holds plain text, so the failure has to come from its content rather than
  // from a missing path.
  const std::string not_a_library = FreshFolder("info") + "/not_a_library.so";
  WriteFile(not_a_library, "text\n");
  const Case cases[] = {
      {"no_such_module", "module 'no_such_module' not found (looked in "},
      {"/nowhere/stage_envelope.so", "/nowhere/stage_envelope.so: no such module library"},
      {not_a_library, not_a_library},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunTool({"info", c.library});
    EXPECT_NE(run.exit_code, 0) << c.library;
    EXPECT_EQ(run.out, "") << c.library;
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(run.err.rfind("kestrel: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.fragment), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

}  // namespace
}  // namespace kestrel::tool::test
