/*
 * Loads a MIDI file with libsmf and makes one pass over its events, adding a note to the result at
 * each note-on and filling in its end at the matching note-off. Open notes are tracked by their
 * index in the result, so the list may grow, but it must not be reordered until the last end is
 * filled in; the sort by start therefore comes last. The library's log messages are caught
 * meanwhile, so that the first can explain a failed load.
 */
#include "tools/kestrel/midi_file.h"

#include <glib.h>
#include <smf.h>

#include <algorithm>
#include <memory>

#include "tools/kestrel/tool_error.h"

namespace kestrel::tool {

namespace {

// libsmf reports through GLib's log; the first message becomes part of the
// tool's own one-line error instead of going to the terminal.
class LibraryMessages {
 public:
  LibraryMessages() { m_previous = g_log_set_default_handler(&LibraryMessages::Keep, this); }
  ~LibraryMessages() { g_log_set_default_handler(m_previous, nullptr); }
  // GLib keeps this object's address as the handler's data, and a copy would restore the previous
  // handler a second time.
  LibraryMessages(const LibraryMessages&) = delete;
  LibraryMessages& operator=(const LibraryMessages&) = delete;

  const std::string& First() const { return m_first; }

 private:
  static void Keep(const gchar*, GLogLevelFlags, const gchar* message, gpointer self) {
    auto* messages = static_cast<LibraryMessages*>(self);
    if (messages->m_first.empty() && message != nullptr) messages->m_first = message;
  }

  GLogFunc m_previous = nullptr;
  std::string m_first;
};

struct SmfDeleter {
  void operator()(smf_t* smf) const { smf_delete(smf); }
};

constexpr int kNoteOff = 0x80;
constexpr int kNoteOn = 0x90;

}  // namespace

std::vector<MidiNote> ReadMidiNotes(const std::string& path, std::optional<int> channel) {
  if (channel && (*channel < 0 || *channel > 15)) {
    throw ToolError(path + ": MIDI channel " + std::to_string(*channel) + " is not 0 to 15");
  }
  LibraryMessages messages;
  std::unique_ptr<smf_t, SmfDeleter> smf(smf_load(path.c_str()));
  if (!smf) {
    throw ToolError(path + ": not a readable MIDI file" + (messages.First().empty() ? "" : " (" + messages.First() + ")"));
  }

  std::vector<MidiNote> notes;
  // Open notes by channel and key, earliest first.
  std::vector<std::size_t> open[16][128];
  smf_rewind(smf.get());
  double last_seconds = 0.0;
  for (smf_event_t* event = smf_get_next_event(smf.get()); event != nullptr;
       event = smf_get_next_event(smf.get())) {
    // Taken before the filters below, so metadata and events of other channels also count towards
    // the end of the file.
    last_seconds = std::max(last_seconds, event->time_seconds);
    // Note messages have three bytes; a shorter one, such as a program change, has no velocity
    // byte to read.
    if (smf_event_is_metadata(event) || event->midi_buffer_length < 3) continue;
    // The first byte holds both kind and channel: 0x93 is a note-on (0x90) on channel 3. The masks
    // also keep channel and key within the 16 by 128 table.
    const int status = event->midi_buffer[0] & 0xF0;
    const int event_channel = event->midi_buffer[0] & 0x0F;
    const int key = event->midi_buffer[1] & 0x7F;
    const int velocity = event->midi_buffer[2] & 0x7F;
    if (channel && event_channel != *channel) continue;
    if (status == kNoteOn && velocity > 0) {
      open[event_channel][key].push_back(notes.size());
      notes.push_back(MidiNote{event->time_seconds, event->time_seconds, key, velocity, event_channel});
    } else if (status == kNoteOff || status == kNoteOn) {
      std::vector<std::size_t>& waiting = open[event_channel][key];
      if (waiting.empty()) continue;  // a note-off without its note-on
      // Note-ons at 1.0 and 1.5 followed by note-offs at 2.0 and 3.0 give notes from 1.0 to 2.0
      // and from 1.5 to 3.0.
      notes[waiting.front()].end_seconds = event->time_seconds;
      waiting.erase(waiting.begin());
    }
  }
  const double file_end = std::max(last_seconds, smf_get_length_seconds(smf.get()));
  for (auto& by_key : open) {
    for (const std::vector<std::size_t>& waiting : by_key) {
      for (const std::size_t index : waiting) notes[index].end_seconds = file_end;
    }
  }
  std::stable_sort(notes.begin(), notes.end(),
                   [](const MidiNote& a, const MidiNote& b) { return a.start_seconds < b.start_seconds; });
  return notes;
}

}  // namespace kestrel::tool
