#pragma once
// Notes in a patch: the [notes] table says which inputs play them (gate
// inputs, and optionally a rate and a velocity input) and may name a MIDI
// file; each [[note]] is one note. Before rendering they become ordinary
// events on those inputs, one monophonic voice with last-note priority.
#include <optional>
#include <string>
#include <vector>

#include "tools/kestrel/tool_error.h"

namespace kestrel::tool {

struct PatchDescription;
struct PinReference;

struct NoteDescription {
  double at_seconds = 0.0;
  double length_seconds = 0.0;
  std::optional<double> key;  // a MIDI note number (from a number or a name such as "C4") ...
  double ratio = 1.0;         // ... or, without one, the rate as a ratio
  int velocity = 127;         // 1 to 127
  SourceRegion where;
};

// The MIDI note number of a name: a letter C D E F G A B, then # or b, then
// the octave (-1 to 9); "C4" is 60, "A4" 69. Nothing for anything else.
std::optional<int> NoteNumberOfName(const std::string& name);

// The render's duration when the patch gives none but has notes: the last
// note's end plus this, so the release can finish.
inline constexpr double kReleaseTailSeconds = 1.0;

// Turns the patch's notes (and those of its MIDI file, or of midi_path when it
// is not empty) into events appended to patch.events, and, if the patch gives
// no duration, sets it to cover them (a given duration cuts the notes that
// reach past it). Throws ToolError naming the file and
// line: --midi without a [notes] table, a MIDI file that cannot be read.
void ExpandNotes(PatchDescription& patch, const std::string& midi_path = "");

}  // namespace kestrel::tool
