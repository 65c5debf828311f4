/*
 * Parses note names and turns a patch's notes into timed pin events. ExpandNotes gathers the
 * [[note]] entries and the MIDI file's notes into one list, has MonophonicVoice reduce it to gate,
 * rate and velocity changes, and appends an event for each input that takes such a change. Patch
 * notes are listed before MIDI notes and the sort is stable, so when both start at the same time
 * the MIDI note comes later and takes the voice. The duration is worked out last, from the time of
 * the last change.
 */
#include "tools/kestrel/note_table.h"

#include <algorithm>
#include <cctype>

#include "tools/kestrel/midi_file.h"
#include "tools/kestrel/note_voice.h"
#include "tools/kestrel/patch_description.h"

namespace kestrel::tool {

std::optional<int> NoteNumberOfName(const std::string& name) {
  static constexpr int kSemitones[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (name.empty()) return std::nullopt;
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  if (letter < 'A' || letter > 'G') return std::nullopt;
  int semitone = kSemitones[letter - 'A'];
  std::size_t at = 1;
  // The accidental may cross into the next octave: Cb4 is 60 - 1 = 59. Only a lower-case b is a
  // flat, while the first letter may have either case, so bb3 is 48 + 10 = 58.
  if (at < name.size() && (name[at] == '#' || name[at] == 'b')) semitone += name[at++] == '#' ? 1 : -1;
  const bool negative = at < name.size() && name[at] == '-';
  if (negative) ++at;
  // Exactly one digit must be left. The length is tested first, so a name without an octave is not
  // read past its end.
  if (at + 1 != name.size() || !std::isdigit(static_cast<unsigned char>(name[at]))) return std::nullopt;
  const int octave = (name[at] - '0') * (negative ? -1 : 1);
  const int number = 12 * (octave + 1) + semitone;
  // G9 is 12 x 10 + 7 = 127, the highest key; G#9 would be 128 and is refused.
  if (number < 0 || number > 127) return std::nullopt;
  return number;
}

void ExpandNotes(PatchDescription& patch, const std::string& midi_path) {
  NotesDescription& notes = patch.notes;
  if (!midi_path.empty()) {
    if (!notes.present) {
      throw ErrorAt(SourceRegion{patch.path}, "--midi needs a [notes] table that names the gate inputs to play");
    }
    notes.midi_file = midi_path;
    notes.where_midi = SourceRegion{};
  }
  if (!notes.present) return;

  std::vector<VoiceNote> voice;
  for (const NoteDescription& note : notes.notes) {
    voice.push_back({note.at_seconds, note.length_seconds,
                     note.key ? NoteRatio(*note.key, notes.root_key) : note.ratio, note.velocity});
  }
  if (!notes.midi_file.empty()) {
    std::vector<MidiNote> midi;
    try {
      midi = ReadMidiNotes(notes.midi_file, notes.midi_channel);
    } catch (const ToolError& error) {
      // A file given by --midi has no line in the patch to point at, so its error goes on
      // unchanged.
      if (notes.where_midi.line == 0) throw;
      throw ErrorAt(notes.where_midi, error.what());
    }
    for (const MidiNote& note : midi) {
      voice.push_back({note.start_seconds, note.end_seconds - note.start_seconds, NoteRatio(note.key, notes.root_key),
                       note.velocity});
    }
  }
  // Events at the same time keep their order; the notes' sort by time.
  std::stable_sort(voice.begin(), voice.end(),
                   [](const VoiceNote& a, const VoiceNote& b) { return a.start_seconds < b.start_seconds; });

  const bool duration_given = patch.where_duration.line != 0;
  double last_seconds = 0.0;
  for (const VoiceChange& change : MonophonicVoice(voice, patch.sample_rate)) {
    const double seconds = static_cast<double>(change.clock) / patch.sample_rate;
    // A given duration cuts the notes that reach past it.
    if (duration_given && seconds >= patch.duration_seconds) continue;
    last_seconds = std::max(last_seconds, seconds);
    std::vector<const PinReference*> targets;
    switch (change.control) {
      case VoiceControl::kGate:
        for (const PinReference& gate : notes.gates) targets.push_back(&gate);
        break;
      case VoiceControl::kRate:
        if (notes.rate) targets.push_back(&*notes.rate);
        break;
      case VoiceControl::kVelocity:
        if (notes.velocity) targets.push_back(&*notes.velocity);
        break;
    }
    for (const PinReference* target : targets) {
      EventDescription event;
      event.at_seconds = seconds;
      event.pin = *target;
      event.value.is_number = true;
      event.value.number = change.value;
      event.value.where = target->where;
      event.where = target->where;
      event.from_notes = true;
      patch.events.push_back(std::move(event));
    }
  }
  // The last change is the gate fall after the last held note, so a fall at 4.0 gives 5.0 seconds.
  // A patch without notes keeps the duration it had.
  if (!duration_given && !voice.empty()) {
    patch.duration_seconds = std::min(3600.0, last_seconds + kReleaseTailSeconds);
  }
}

}  // namespace kestrel::tool
