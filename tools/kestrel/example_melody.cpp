#include "tools/kestrel/example_melody.h"

#include <smf.h>

#include <memory>

#include "tools/kestrel/tool_error.h"

namespace kestrel::tool {

namespace {

constexpr int kTicksPerQuarter = 480;

struct MelodyNote {
  int key;
  int velocity;
  int start_eighths;
  int length_eighths;
};

// Eight bars' worth of a little tune in C major at 132 beats per minute, in
// eighths: one phrase up, one phrase down to the tonic, the last note held.
constexpr MelodyNote kNotes[] = {
    {60, 96, 0, 2},  {64, 84, 2, 2},  {67, 90, 4, 2},  {72, 110, 6, 3}, {71, 80, 9, 1},
    {69, 88, 10, 2}, {67, 92, 12, 4}, {65, 86, 16, 2}, {64, 84, 18, 2}, {62, 80, 20, 1},
    {64, 78, 21, 1}, {62, 84, 22, 2}, {59, 80, 24, 2}, {60, 100, 26, 6},
};

struct SmfDeleter {
  void operator()(smf_t* smf) const { smf_delete(smf); }
};

void Add(smf_track_t* track, smf_event_t* event, int pulses, const std::string& shown_path) {
  if (event == nullptr) throw ToolError(shown_path + ": cannot build the MIDI file");
  smf_track_add_event_pulses(track, event, pulses);
}

}  // namespace

void WriteExampleMelody(const std::string& path, const std::string& shown_path) {
  std::unique_ptr<smf_t, SmfDeleter> smf(smf_new());
  if (!smf || smf_set_ppqn(smf.get(), kTicksPerQuarter) != 0) throw ToolError(shown_path + ": cannot build the MIDI file");
  smf_track_t* track = smf_track_new();
  if (track == nullptr) throw ToolError(shown_path + ": cannot build the MIDI file");
  smf_add_track(smf.get(), track);

  // 132 beats per minute: 60e6 / 132 = 454545 microseconds per quarter.
  unsigned char tempo[] = {0xFF, 0x51, 0x03, 0x06, 0xEF, 0x91};
  Add(track, smf_event_new_from_pointer(tempo, sizeof tempo), 0, shown_path);
  constexpr int kEighth = kTicksPerQuarter / 2;
  // Each note sounds for all but a sixteenth of its length, so notes are played apart.
  for (const MelodyNote& note : kNotes) {
    const int start = note.start_eighths * kEighth;
    const int end = start + note.length_eighths * kEighth - kEighth / 4;
    Add(track, smf_event_new_from_bytes(0x90, note.key, note.velocity), start, shown_path);
    Add(track, smf_event_new_from_bytes(0x80, note.key, 64), end, shown_path);
  }
  if (smf_track_add_eot_pulses(track, 32 * kEighth) != 0 || smf_save(smf.get(), path.c_str()) != 0) {
    throw ToolError(shown_path + ": cannot write the MIDI file");
  }
}

}  // namespace kestrel::tool
