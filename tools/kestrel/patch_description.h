#pragma once
// A patch file as read, before any module is loaded: every item keeps the
// source region it came from so that later checks can point at it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/instrument_file.h"
#include "host/sample_bank.h"
#include "tools/kestrel/note_table.h"
#include "tools/kestrel/tool_error.h"

namespace kestrel::tool {

// "instance.pin name"; the instance name holds no dot, the pin name may.
struct PinReference {
  std::string instance;
  std::string pin;
  SourceRegion where;
};

// A pin value as written: a number, or a text (list item, or a number in quotes).
struct PinValue {
  bool is_number = false;
  double number = 0.0;
  std::string text;
  SourceRegion where;
};

struct PinSetting {
  std::string pin;
  PinValue value;
};

struct InstanceDescription {
  std::string name;
  std::string module;  // a module name, or a path as written (relative to the patch's folder)
  std::vector<PinSetting> pins;
  SourceRegion where;
};

inline constexpr const char* kBankName = "bank";

struct ConnectionDescription {
  bool from_bank = false;  // the bank's link output
  PinReference from;
  PinReference to;
  SourceRegion where;
};

struct EventDescription {
  double at_seconds = 0.0;
  PinReference pin;
  PinValue value;
  SourceRegion where;
  bool from_notes = false;  // made from the patch's notes
};

enum class StreamKind { kRamp, kLfo, kFile };

// Values of ramps and LFOs are in the scale the host shows; samples of a
// file go into the pin's buffer as they are.
struct StreamDescription {
  StreamKind kind = StreamKind::kRamp;
  PinReference to;
  double start_seconds = 0.0;
  double duration_seconds = 0.0;
  double from_value = 0.0;
  double to_value = 0.0;
  double frequency_hz = 1.0;
  double amplitude = 1.0;
  double offset = 0.0;
  std::string file;
  int channel = 0;
  SourceRegion where;
};

struct RawRecordField {
  SampleRecordField field;
  bool is_frame_index = false;  // frame-address fields are given as frame indices
  std::int64_t integer = 0;
  double number = 0.0;          // rate_factor
  SourceRegion where;
};

struct BankSlotDescription {
  int slot = 0;
  std::string file;  // resolved against the patch's folder
  std::optional<float> rate_factor;
  std::optional<std::int32_t> start_frame, end_frame, loop_start_frame, loop_end_frame;
  std::optional<int> play_mode;
  std::optional<bool> zero_cross;
  std::optional<SampleLoopMode> loop_mode;
  std::optional<std::uint32_t> loop_fraction;
  std::vector<RawRecordField> raw;
  // For a .sf2 or .sfz file: which of its samples.
  InstrumentSelection instrument;
  SourceRegion where;
};

struct OutputDescription {
  std::string name;  // file stem
  std::vector<PinReference> channels;
  std::optional<bool> spectrogram;  // by default audio outputs get one
  SourceRegion where;
};

// The [notes] table and the [[note]] entries (see note_table.h).
struct NotesDescription {
  bool present = false;
  std::vector<PinReference> gates;
  std::optional<PinReference> rate;
  std::optional<PinReference> velocity;
  double root_key = 60.0;
  std::string midi_file;  // resolved against the patch's folder
  std::optional<int> midi_channel;  // 0 to 15
  SourceRegion where, where_midi;
  std::vector<NoteDescription> notes;
};

struct PatchDescription {
  std::string path;
  std::string folder;
  double sample_rate = 44100.0;
  int block_size_frames = 64;
  double duration_seconds = 1.0;
  SourceRegion where_sample_rate, where_block_size, where_duration;
  bool bank_no_slack = false;
  std::vector<InstanceDescription> instances;
  std::vector<BankSlotDescription> bank_slots;
  std::vector<ConnectionDescription> connections;
  std::vector<EventDescription> events;
  std::vector<StreamDescription> streams;
  std::vector<OutputDescription> outputs;
  NotesDescription notes;
};

// Reads and checks the file's structure; throws ToolError naming the file and
// line of the first problem.
PatchDescription ReadPatchFile(const std::string& path);
// The same from text, with `path` used for messages and relative files.
PatchDescription ReadPatchText(const std::string& text, const std::string& path);

}  // namespace kestrel::tool
