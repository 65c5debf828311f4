/*
 * Turns the TOML text of a patch into a PatchDescription, or throws an error that carries the
 * path, line and column of the first problem found. ReadPatchFile loads the bytes under a size
 * limit, and ReadPatchText scans them for characters the parser cannot handle, parses them and
 * passes the root table to ReadRoot. ReadRoot fills one PatchDescription section by section in a
 * fixed order, because later sections check themselves against earlier values: events against the
 * duration, notes against the notes table. A Reader holding just the path goes through all the
 * helpers and does the type checks and error positions. Pin references are split and stored here,
 * but not matched against the instances.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <sstream>

// The parser's internal assertions stay off in every build: on some malformed
// input they fire where the parser would otherwise report the error itself.
#define TOML_ASSERT(expr) static_assert(true)
#include <toml++/toml.h>

#include "host/instance.h"
#include "host/sfz_file.h"
#include "tools/kestrel/patch_description.h"
#include "tools/kestrel/suggestion.h"

namespace kestrel::tool {

namespace {

// Bounds that keep a patch within what one render can hold in memory.
constexpr std::uintmax_t kMaxPatchFileBytes = 16u << 20;
// This also bounds the duplicate-name search in ReadRoot, which compares each new instance with
// all earlier ones: 1000 instances cost at most 499,500 comparisons.
constexpr std::size_t kMaxInstances = 1000;
// Longest instance or output name: file names are made from them.
constexpr std::size_t kMaxNameBytes = 100;

// Typed access to the parsed tree. Each getter either returns a value of the right type or throws
// at the node's position, so callers need no error paths of their own. The `what` argument is the
// phrase that names the value in the message, as in "duration must be a number".
class Reader {
 public:
  explicit Reader(std::string path) : m_path(std::move(path)) {}

  // The parser counts lines and columns from 1, and they are passed on unchanged. The size limit
  // on patch files keeps both well inside an int.
  SourceRegion Region(const toml::source_region& source) const {
    return SourceRegion{m_path, static_cast<int>(source.begin.line), static_cast<int>(source.begin.column)};
  }
  SourceRegion Region(const toml::node& node) const { return Region(node.source()); }

  // Being marked as not returning lets value-returning functions such as Number and PlayModeOf end
  // in a call to Fail with no return after it.
  [[noreturn]] void Fail(const toml::node& node, const std::string& message) const {
    throw ErrorAt(Region(node), message);
  }

  // Refuses a table that holds a key outside `allowed`. Without this, a misspelt optional key
  // would be ignored in silence and its default used. The match is exact, including case. When a
  // new key is read somewhere, it must also be added to the list given here.
  void CheckKeys(const toml::table& table, const std::string& what,
                 std::initializer_list<const char*> allowed) const {
    // The table iterates in key order, not file order, so of two unknown keys the alphabetically
    // first one is reported.
    for (auto&& [key, value] : table) {
      bool known = false;
      for (const char* name : allowed) known = known || key.str() == name;
      if (!known) {
        const std::vector<std::string> names(allowed.begin(), allowed.end());
        UnknownName(key, "key", what, names);
      }
    }
  }

  // The reference points into the parsed tree, which ReadPatchText keeps alive until ReadRoot has
  // returned.
  const toml::table& Table(const toml::node& node, const std::string& what) const {
    if (!node.is_table()) Fail(node, what + " must be a table");
    return *node.as_table();
  }


  // A missing key has no position of its own, so the error points at the table that lacks it.
  const toml::node& Require(const toml::table& table, const char* key, const std::string& what) const {
    const toml::node* node = table.get(key);
    if (!node) throw ErrorAt(Region(table), what + " needs '" + key + "'");
    return *node;
  }

  // Accepts integers and floats, so both 2 and 2.0 work. The explicit node tests keep out booleans
  // and texts, whatever conversions value<double>() offers.
  double Number(const toml::node& node, const std::string& what) const {
    if (auto value = node.value<double>(); value && (node.is_integer() || node.is_floating_point())) {
      // TOML allows inf and nan as floats. Refusing them here lets callers write plain range
      // checks: a NaN would pass a test such as `value < 0.0`, since comparisons with it are
      // false.
      if (!std::isfinite(*value)) Fail(node, what + " must be a finite number");
      return *value;
    }
    Fail(node, what + " must be a number");
  }

  // Strict about the type: 3.0 is a float in TOML and is refused, even though its value is whole.
  std::int64_t Integer(const toml::node& node, const std::string& what) const {
    if (!node.is_integer()) Fail(node, what + " must be an integer");
    return *node.value<std::int64_t>();
  }

  std::string Text(const toml::node& node, const std::string& what) const {
    if (!node.is_string()) Fail(node, what + " must be a text in quotes");
    return *node.value<std::string>();
  }

  bool Bool(const toml::node& node, const std::string& what) const {
    if (!node.is_boolean()) Fail(node, what + " must be true or false");
    return *node.value<bool>();
  }

  // Splits at the first dot, so "osc.out.left" means instance "osc" and pin "out.left". This works
  // because ReadRoot refuses instance names with a dot. A text with nothing before or after that
  // dot, such as ".out" or "osc.", is refused.
  PinReference Pin(const toml::node& node, const std::string& what) const {
    const std::string text = Text(node, what);
    const auto dot = text.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == text.size()) {
      Fail(node, what + " '" + text + "' must be \"instance.pin name\"");
    }
    return PinReference{text.substr(0, dot), text.substr(dot + 1), Region(node)};
  }

  // A value for a pin may be a boolean, a text or a number. Booleans turn into the numbers 1 and
  // 0, and a text is stored as written with no lookup here. Anything else, such as an array or a
  // date, ends in Number, which refuses it.
  PinValue Value(const toml::node& node, const std::string& what) const {
    PinValue value;
    value.where = Region(node);
    if (node.is_boolean()) {
      value.is_number = true;
      value.number = *node.value<bool>() ? 1.0 : 0.0;
    } else if (node.is_string()) {
      value.text = *node.value<std::string>();
    } else {
      value.is_number = true;
      value.number = Number(node, what);
    }
    return value;
  }

  // Calls `visit` at once for each table of the list, in file order, so the callbacks can append
  // to the patch and compare with what earlier calls added. An absent key means an empty list, not
  // an error. A single table, written [note] instead of [[note]], is refused.
  template <typename Visit>
  void ForEachTable(const toml::table& root, const char* key, const std::string& what, Visit visit) const {
    const toml::node* node = root.get(key);
    if (!node) return;
    const toml::array* array = node->as_array();
    if (!array) Fail(*node, std::string("'") + key + "' must be a list of tables ([[" + key + "]])");
    for (const toml::node& element : *array) visit(Table(element, what));
  }

  // "unknown <kind> 'x' in <what> (did you mean 'y'?)" or, without a close
  // name, the list of known names.
  [[noreturn]] void UnknownName(const toml::key& key, const std::string& kind, const std::string& what,
                                const std::vector<std::string>& known) const {
    // An empty `what` drops the " in ..." part; ReadRawFields uses that to get "unknown record
    // field 'x'".
    std::string message = "unknown " + kind + " '" + std::string(key.str()) + "'" + (what.empty() ? "" : " in " + what);
    const std::string suggestion = DidYouMean(std::string(key.str()), known);
    if (!suggestion.empty()) {
      message += suggestion;
    } else {
      std::string names;
      for (const std::string& name : known) names += (names.empty() ? "" : ", ") + name;
      message += " (known: " + names + ")";
    }
    // The position is that of the key itself, not of its value, because the key is what has to be
    // corrected.
    throw ErrorAt(Region(key.source()), message);
  }

  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// Instance and output names become file names in the output folder.
void CheckFileNamePart(const Reader& reader, const toml::node& node, const std::string& name, const std::string& what) {
  // The limit counts bytes, not characters: a letter that takes two bytes in UTF-8 counts twice.
  if (name.size() > kMaxNameBytes) {
    reader.Fail(node, what + " is longer than " + std::to_string(kMaxNameBytes) + " bytes");
  }
  for (char c : name) {
    // The cast matters where char is signed: bytes of non-ASCII characters would then be negative,
    // compare below 0x20 and be refused as control characters.
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      reader.Fail(node, what + " must not hold '/', '\\' or control characters: it becomes a file name");
    }
  }
}

// "kits/a.toml" gives "kits" and a bare "a.toml" gives ".". For "/a.toml" the slash itself is
// kept, as an empty folder would no longer mean the root.
std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// File names in a patch are relative to the patch's folder, not to the working directory:
// "kick.wav" in "kits/a.toml" becomes "kits/kick.wav". Absolute paths stay as they are.
std::string Resolve(const std::string& folder, const std::string& file) {
  if (!file.empty() && file[0] == '/') return file;
  if (folder == ".") return file;
  return folder + "/" + file;
}

// Takes the mode as text or as its number. A number out of range, an unknown text and a node of
// another type all fall through to the one error at the end.
int PlayModeOf(const Reader& reader, const toml::node& node) {
  if (node.is_integer()) {
    const auto value = *node.value<std::int64_t>();
    // The range test relies on the three mode constants being consecutive, with End lowest and Osc
    // highest.
    if (value >= kPlayModeEnd && value <= kPlayModeOsc) return static_cast<int>(value);
  } else if (node.is_string()) {
    const std::string text = *node.value<std::string>();
    if (text == "End") return kPlayModeEnd;
    if (text == "Loop/Rel") return kPlayModeLoopRelease;
    if (text == "Osc") return kPlayModeOsc;
  }
  reader.Fail(node, "play_mode must be \"End\", \"Loop/Rel\" or \"Osc\" (or 3, 4, 5)");
}

SampleLoopMode LoopModeOf(const Reader& reader, const toml::node& node) {
  const std::string text = reader.Text(node, "loop_mode");
  if (text == "forward") return SampleLoopMode::kForward;
  if (text == "alternate") return SampleLoopMode::kAlternate;
  reader.Fail(node, "loop_mode must be \"forward\" or \"alternate\"");
}

// Reads 64 bits first and narrows only after the check, so 2147483648 is refused instead of
// wrapping to a negative index. Negative values are let through here.
std::int32_t FrameIndex(const Reader& reader, const toml::node& node, const std::string& what) {
  const std::int64_t value = reader.Integer(node, what);
  if (value < INT32_MIN || value > INT32_MAX) reader.Fail(node, what + " does not fit a 32-bit frame index");
  return static_cast<std::int32_t>(value);
}

// Adds one entry to slot.raw for each key in the raw table. TOML forbids a repeated key, so a
// field appears at most once, and the entries follow key order rather than file order.
void ReadRawFields(const Reader& reader, const toml::table& raw, BankSlotDescription& slot) {
  struct FieldName {
    const char* name;
    SampleRecordField field;
    bool is_frame_index;
  };
  // One row per accepted name. The last column says whether the value is a frame index; it picks
  // the range check below and is also stored with the field for later use.
  static const FieldName kFields[] = {
      {"data", SampleRecordField::kData, true},
      {"rate_factor", SampleRecordField::kRateFactor, false},
      {"right_offset", SampleRecordField::kRightOffset, false},
      {"length", SampleRecordField::kLength, false},
      {"revision", SampleRecordField::kRevision, false},
      {"start", SampleRecordField::kStart, true},
      {"end", SampleRecordField::kEnd, true},
      {"loop_start", SampleRecordField::kLoopStart, true},
      {"loop_end", SampleRecordField::kLoopEnd, true},
      {"mode_flags", SampleRecordField::kModeFlags, false},
      {"loop_fraction", SampleRecordField::kLoopFraction, false},
      {"bank_private", SampleRecordField::kBankPrivate, false},
  };
  for (auto&& [key, node] : raw) {
    const FieldName* found = nullptr;
    for (const FieldName& field : kFields) {
      if (key.str() == field.name) found = &field;
    }
    if (!found) {
      std::vector<std::string> names;
      for (const FieldName& field : kFields) names.emplace_back(field.name);
      reader.UnknownName(key, "record field", "", names);
    }
    RawRecordField field;
    field.field = found->field;
    field.is_frame_index = found->is_frame_index;
    field.where = reader.Region(node);
    const std::string what = std::string("raw ") + found->name;
    // rate_factor is the one raw field taken as a number with a fraction; the others must be
    // integers.
    if (found->field == SampleRecordField::kRateFactor) {
      field.number = reader.Number(node, what);
    } else if (found->is_frame_index) {
      field.integer = FrameIndex(reader, node, what);
    } else {
      field.integer = reader.Integer(node, what);
      // The range joins the signed and the unsigned 32-bit ranges, so a word can be written either
      // way: -1 and 4294967295 are both accepted and stand for the same 32 bits.
      if (field.integer < INT32_MIN || field.integer > static_cast<std::int64_t>(UINT32_MAX)) {
        reader.Fail(node, what + " does not fit a 32-bit word");
      }
    }
    slot.raw.push_back(field);
  }
}

// preset, key and sample choose one sample of a SoundFont bank or SFZ instrument.
void ReadInstrumentSelection(const Reader& reader, const toml::table& table, BankSlotDescription& slot) {
  const toml::node* preset = table.get("preset");
  const toml::node* key = table.get("key");
  const toml::node* sample = table.get("sample");
  // With none of the three keys the slot names a plain file, and slot.instrument keeps its
  // defaults.
  if (!preset && !key && !sample) return;
  const toml::node& first = preset ? *preset : key ? *key : *sample;
  // Reads slot.file, so ReadSlot must have set it before calling this function.
  if (!IsInstrumentFile(slot.file)) reader.Fail(first, "preset, key and sample choose from a .sf2 or .sfz file");
  if (preset && sample) reader.Fail(*sample, "give a preset (and key) or a sample, not both");
  if (preset) {
    if (preset->is_integer()) {
      const std::int64_t program = *preset->value<std::int64_t>();
      if (program < 0 || program > 127) reader.Fail(*preset, "preset must be a name, \"bank:program\" or 0 to 127");
      // A bare program number means bank 0: preset = 5 is stored as "0:5", the same form as a
      // "bank:program" text.
      slot.instrument.preset = "0:" + std::to_string(program);
    } else {
      slot.instrument.preset = reader.Text(*preset, "preset");
    }
  }
  if (key) {
    // Clamping to -1..128 before the cast keeps a huge number from wrapping into a valid key:
    // 4294967356 cut to 32 bits would be 60. Clamped, it becomes 128, which the next check
    // refuses. A text goes through SfzKeyNumber, whose empty result is refused by the same check.
    const std::optional<int> number =
        key->is_integer() ? std::optional<int>(static_cast<int>(std::clamp<std::int64_t>(*key->value<std::int64_t>(), -1, 128)))
                          : SfzKeyNumber(reader.Text(*key, "key"));
    if (!number || *number < 0 || *number > 127) reader.Fail(*key, "key must be 0 to 127 or a note name such as \"c5\"");
    slot.instrument.key = *number;
  }
  if (sample) slot.instrument.sample = reader.Text(*sample, "sample");
}

// Only `slot` and `file` are required. Any other absent key leaves the description's own default
// in place.
BankSlotDescription ReadSlot(const Reader& reader, const toml::table& table, const std::string& folder) {
  reader.CheckKeys(table, "a bank slot",
                   {"slot", "file", "rate_factor", "start", "end", "loop_start", "loop_end", "play_mode",
                    "zero_cross", "loop_mode", "loop_fraction", "raw", "preset", "key", "sample"});
  BankSlotDescription slot;
  slot.where = reader.Region(table);
  const toml::node& number = reader.Require(table, "slot", "a bank slot");
  const std::int64_t index = reader.Integer(number, "slot");
  // Slots count from 0 here, while the "Sample #" named in the message counts from 1: slot 0 is
  // sample 1.
  if (index < 0 || index >= kSampleTableRecords) reader.Fail(number, "slot must be 0 to 127 (\"Sample #\" 1 to 128)");
  slot.slot = static_cast<int>(index);
  slot.file = Resolve(folder, reader.Text(reader.Require(table, "file", "a bank slot"), "file"));
  if (auto* node = table.get("rate_factor")) {
    slot.rate_factor = static_cast<float>(reader.Number(*node, "rate_factor"));
  }
  if (auto* node = table.get("start")) slot.start_frame = FrameIndex(reader, *node, "start");
  if (auto* node = table.get("end")) slot.end_frame = FrameIndex(reader, *node, "end");
  if (auto* node = table.get("loop_start")) slot.loop_start_frame = FrameIndex(reader, *node, "loop_start");
  if (auto* node = table.get("loop_end")) slot.loop_end_frame = FrameIndex(reader, *node, "loop_end");
  if (auto* node = table.get("play_mode")) slot.play_mode = PlayModeOf(reader, *node);
  if (auto* node = table.get("zero_cross")) slot.zero_cross = reader.Bool(*node, "zero_cross");
  if (auto* node = table.get("loop_mode")) slot.loop_mode = LoopModeOf(reader, *node);
  if (auto* node = table.get("loop_fraction")) {
    const double fraction = reader.Number(*node, "loop_fraction");
    if (fraction < 0.0 || fraction >= 1.0) reader.Fail(*node, "loop_fraction must be at least 0 and below 1");
    // Stores the fraction as a 32-bit fixed-point number, in units of 1/2^32: 0.25 becomes
    // 0x40000000 and 0.5 becomes 0x80000000.
    slot.loop_fraction = static_cast<std::uint32_t>(std::llround(std::ldexp(fraction, 32)) & 0xFFFFFFFFll);
  }
  // Raw fields are kept in their own list beside the named settings, so a slot may give both;
  // nothing is merged at this point.
  if (auto* node = table.get("raw")) ReadRawFields(reader, reader.Table(*node, "raw"), slot);
  ReadInstrumentSelection(reader, table, slot);
  return slot;
}

// The kind is read first because it decides which other keys are legal. An LFO stream with a
// `duration`, for instance, is refused as an unknown key rather than ignored. The target pin and
// start time are common to all kinds and are read at the end.
StreamDescription ReadStream(const Reader& reader, const toml::table& table, const std::string& folder) {
  StreamDescription stream;
  stream.where = reader.Region(table);
  const std::string kind = reader.Text(reader.Require(table, "kind", "a stream"), "kind");
  if (kind == "ramp") {
    reader.CheckKeys(table, "a ramp stream", {"kind", "pin", "start", "duration", "from", "to"});
    stream.kind = StreamKind::kRamp;
    stream.from_value = reader.Number(reader.Require(table, "from", "a ramp stream"), "from");
    stream.to_value = reader.Number(reader.Require(table, "to", "a ramp stream"), "to");
    if (auto* node = table.get("duration")) {
      stream.duration_seconds = reader.Number(*node, "duration");
      // Zero is allowed here, unlike the frequency of an LFO, which must be above 0.
      if (stream.duration_seconds < 0.0) reader.Fail(*node, "duration must not be negative");
    }
  } else if (kind == "lfo") {
    reader.CheckKeys(table, "an LFO stream", {"kind", "pin", "start", "frequency", "amplitude", "offset"});
    stream.kind = StreamKind::kLfo;
    const toml::node& frequency = reader.Require(table, "frequency", "an LFO stream");
    stream.frequency_hz = reader.Number(frequency, "frequency");
    if (stream.frequency_hz <= 0.0) reader.Fail(frequency, "frequency must be above 0 Hz");
    if (auto* node = table.get("amplitude")) stream.amplitude = reader.Number(*node, "amplitude");
    if (auto* node = table.get("offset")) stream.offset = reader.Number(*node, "offset");
  } else if (kind == "file") {
    reader.CheckKeys(table, "a file stream", {"kind", "pin", "start", "file", "channel"});
    stream.kind = StreamKind::kFile;
    stream.file = Resolve(folder, reader.Text(reader.Require(table, "file", "a file stream"), "file"));
    if (auto* node = table.get("channel")) {
      const std::int64_t channel = reader.Integer(*node, "channel");
      if (channel < 0 || channel > 1) reader.Fail(*node, "channel must be 0 (left) or 1 (right)");
      stream.channel = static_cast<int>(channel);
    }
  } else {
    // The pointer cannot be null: Require has already found "kind" in this table.
    reader.Fail(*table.get("kind"), "stream kind must be \"ramp\", \"lfo\" or \"file\"");
  }
  stream.to = reader.Pin(reader.Require(table, "pin", "a stream"), "pin");
  if (auto* node = table.get("start")) {
    stream.start_seconds = reader.Number(*node, "start");
    if (stream.start_seconds < 0.0) reader.Fail(*node, "start must not be negative");
  }
  return stream;
}

// Reads one note. `at`, `length` and `pitch` are required; an absent velocity keeps the default.
NoteDescription ReadNote(const Reader& reader, const toml::table& table) {
  reader.CheckKeys(table, "a note", {"at", "length", "pitch", "velocity"});
  NoteDescription note;
  note.where = reader.Region(table);
  const toml::node& at = reader.Require(table, "at", "a note");
  note.at_seconds = reader.Number(at, "at");
  if (note.at_seconds < 0.0) reader.Fail(at, "at must not be negative");
  const toml::node& length = reader.Require(table, "length", "a note");
  note.length_seconds = reader.Number(length, "length");
  if (note.length_seconds <= 0.0) reader.Fail(length, "length must be above 0 seconds");
  // The TOML type of the pitch selects its meaning: "C4" is a note name, 60 is a MIDI note and 1.5
  // is a frequency ratio. The first two set note.key, the last sets note.ratio. So 60 and 60.0 are
  // very different pitches.
  const toml::node& pitch = reader.Require(table, "pitch", "a note");
  if (pitch.is_string()) {
    note.key = NoteNumberOfName(*pitch.value<std::string>());
    if (!note.key) reader.Fail(pitch, "pitch \"" + *pitch.value<std::string>() + "\" is no note name (C4, F#3, Bb5)");
  } else if (pitch.is_integer()) {
    const std::int64_t key = *pitch.value<std::int64_t>();
    if (key < 0 || key > 127) reader.Fail(pitch, "pitch " + std::to_string(key) + " is no MIDI note (0 to 127)");
    // MIDI notes below C0 are far below any keyboard: almost always a ratio written without its decimal point.
    if (key < 12) {
      reader.Fail(pitch, "pitch " + std::to_string(key) + " would be MIDI note " + std::to_string(key) +
                             ", below C0; write a ratio with a decimal point (" + std::to_string(key) +
                             ".0) or a note name (\"C4\")");
    }
    note.key = static_cast<double>(key);
  } else {
    note.ratio = reader.Number(pitch, "pitch");
    if (!(note.ratio > 0.0)) reader.Fail(pitch, "a pitch ratio must be above 0");
  }
  if (auto* node = table.get("velocity")) {
    const std::int64_t velocity = reader.Integer(*node, "velocity");
    if (velocity < 1 || velocity > 127) reader.Fail(*node, "velocity must be 1 to 127");
    note.velocity = static_cast<int>(velocity);
  }
  return note;
}

// Handles the single [notes] table first and the [[note]] list second, wherever they stand in the
// file, because each note needs to know that the table exists. patch.folder must be set before the
// call, as the MIDI path is resolved against it.
void ReadNotes(const Reader& reader, const toml::table& root, PatchDescription& patch) {
  if (auto* node = root.get("notes")) {
    const toml::table& table = reader.Table(*node, "notes");
    reader.CheckKeys(table, "the notes table", {"gate", "rate", "velocity", "root", "midi", "midi_channel"});
    NotesDescription& notes = patch.notes;
    notes.present = true;
    notes.where = reader.Region(table);
    const toml::node& gate = reader.Require(table, "gate", "the notes table");
    // One pin and a list of pins both end up in notes.gates, so later code sees a list of at least
    // one entry.
    if (const toml::array* gates = gate.as_array()) {
      if (gates->empty()) reader.Fail(gate, "gate names at least one gate input");
      for (const toml::node& element : *gates) notes.gates.push_back(reader.Pin(element, "gate"));
    } else {
      notes.gates.push_back(reader.Pin(gate, "gate"));
    }
    if (auto* rate = table.get("rate")) notes.rate = reader.Pin(*rate, "rate");
    if (auto* velocity = table.get("velocity")) notes.velocity = reader.Pin(*velocity, "velocity");
    if (auto* root_key = table.get("root")) {
      if (root_key->is_string()) {
        const auto key = NoteNumberOfName(*root_key->value<std::string>());
        if (!key) reader.Fail(*root_key, "root \"" + *root_key->value<std::string>() + "\" is no note name (C4, F#3, Bb5)");
        notes.root_key = *key;
      } else {
        // Unlike an integer `pitch`, a numeric root may have a fraction: 60.5 lies halfway between
        // two keys.
        notes.root_key = reader.Number(*root_key, "root");
        if (notes.root_key < 0.0 || notes.root_key > 127.0) reader.Fail(*root_key, "root must be a MIDI note, 0 to 127");
      }
    }
    if (auto* midi = table.get("midi")) {
      notes.midi_file = Resolve(patch.folder, reader.Text(*midi, "midi"));
      notes.where_midi = reader.Region(*midi);
    }
    if (auto* channel = table.get("midi_channel")) {
      const std::int64_t number = reader.Integer(*channel, "midi_channel");
      if (number < 1 || number > 16) reader.Fail(*channel, "midi_channel must be 1 to 16");
      // Written 1 to 16 in the patch, stored 0 to 15: channel 10 becomes 9.
      notes.midi_channel = static_cast<int>(number - 1);
    }
  }
  reader.ForEachTable(root, "note", "a note", [&](const toml::table& table) {
    if (!patch.notes.present) {
      throw ErrorAt(reader.Region(table), "a note needs a [notes] table that names the gate inputs to play");
    }
    // Notes stay in file order; they are not sorted by time.
    patch.notes.notes.push_back(ReadNote(reader, table));
  });
}

// Reads the whole patch from the root table. An absent section leaves its defaults. The order of
// the steps matters: path and folder come first because file names resolve against them, and the
// duration comes before the events that are checked against it.
PatchDescription ReadRoot(const Reader& reader, const toml::table& root) {
  PatchDescription patch;
  patch.path = reader.Path();
  patch.folder = FolderOf(reader.Path());
  reader.CheckKeys(root, "the patch",
                   {"sample_rate", "block_size", "duration", "instance", "bank", "connect", "event", "stream",
                    "output", "notes", "note"});

  if (auto* node = root.get("sample_rate")) {
    patch.sample_rate = reader.Number(*node, "sample_rate");
    patch.where_sample_rate = reader.Region(*node);
    if (patch.sample_rate < 1000.0 || patch.sample_rate > 384000.0) {
      reader.Fail(*node, "sample_rate must be 1000 to 384000");
    }
  }
  if (auto* node = root.get("block_size")) {
    const std::int64_t block = reader.Integer(*node, "block_size");
    if (block < 1 || block > host::kMaxBlockSizeFrames) {
      reader.Fail(*node, "block_size must be 1 to " + std::to_string(host::kMaxBlockSizeFrames));
    }
    patch.block_size_frames = static_cast<int>(block);
  }
  // Must stay ahead of the events: they are compared with patch.duration_seconds, which would
  // still hold its default if this ran later.
  if (auto* node = root.get("duration")) {
    patch.duration_seconds = reader.Number(*node, "duration");
    if (patch.duration_seconds <= 0.0 || patch.duration_seconds > 3600.0) {
      reader.Fail(*node, "duration must be above 0 and at most 3600 seconds");
    }
    patch.where_duration = reader.Region(*node);
  }

  reader.ForEachTable(root, "instance", "an instance", [&](const toml::table& table) {
    reader.CheckKeys(table, "an instance", {"name", "module", "pins"});
    InstanceDescription instance;
    instance.where = reader.Region(table);
    const toml::node& name = reader.Require(table, "name", "an instance");
    instance.name = reader.Text(name, "name");
    // A dot would make references ambiguous, since Reader::Pin takes everything before the first
    // dot as the instance name.
    if (instance.name.empty() || instance.name.find('.') != std::string::npos) {
      reader.Fail(name, "an instance name must be non-empty and hold no dot");
    }
    CheckFileNamePart(reader, name, instance.name, "an instance name");
    // Tested before the instance is added, so the 1000th is accepted and the 1001st refused.
    if (patch.instances.size() == kMaxInstances) {
      reader.Fail(table, "a patch holds at most " + std::to_string(kMaxInstances) + " instances");
    }
    // A connection's `from = "bank"` means the sample bank, so an instance of that name would be
    // confusing to refer to.
    if (instance.name == kBankName) reader.Fail(name, "the name 'bank' is taken by the sample bank");
    for (const InstanceDescription& other : patch.instances) {
      if (other.name == instance.name) reader.Fail(name, "a second instance named '" + instance.name + "'");
    }
    instance.module = reader.Text(reader.Require(table, "module", "an instance"), "module");
    if (auto* pins = table.get("pins")) {
      // Pin names are stored as written, without a check that the module has such a pin. They come
      // in key order, and TOML rules out setting the same pin twice in one table.
      for (auto&& [key, value] : reader.Table(*pins, "pins")) {
        instance.pins.push_back(PinSetting{std::string(key.str()), reader.Value(value, "a pin value")});
      }
    }
    patch.instances.push_back(std::move(instance));
  });

  if (auto* node = root.get("bank")) {
    const toml::table& bank = reader.Table(*node, "bank");
    reader.CheckKeys(bank, "the bank", {"no_slack", "slot"});
    if (auto* no_slack = bank.get("no_slack")) patch.bank_no_slack = reader.Bool(*no_slack, "no_slack");
    reader.ForEachTable(bank, "slot", "a bank slot", [&](const toml::table& table) {
      BankSlotDescription slot = ReadSlot(reader, table, patch.folder);
      // Slot numbers are limited and may not repeat, so this list stays short enough for a plain
      // search.
      for (const BankSlotDescription& other : patch.bank_slots) {
        if (other.slot == slot.slot) {
          throw ErrorAt(slot.where, "slot " + std::to_string(slot.slot) + " is set twice");
        }
      }
      patch.bank_slots.push_back(std::move(slot));
    });
  }

  reader.ForEachTable(root, "connect", "a connection", [&](const toml::table& table) {
    reader.CheckKeys(table, "a connection", {"from", "to"});
    ConnectionDescription connection;
    connection.where = reader.Region(table);
    const toml::node& from = reader.Require(table, "from", "a connection");
    // The bank is named without a pin, so this test has to come before Reader::Pin, which would
    // refuse a text with no dot. The resulting reference has an empty pin name, and from_bank
    // marks the case.
    if (from.is_string() && *from.value<std::string>() == kBankName) {
      connection.from_bank = true;
      connection.from = PinReference{kBankName, "", reader.Region(from)};
    } else {
      connection.from = reader.Pin(from, "from");
    }
    connection.to = reader.Pin(reader.Require(table, "to", "a connection"), "to");
    patch.connections.push_back(std::move(connection));
  });

  reader.ForEachTable(root, "event", "an event", [&](const toml::table& table) {
    reader.CheckKeys(table, "an event", {"at", "pin", "value"});
    EventDescription event;
    event.where = reader.Region(table);
    const toml::node& at = reader.Require(table, "at", "an event");
    event.at_seconds = reader.Number(at, "at");
    if (event.at_seconds < 0.0) reader.Fail(at, "an event time must not be negative");
    // The end itself is excluded: with a duration of 2 seconds, an event at 1.999 is accepted and
    // one at 2.0 is refused.
    if (event.at_seconds >= patch.duration_seconds) {
      reader.Fail(at, "an event at " + std::to_string(event.at_seconds) + " s lies past the end of the render");
    }
    event.pin = reader.Pin(reader.Require(table, "pin", "an event"), "pin");
    event.value = reader.Value(reader.Require(table, "value", "an event"), "value");
    patch.events.push_back(std::move(event));
  });

  reader.ForEachTable(root, "stream", "a stream", [&](const toml::table& table) {
    patch.streams.push_back(ReadStream(reader, table, patch.folder));
  });

  reader.ForEachTable(root, "output", "an output", [&](const toml::table& table) {
    reader.CheckKeys(table, "an output", {"from", "name", "spectrogram"});
    OutputDescription output;
    output.where = reader.Region(table);
    const toml::node& from = reader.Require(table, "from", "an output");
    if (auto* spectrogram = table.get("spectrogram")) output.spectrogram = reader.Bool(*spectrogram, "spectrogram");
    // A list gives the channels in order, and a single pin gives one channel. Since an empty list
    // is refused, channels[0] below exists.
    if (const toml::array* channels = from.as_array()) {
      if (channels->empty() || channels->size() > 2) reader.Fail(from, "an output has one or two channels");
      for (const toml::node& channel : *channels) output.channels.push_back(reader.Pin(channel, "from"));
    } else {
      output.channels.push_back(reader.Pin(from, "from"));
    }
    if (auto* name = table.get("name")) {
      output.name = reader.Text(*name, "name");
      // Refusing a leading dot rules out "." and ".." as well as hidden files.
      if (output.name.empty() || output.name[0] == '.') reader.Fail(*name, "an output name must be a plain file name");
      CheckFileNamePart(reader, *name, output.name, "an output name");
    } else {
      // Builds a name from the first channel's instance and all the pin names, with each byte
      // other than an ASCII letter or digit turned into '_'. The channels "osc.Out L" and "osc.Out
      // R" give "osc_Out_L_Out_R".
      output.name = output.channels[0].instance;
      for (const PinReference& channel : output.channels) {
        output.name += "_";
        for (char c : channel.pin) {
          const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
          output.name += plain ? c : '_';
        }
      }
    }
    // A given name has already passed this limit in CheckFileNamePart; this catches derived names,
    // which grow with the pin names.
    if (output.name.size() > kMaxNameBytes) {
      reader.Fail(from, "the output's file name '" + output.name.substr(0, 40) + "...' is longer than " +
                            std::to_string(kMaxNameBytes) + " bytes; give the output a shorter name");
    }
    // Two outputs of one name would share a file. Derived names can collide even for different
    // pins: "osc.Out 1" and "osc.Out-1" both give "osc_Out_1", and one of them then needs its own
    // `name`.
    for (const OutputDescription& other : patch.outputs) {
      if (other.name == output.name) reader.Fail(from, "a second output named '" + output.name + "'");
    }
    patch.outputs.push_back(std::move(output));
  });
  ReadNotes(reader, root, patch);
  return patch;
}

// The parser's test for non-ASCII whitespace has no answer for most
// non-ASCII characters (U+00A1 to U+0499, U+FB26 to U+FEFE among them) and
// runs into undefined behaviour where it asks: between tokens, and at the
// first character after a line-ending backslash in a multi-line text. A
// patch may hold non-ASCII characters only where that question is never
// asked: inside quoted texts and comments, as TOML allows anyway.
void RefuseNonAsciiWhereTheParserTestsForWhitespace(const std::string& text, const std::string& path) {
  // The scan follows TOML's quoting rules byte by byte, just closely enough to know whether a byte
  // lies in a text or comment. Looking at single bytes is enough, since all bytes of a non-ASCII
  // UTF-8 character are 0x80 or above and cannot be taken for a quote or backslash.
  enum class State { kPlain, kComment, kBasic, kLiteral, kMultiBasic, kMultiLiteral };
  State state = State::kPlain;
  bool after_line_end_backslash = false;  // in a multi-line basic text, only whitespace since
  int line = 1, column = 0;
  auto at = [&](std::size_t i, char c, std::size_t count) {
    // The bounds test comes first, so a quote run cut off by the end of the text counts as no
    // match instead of reading past it.
    if (i + count > text.size()) return false;
    for (std::size_t k = 0; k < count; ++k) {
      if (text[i + k] != c) return false;
    }
    return true;
  };
  auto refuse = [&](const std::string& where) {
    throw ErrorAt(SourceRegion{path, line, column},
                  "a non-ASCII character " + where + "; a patch holds them only inside quoted texts and comments");
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    ++column;
    if (c == '\n') {
      ++line;
      column = 0;
      // A line end closes comments and single-line texts, even an unfinished one, which is left
      // for the parser to report. Multi-line states carry on, and so does
      // after_line_end_backslash, because blank lines after such a backslash are still skipped
      // whitespace.
      if (state == State::kComment || state == State::kBasic || state == State::kLiteral) state = State::kPlain;
      continue;
    }
    const bool non_ascii = static_cast<unsigned char>(c) >= 0x80;
    switch (state) {
      case State::kPlain:
        if (non_ascii) refuse("outside quoted text");
        if (c == '#') state = State::kComment;
        // Three quotes open a multi-line text, and `i += 2` steps over the other two so that they
        // are not read as its end. An empty text "" has only two, so it enters kBasic and the
        // second quote closes it.
        if (c == '"') state = at(i, '"', 3) ? (i += 2, State::kMultiBasic) : State::kBasic;
        if (c == '\'') state = at(i, '\'', 3) ? (i += 2, State::kMultiLiteral) : State::kLiteral;
        break;
      case State::kComment:
        break;
      case State::kBasic:
        if (c == '\\') {
          ++i;
          ++column;
        } else if (c == '"') {
          state = State::kPlain;
        }
        break;
      // Literal texts have no escapes, so a backslash is an ordinary character and the next single
      // quote ends the text.
      case State::kLiteral:
        if (c == '\'') state = State::kPlain;
        break;
      case State::kMultiBasic:
        // The first character that is not whitespace ends the skipping. It is then still examined
        // below, as it may itself be a backslash or the start of the closing quotes.
        if (after_line_end_backslash) {
          if (non_ascii) refuse("right after a line-ending backslash");
          if (c != ' ' && c != '\t' && c != '\r') after_line_end_backslash = false;
        }
        if (c == '\\') {
          // TOML lets spaces and tabs stand between a line-ending backslash and the line end, so
          // the scan looks past them. If a line end follows, skipping begins; otherwise this is a
          // normal escape and its next character is stepped over.
          std::size_t next = i + 1;
          while (next < text.size() && (text[next] == ' ' || text[next] == '\t' || text[next] == '\r')) ++next;
          if (next < text.size() && text[next] == '\n') {
            after_line_end_backslash = true;
          } else {
            ++i;
            ++column;
          }
        } else if (at(i, '"', 3)) {
          i += 2;
          // Up to two more quotes still belong to the text.
          for (int extra = 0; extra < 2 && i + 1 < text.size() && text[i + 1] == '"'; ++extra) ++i;
          state = State::kPlain;
        }
        break;
      case State::kMultiLiteral:
        if (at(i, '\'', 3)) {
          i += 2;
          // As with double quotes, up to two further quotes belong to the text: five in a row are
          // two of text and three that close it.
          for (int extra = 0; extra < 2 && i + 1 < text.size() && text[i + 1] == '\''; ++extra) ++i;
          state = State::kPlain;
        }
        break;
    }
  }
}

}  // namespace

// The scan has to run before the parser, as it keeps out input on which the parser's behaviour is
// undefined. `path` is used for error positions and for resolving relative file names; nothing is
// read from it here.
PatchDescription ReadPatchText(const std::string& text, const std::string& path) {
  Reader reader(path);
  RefuseNonAsciiWhereTheParserTestsForWhitespace(text, path);
  toml::table root;
  try {
    root = toml::parse(text, path);
  } catch (const toml::parse_error& error) {
    // Turns the parser's own exception into the error type used elsewhere, so callers handle
    // syntax errors and wrong values alike.
    throw ErrorAt(reader.Region(error.source()), std::string(error.description()));
  }
  return ReadRoot(reader, root);
}

// Reads the file in one piece and hands it to ReadPatchText. An empty file is valid TOML and
// yields a patch with all defaults.
PatchDescription ReadPatchFile(const std::string& path) {
  struct stat info {};
  // On some systems a folder can be opened as a stream and fails only on reading, so it gets its
  // own message first. A failed stat is passed over here, and the open below reports the problem.
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    throw ErrorAt(SourceRegion{path}, "is a folder, not a patch file");
  }
  // An early refusal that saves reading a large file. The size from stat is not the final word: a
  // pipe reports none, and a file can grow before it is read.
  if (stat(path.c_str(), &info) == 0 && static_cast<std::uintmax_t>(info.st_size) > kMaxPatchFileBytes) {
    throw ErrorAt(SourceRegion{path}, "is larger than " + std::to_string(kMaxPatchFileBytes >> 20) +
                                          " MB; a patch file is a short text");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ErrorAt(SourceRegion{path}, "cannot open the patch file");
  // One byte more than the limit: if all 16,777,217 bytes get filled, the file is too large, and
  // no more than that is ever read.
  std::string text(kMaxPatchFileBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Only bad() is tested, because a file shorter than the buffer normally ends in eof and fail.
  // gcount then gives the true length, and the resize drops the unused zero bytes, which would
  // otherwise reach the parser.
  if (in.bad()) throw ErrorAt(SourceRegion{path}, "cannot read the patch file");
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxPatchFileBytes) {
    throw ErrorAt(SourceRegion{path}, "is larger than " + std::to_string(kMaxPatchFileBytes >> 20) +
                                          " MB; a patch file is a short text");
  }
  return ReadPatchText(text, path);
}

}  // namespace kestrel::tool
