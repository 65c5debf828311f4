#pragma once
// The notes of a standard MIDI file, read through libsmf: each note-on paired
// with its note-off, times in seconds through the file's tempo map.
#include <optional>
#include <string>
#include <vector>

namespace kestrel::tool {

struct MidiNote {
  double start_seconds = 0.0;
  double end_seconds = 0.0;
  int key = 60;       // MIDI note number, 0 to 127
  int velocity = 64;  // 1 to 127
  int channel = 0;    // 0 to 15
};

// Every note of the file (of one channel, 0 to 15, if given), ordered by start.
// A note-on with velocity 0 is a note-off; a note-off closes the earliest open
// note of its channel and key; a note still open at the end of the file ends
// with the file. Throws ToolError naming the file when it cannot be read.
std::vector<MidiNote> ReadMidiNotes(const std::string& path, std::optional<int> channel = std::nullopt);

}  // namespace kestrel::tool
