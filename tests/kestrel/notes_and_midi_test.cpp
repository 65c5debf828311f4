// MIDI files read through libsmf, and notes mapped to one monophonic voice.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/kestrel/tool_runner.h"
#include "tools/kestrel/midi_file.h"
#include "tools/kestrel/note_voice.h"
#include "tools/kestrel/tool_error.h"

namespace kestrel::tool {
namespace {

using ::testing::HasSubstr;

// A type-0 file at 480 ticks per quarter: 120 bpm, from 1.0 s 240 bpm.
//   C4 vel 100 0.00-0.50 | E4 vel 127 0.50-1.25 | G4 vel 80 0.75-1.00 (its
//   off a note-on with velocity 0, in running status) | C5 on channel 1 from
//   1.25, never released; the track ends at 1.50.
std::string SmallSong() {
  const unsigned char track[] = {
      0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // tempo 500000 us per quarter
      0x00, 0x90, 0x3C, 0x64,                    // C4 on
      0x83, 0x60, 0x80, 0x3C, 0x40,              // +480: C4 off
      0x00, 0x90, 0x40, 0x7F,                    // E4 on
      0x81, 0x70, 0x90, 0x43, 0x50,              // +240: G4 on
      0x81, 0x70, 0x43, 0x00,                    // +240: G4 off (running status, velocity 0)
      0x00, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90,  // tempo 250000
      0x83, 0x60, 0x80, 0x40, 0x00,              // +480: E4 off
      0x00, 0x91, 0x48, 0x64,                    // C5 on, channel 1
      0x83, 0x60, 0xFF, 0x2F, 0x00,              // +480: end of track
  };
  std::string file = "MThd";
  file += std::string("\x00\x00\x00\x06\x00\x00\x00\x01\x01\xE0", 10);
  file += "MTrk";
  const std::size_t length = sizeof track;
  file += static_cast<char>(0);
  file += static_cast<char>(0);
  file += static_cast<char>(length >> 8);
  file += static_cast<char>(length & 0xFF);
  file.append(reinterpret_cast<const char*>(track), length);
  return file;
}

std::string WriteSong(const std::string& folder_name) {
  const std::string path = test::FreshFolder(folder_name) + "/song.mid";
  test::WriteFile(path, SmallSong());
  return path;
}

TEST(MidiFile, NotesPairTheirOffsAndFollowTheTempoMap) {
  const std::vector<MidiNote> notes = ReadMidiNotes(WriteSong("midi_all"));
  struct Expected {
    double start, end;
    int key, velocity, channel;
  };
  const Expected expected[] = {
      {0.0, 0.5, 60, 100, 0}, {0.5, 1.25, 64, 127, 0}, {0.75, 1.0, 67, 80, 0}, {1.25, 1.5, 72, 100, 1},
  };
  ASSERT_EQ(notes.size(), std::size(expected));
  for (std::size_t i = 0; i < notes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(notes[i].start_seconds, expected[i].start, 1e-9);
    EXPECT_NEAR(notes[i].end_seconds, expected[i].end, 1e-9);
    EXPECT_EQ(notes[i].key, expected[i].key);
    EXPECT_EQ(notes[i].velocity, expected[i].velocity);
    EXPECT_EQ(notes[i].channel, expected[i].channel);
  }
  const std::vector<MidiNote> second_channel = ReadMidiNotes(WriteSong("midi_channel"), 1);
  ASSERT_EQ(second_channel.size(), 1u);
  EXPECT_EQ(second_channel[0].key, 72);
}

TEST(MidiFile, AFileThatIsNotMidiIsOneErrorNamingIt) {
  const std::string folder = test::FreshFolder("midi_bad");
  test::WriteFile(folder + "/text.mid", "this is not a MIDI file");
  for (const std::string& path : {folder + "/text.mid", folder + "/missing.mid"}) {
    try {
      ReadMidiNotes(path);
      ADD_FAILURE() << "no error for " << path;
    } catch (const ToolError& error) {
      EXPECT_THAT(error.what(), HasSubstr(path));
      EXPECT_THAT(error.what(), HasSubstr("not a readable MIDI file"));
    }
  }
  EXPECT_THROW(ReadMidiNotes(WriteSong("midi_channel_range"), 16), ToolError);
}

struct Change {
  std::uint32_t clock;
  VoiceControl control;
  double value;
};

void ExpectChanges(const std::vector<VoiceChange>& actual, const std::vector<Change>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "change " << i << " at " << expected[i].clock);
    EXPECT_EQ(actual[i].clock, expected[i].clock);
    EXPECT_EQ(actual[i].control, expected[i].control);
    EXPECT_NEAR(actual[i].value, expected[i].value, 1e-12);
  }
}

// The song's notes at 1000 samples per second, C4 at ratio 1: each new note
// retriggers the gate (low for the sample before it), the end of G4 returns
// to the still-held E4 without a new gate, the gate falls when nothing is held.
TEST(MonophonicVoice, LastNotePriorityWithRetriggerAndReturnToTheHeldNote) {
  std::vector<VoiceNote> voice_notes;
  for (const MidiNote& note : ReadMidiNotes(WriteSong("midi_voice"))) {
    voice_notes.push_back({note.start_seconds, note.end_seconds - note.start_seconds, NoteRatio(note.key, 60),
                           note.velocity});
  }
  const double e4 = std::exp2(4.0 / 12.0), g4 = std::exp2(7.0 / 12.0);
  const auto velocity = [](int v) { return v / 127.0 * 10.0; };
  using C = VoiceControl;
  ExpectChanges(MonophonicVoice(voice_notes, 1000.0),
                {
                    {0, C::kRate, 1.0},        {0, C::kVelocity, velocity(100)},  {0, C::kGate, 10.0},
                    {499, C::kGate, 0.0},      {500, C::kRate, e4},               {500, C::kVelocity, 10.0},
                    {500, C::kGate, 10.0},     {749, C::kGate, 0.0},              {750, C::kRate, g4},
                    {750, C::kVelocity, velocity(80)}, {750, C::kGate, 10.0},
                    {1000, C::kRate, e4},      {1000, C::kVelocity, 10.0},
                    {1249, C::kGate, 0.0},     {1250, C::kRate, 2.0},             {1250, C::kVelocity, velocity(100)},
                    {1250, C::kGate, 10.0},    {1500, C::kGate, 0.0},
                });
}

TEST(MonophonicVoice, ShortAndSimultaneousNotes) {
  using C = VoiceControl;
  // A note shorter than a sample lasts one; of two notes starting together the later one in the list wins.
  ExpectChanges(MonophonicVoice({{0.010, 0.0001, 1.5, 127}}, 1000.0),
                {{10, C::kRate, 1.5}, {10, C::kVelocity, 10.0}, {10, C::kGate, 10.0}, {11, C::kGate, 0.0}});
  ExpectChanges(MonophonicVoice({{0.0, 0.5, 1.0, 127}, {0.0, 0.2, 2.0, 127}}, 100.0),
                {{0, C::kRate, 2.0}, {0, C::kVelocity, 10.0}, {0, C::kGate, 10.0},
                 {20, C::kRate, 1.0}, {20, C::kVelocity, 10.0}, {50, C::kGate, 0.0}});
  EXPECT_TRUE(MonophonicVoice({}, 44100.0).empty());
}

}  // namespace
}  // namespace kestrel::tool
