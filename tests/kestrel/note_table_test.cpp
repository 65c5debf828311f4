// Notes in a patch: note names, the events a [notes] table and its [[note]]
// entries become, and --midi on the command line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "kestrel/tool_runner.h"
#include "tools/kestrel/note_table.h"
#include "tools/kestrel/patch_description.h"

namespace kestrel::tool::test {
namespace {

using ::testing::HasSubstr;

TEST(NoteTable, NoteNamesGiveMidiNumbers) {
  struct Case {
    const char* name;
    // Empty for text that is not a note name and for names whose number falls outside 0 to 127.
    std::optional<int> number;
  };
  // Octave -1 starts at 0, so C4 is 12 * 5 = 60. The accidental is added after the octave and may
  // cross its border: Cb4 is 60 - 1 = 59. The same sum puts G#9 at 128 and Cb-1 at -1, both just
  // out of range, and C10 at 132.
  const Case cases[] = {
      {"C4", 60},  {"A4", 69},  {"c4", 60},   {"C#4", 61}, {"Db4", 61},        {"B3", 59},
      {"Cb4", 59}, {"C-1", 0},  {"G9", 127},  {"E#2", 41}, {"G#9", std::nullopt}, {"Cb-1", std::nullopt},
      {"H4", std::nullopt},     {"C", std::nullopt},       {"C10", std::nullopt}, {"", std::nullopt},
      {"C 4", std::nullopt},    {"4C", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(NoteNumberOfName(c.name), c.number) << '"' << c.name << '"';
}

// At 1000 samples per second: a note name, a MIDI number and a ratio, each
// pitch against root D4 (62); every gate input gets every gate change.
TEST(NoteTable, NotesBecomeEventsOnTheNamedInputs) {
  PatchDescription patch = ReadPatchText(
      "sample_rate = 1000\n"
      "[notes]\n"
      "gate = [\"env.Gate/Trigger\", \"voice.Gate/Trigger\"]\n"
      "rate = \"voice.Playback Rate (ratio)\"\n"
      "velocity = \"amp.Gain\"\n"
      "root = \"D4\"\n"
      "[[note]]\nat = 0.1\nlength = 0.2\npitch = \"E4\"\n"
      "[[note]]\nat = 0.5\nlength = 0.1\npitch = 50\nvelocity = 64\n"
      "[[note]]\nat = 0.6\nlength = 0.2\npitch = 1.5\n",
      "notes.toml");
  // Works on the patch in place, adding the events and filling in the duration, so it has to run
  // before either is checked.
  ExpandNotes(patch);
  struct Expected {
    int clock;
    const char* pin;
    double value;
  };
  // E4 is 64, two semitones above the root, and pitch 50 is twelve below it, which halves the
  // rate.
  const double e4 = std::exp2(2.0 / 12.0), d3 = 0.5;
  // At a shared clock the rate and velocity come before the gates, so both are set when the gate
  // rises. The second note would end at 600, just where the third starts; its gate falls at 599
  // instead, leaving one low sample so that the gate can rise again. A note without a velocity
  // gets the full 10.
  const Expected expected[] = {
      {100, "voice.Playback Rate (ratio)", e4}, {100, "amp.Gain", 10.0},
      {100, "env.Gate/Trigger", 10.0},         {100, "voice.Gate/Trigger", 10.0},
      {300, "env.Gate/Trigger", 0.0},          {300, "voice.Gate/Trigger", 0.0},
      {500, "voice.Playback Rate (ratio)", d3}, {500, "amp.Gain", 64 / 127.0 * 10.0},
      {500, "env.Gate/Trigger", 10.0},         {500, "voice.Gate/Trigger", 10.0},
      {599, "env.Gate/Trigger", 0.0},          {599, "voice.Gate/Trigger", 0.0},
      {600, "voice.Playback Rate (ratio)", 1.5}, {600, "amp.Gain", 10.0},
      {600, "env.Gate/Trigger", 10.0},         {600, "voice.Gate/Trigger", 10.0},
      {800, "env.Gate/Trigger", 0.0},          {800, "voice.Gate/Trigger", 0.0},
  };
  // Stops the test on a mismatch, since the loop below uses the same index for both lists.
  ASSERT_EQ(patch.events.size(), std::size(expected));
  for (std::size_t i = 0; i < patch.events.size(); ++i) {
    const EventDescription& event = patch.events[i];
    SCOPED_TRACE(testing::Message() << "event " << i);
    // Times are kept in seconds, where 0.599 has no exact binary form, so they are rounded to a
    // sample number before comparing.
    EXPECT_EQ(std::lround(event.at_seconds * 1000.0), expected[i].clock);
    EXPECT_EQ(event.pin.instance + "." + event.pin.pin, expected[i].pin);
    EXPECT_TRUE(event.value.is_number);
    EXPECT_NEAR(event.value.number, expected[i].value, 1e-12);
  }
  // No duration given: the last note's end and a second for its release.
  EXPECT_NEAR(patch.duration_seconds, 0.8 + kReleaseTailSeconds, 1e-12);
}

TEST(NoteTable, AGivenDurationCutsTheNotesPastIt) {
  PatchDescription patch = ReadPatchText(
      "sample_rate = 1000\nduration = 0.25\n[notes]\ngate = \"env.Gate/Trigger\"\n"
      "[[note]]\nat = 0.1\nlength = 0.2\npitch = 60\n[[note]]\nat = 0.3\nlength = 0.2\npitch = 62\n",
      "cut.toml");
  ExpandNotes(patch);
  // The duration ends at sample 250. The first note's gate rises at 100 and stays; its fall and
  // the whole second note come later and are dropped. With no rate or velocity input named,
  // nothing else is left.
  ASSERT_EQ(patch.events.size(), 1u);
  EXPECT_EQ(std::lround(patch.events[0].at_seconds * 1000.0), 100);
  // A given duration is kept as it is, without the release tail.
  EXPECT_EQ(patch.duration_seconds, 0.25);
}

TEST(NoteTable, MidiOnTheCommandLinePlaysAFileOnThePatchsInputs) {
  const std::string folder = FreshFolder("midi_option");
  const std::string out = folder + "/out";
  const ToolRun run = RunTool({"render", ExamplePath("four_notes.toml"), "-o", out, "--midi",
                               ExamplePath("samples/melody.mid")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr(out + "/notes.wav"));

  // The same MIDI file with a patch that has no [notes] table: there is no input to play it on, so
  // the command must fail.
  const ToolRun without_table =
      RunTool({"render", ExamplePath("default.toml"), "-o", folder + "/none", "--midi", ExamplePath("samples/melody.mid")});
  EXPECT_EQ(without_table.exit_code, 1);
  EXPECT_EQ(without_table.err, "kestrel: " + ExamplePath("default.toml") +
                                   ": --midi needs a [notes] table that names the gate inputs to play\n");
  // The failure must come before any output is written.
  EXPECT_TRUE(FilesIn(folder + "/none").empty());
}

}  // namespace
}  // namespace kestrel::tool::test
