/*
 * Turns SFZ text into a list of regions in one pass over its lines. Block comments go first; then
 * each line loses its line comment, has its macros replaced and is split into headers and opcodes.
 * Opcodes collect in one map per inheritance level, and a region is built from those maps only
 * when the next header or the end of the text closes it. A bad number is therefore reported late,
 * but with the line it was written on. The sample files themselves are not opened here.
 */
#include "host/sfz_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

namespace kestrel {

namespace {

// Headers by inheritance level; <control> sets the folder, the others pass
// their opcodes down to the regions under them.
enum Level { kGlobal, kMaster, kGroup, kRegion, kLevels };

using Opcodes = std::map<std::string, std::pair<std::string, int>>;  // name -> value, line

// Opcodes outside this list are noted as ignored. A new one needs an entry here and a lookup in
// FinishRegion.
const char* const kRegionOpcodes[] = {"sample",          "loop_start", "loop_end", "loop_mode", "pitch_keycenter",
                                      "offset",          "end",        "lokey",    "hikey",     "key"};

// The cast matters: isalnum is undefined for a negative char, which a UTF-8 byte can be.
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Keeps the slash so that a relative name can be appended: "kits/a.sfz" gives "kits/", and "a.sfz"
// gives an empty text.
std::string Folder(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Holds the parsing state for one text. Parse moves the result out at its end, so a parser serves
// a single call.
class SfzParser {
 public:
  SfzParser(const std::string& path) : m_path(path) { m_instrument.path = path; }

  SfzInstrument Parse(const std::string& text) {
    std::istringstream lines(RemoveBlockComments(text));
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
      ++number;
      // getline splits at the newline only, so text with CRLF endings leaves a carriage return
      // here.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const auto comment = line.find("//");
      if (comment != std::string::npos) line.erase(comment);
      ParseLine(Substitute(line), number);
    }
    // No header follows the last region, so the end of the text has to close it.
    FinishRegion();
    return std::move(m_instrument);
  }

 private:
  [[noreturn]] void Fail(int line, const std::string& message) const {
    throw SampleFileError(m_path + ":" + std::to_string(line) + ": " + message);
  }

  // Keeps the line count: every newline inside a comment stays.
  static std::string RemoveBlockComments(const std::string& text) {
    // Copies what lies outside comments. An unclosed comment runs to the end of the text.
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text.compare(i, 2, "/*") == 0) {
        const auto close = text.find("*/", i + 2);
        const std::size_t stop = close == std::string::npos ? text.size() : close + 2;
        for (std::size_t j = i; j < stop; ++j) {
          if (text[j] == '\n') out += '\n';
        }
        // One short of the end, because the loop's own step adds the last one.
        i = stop - 1;
      } else {
        out += text[i];
      }
    }
    return out;
  }

  // Replaces each macro by its value; the longest defined name that fits wins. With $A and $AB
  // defined, "$ABC" becomes the value of $AB followed by "C". Inserted text is not scanned again,
  // and a '$' that starts no defined name stays as it is.
  std::string Substitute(const std::string& line) const {
    if (line.find('$') == std::string::npos) return line;
    std::string out;
    for (std::size_t i = 0; i < line.size();) {
      if (line[i] == '$') {
        std::size_t best = 0;
        const std::string* value = nullptr;
        for (const auto& [name, text] : m_defines) {
          if (name.size() > best && line.compare(i, name.size(), name) == 0) {
            best = name.size();
            value = &text;
          }
        }
        if (value) {
          out += *value;
          i += best;
          continue;
        }
      }
      out += line[i++];
    }
    return out;
  }

  void ParseLine(const std::string& line, int number) {
    std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos) return;
    // A directive takes the whole line, and only as the first thing on it.
    if (line[i] == '#') {
      ParseDirective(line.substr(i), number);
      return;
    }
    while (i < line.size()) {
      if (std::isspace(static_cast<unsigned char>(line[i]))) {
        ++i;
        continue;
      }
      if (line[i] == '<') {
        const auto close = line.find('>', i);
        if (close == std::string::npos) Fail(number, "header '" + line.substr(i) + "' has no closing '>'");
        Header(line.substr(i + 1, close - i - 1), number);
        i = close + 1;
        continue;
      }
      std::size_t name_end = i;
      while (name_end < line.size() && IsNameChar(line[name_end])) ++name_end;
      // The '=' must follow the name directly, so "key = 60" is refused.
      if (name_end == i || name_end >= line.size() || line[name_end] != '=') {
        Fail(number, "expected opcode=value or a <header>, found '" + line.substr(i) + "'");
      }
      const std::string name = line.substr(i, name_end - i);
      // In "sample=a b.wav key=60" the blank before "b.wav" does not end the value, since no '='
      // follows the name "b". The one before "key=" does, so the value is "a b.wav " with a
      // trailing blank, trimmed below, and parsing goes on at "key".
      std::size_t value_end = ValueEnd(line, name_end + 1);
      std::string value = line.substr(name_end + 1, value_end - name_end - 1);
      while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
      Opcode(name, value, number);
      i = value_end;
    }
  }

  // A value runs to the end of the line or to the next " name=" or " <header>",
  // so sample paths may hold spaces.
  static std::size_t ValueEnd(const std::string& line, std::size_t from) {
    for (std::size_t i = from; i < line.size(); ++i) {
      if (!std::isspace(static_cast<unsigned char>(line[i]))) continue;
      std::size_t next = i;
      while (next < line.size() && std::isspace(static_cast<unsigned char>(line[next]))) ++next;
      if (next >= line.size()) return line.size();
      if (line[next] == '<') return next;
      std::size_t name_end = next;
      while (name_end < line.size() && IsNameChar(line[name_end])) ++name_end;
      if (name_end > next && name_end < line.size() && line[name_end] == '=') return next;
    }
    return line.size();
  }

  void ParseDirective(const std::string& line, int number) {
    std::istringstream words(line);
    std::string directive, name;
    words >> directive;
    if (directive == "#define") {
      words >> name;
      // The value is the rest of the line, inner blanks included, with both ends trimmed.
      std::string value;
      std::getline(words, value);
      const auto first = value.find_first_not_of(" \t");
      value = first == std::string::npos ? std::string() : value.substr(first);
      while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
      if (name.size() < 2 || name[0] != '$') Fail(number, "#define needs a $NAME and a value");
      m_defines[name] = value;
    } else {
      // Other directives have no effect beyond being listed; an #include is not followed.
      Ignore(directive);
    }
  }

  void Header(const std::string& name, int number) {
    m_in_control = false;
    m_in_unused_header = false;
    if (name == "control") {
      // The region before must be closed here too, or it would stay open across the <control>
      // block.
      FinishRegion();
      m_in_control = true;
      return;
    }
    static const std::array<std::pair<const char*, Level>, 4> kHeaders = {
        {{"global", kGlobal}, {"master", kMaster}, {"group", kGroup}, {"region", kRegion}}};
    for (const auto& [header, level] : kHeaders) {
      if (name == header) {
        FinishRegion();
        // A header starts its own level and all deeper ones afresh: a new <group> drops the
        // opcodes of the last group but keeps those of <global> and <master>.
        for (int l = level; l < kLevels; ++l) m_levels[l].clear();
        m_current = level;
        // Set after FinishRegion, which still reads the line of the region before.
        if (level == kRegion) m_region_line = number;
        return;
      }
    }
    // An unknown header also closes the open region, and its opcodes are skipped until the next
    // header.
    FinishRegion();
    m_in_unused_header = true;
    Ignore("<" + name + ">");
  }

  void Opcode(const std::string& name, const std::string& value, int number) {
    if (m_in_unused_header) return;
    if (m_in_control) {
      if (name == "default_path") {
        m_default_path = value;
        std::replace(m_default_path.begin(), m_default_path.end(), '\\', '/');
      } else {
        Ignore(name);
      }
      return;
    }
    // Still -1 until the first of the four inheritance headers.
    if (m_current < 0) Fail(number, "opcode '" + name + "' stands before any header");
    if (std::find(std::begin(kRegionOpcodes), std::end(kRegionOpcodes), name) == std::end(kRegionOpcodes)) {
      Ignore(name);
      return;
    }
    std::string stored = value;
    if (name == "sample") {
      std::replace(stored.begin(), stored.end(), '\\', '/');
      // The prefix is joined as plain text when the opcode is read, so "wav/" and "c4.wav" give
      // "wav/c4.wav", and a later default_path leaves samples already read alone.
      stored = m_default_path + stored;
    }
    // A repeated opcode at the same level replaces the earlier one. The line is kept for error
    // messages.
    m_levels[m_current][name] = {stored, number};
  }

  void Ignore(const std::string& name) {
    if (std::find(m_instrument.ignored.begin(), m_instrument.ignored.end(), name) == m_instrument.ignored.end()) {
      m_instrument.ignored.push_back(name);
    }
  }

  std::int64_t Integer(const std::pair<std::string, int>& entry, const char* name) const {
    const std::string& text = entry.first;
    std::size_t used = 0;
    long long value = 0;
    try {
      value = std::stoll(text, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    // stoll stops at the first character it cannot use, so "12x" converts but leaves used at 2 of
    // 3 and is refused. Text without a number or out of range arrives with used at 0.
    if (used == 0 || used != text.size()) {
      Fail(entry.second, std::string(name) + " '" + text + "' is not a whole number");
    }
    return value;
  }

  int Key(const std::pair<std::string, int>& entry, const char* name) const {
    const std::optional<int> key = SfzKeyNumber(entry.first);
    if (!key || *key < 0 || *key > 127) Fail(entry.second, std::string(name) + " '" + entry.first + "' is not a key 0..127");
    return *key;
  }

  // Builds a region from the opcodes in force and appends it; does nothing when no region is open.
  void FinishRegion() {
    if (m_current != kRegion) return;
    // Leaving kRegion at once makes a second call harmless, so a region is added once.
    m_current = kGroup;
    // A deeper level's key stands for its lokey, hikey and pitch_keycenter.
    Opcodes merged;
    // Levels run from outermost to innermost, so deeper values overwrite. Within a level key is
    // applied first, whatever the order in the text: "lokey=58 key=60" gives 58..60 with
    // pitch_keycenter 60, while a region's key=60 beats a group's lokey=36.
    for (const Opcodes& level : m_levels) {
      const auto key = level.find("key");
      if (key != level.end()) {
        for (const char* name : {"lokey", "hikey", "pitch_keycenter"}) merged[name] = key->second;
      }
      for (const auto& [name, entry] : level) {
        if (name != "key") merged[name] = entry;
      }
    }
    m_levels[kRegion].clear();
    SfzRegion region;
    region.line = m_region_line;
    auto found = merged.find("sample");
    if (found == merged.end() || found->second.first.empty()) Fail(m_region_line, "region has no sample");
    region.sample = found->second.first;
    // An absolute path is taken as it is; others are relative to the folder of the SFZ file, not
    // to the working directory.
    region.sample_path = !region.sample.empty() && region.sample[0] == '/' ? region.sample
                                                                             : Folder(m_path) + region.sample;
    if ((found = merged.find("lokey")) != merged.end()) region.key_low = Key(found->second, "lokey");
    if ((found = merged.find("hikey")) != merged.end()) region.key_high = Key(found->second, "hikey");
    if ((found = merged.find("pitch_keycenter")) != merged.end()) {
      region.pitch_keycenter = Key(found->second, "pitch_keycenter");
    }
    // Frame numbers are taken as written, with end and loop_end still inclusive; they are not
    // compared with the sample's length here.
    if ((found = merged.find("offset")) != merged.end()) region.offset = Integer(found->second, "offset");
    if ((found = merged.find("end")) != merged.end()) region.end = Integer(found->second, "end");
    if ((found = merged.find("loop_start")) != merged.end()) region.loop_start = Integer(found->second, "loop_start");
    if ((found = merged.find("loop_end")) != merged.end()) region.loop_end = Integer(found->second, "loop_end");
    if ((found = merged.find("loop_mode")) != merged.end()) {
      static const std::pair<const char*, SfzLoopMode> kModes[] = {{"no_loop", SfzLoopMode::kNoLoop},
                                                                   {"one_shot", SfzLoopMode::kOneShot},
                                                                   {"loop_continuous", SfzLoopMode::kContinuous},
                                                                   {"loop_sustain", SfzLoopMode::kSustain}};
      for (const auto& [text, mode] : kModes) {
        if (found->second.first == text) region.loop_mode = mode;
      }
      // Still unset after the search means that no name matched; the comparison is case-sensitive.
      if (!region.loop_mode) {
        Fail(found->second.second, "loop_mode '" + found->second.first +
                                       "' is not no_loop, one_shot, loop_continuous or loop_sustain");
      }
    }
    m_instrument.regions.push_back(std::move(region));
  }

  std::string m_path;
  SfzInstrument m_instrument;
  // Keys include the leading '$'.
  std::map<std::string, std::string> m_defines;
  std::string m_default_path;
  // The opcodes in force at each level, indexed by Level.
  Opcodes m_levels[kLevels];
  int m_current = -1;
  int m_region_line = 0;
  bool m_in_control = false;
  bool m_in_unused_header = false;
};

}  // namespace

std::optional<int> SfzKeyNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::size_t used = 0;
  // A plain number must fill the whole text. It may be negative or above 127; the range is for the
  // caller to check, as Key does.
  if (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-') {
    try {
      const int value = std::stoi(text, &used);
      if (used == text.size()) return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
  }
  static const int kSemitones[] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
  const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  if (letter < 'a' || letter > 'g') return std::nullopt;
  int semitone = kSemitones[letter - 'a'];
  std::size_t i = 1;
  // The first letter is always the note, so a 'b' after it is a flat: "b4" is 71, "bb3" is (3 + 1)
  // * 12 + 10 = 58.
  if (i < text.size() && text[i] == '#') {
    ++semitone;
    ++i;
  } else if (i < text.size() && text[i] == 'b') {
    --semitone;
    ++i;
  }
  // A note without an octave is not a key.
  if (i >= text.size()) return std::nullopt;
  try {
    const int octave = std::stoi(text.substr(i), &used);
    if (i + used != text.size()) return std::nullopt;
    // Octave -1 starts at key 0, so "c-1" is 0 and "cb4" is 60 - 1 = 59.
    return (octave + 1) * 12 + semitone;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The path is not opened here; it serves error messages and the folder for samples.
SfzInstrument ReadSfzText(const std::string& text, const std::string& path) { return SfzParser(path).Parse(text); }

SfzInstrument ReadSfzFile(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) throw SampleFileError(path + ": cannot be opened");
  std::ostringstream text;
  text << stream.rdbuf();
  return ReadSfzText(text.str(), path);
}

}  // namespace kestrel
