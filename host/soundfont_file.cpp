/*
 * Reads the tables of a SoundFont 2 bank, picks one sample from them and loads that sample's
 * frames. ReadSoundFont keeps only the byte positions of the sample data, so a large bank costs
 * little until LoadSoundFontPick opens the file again through bank.path; the file must stay in
 * place and unchanged until then. Zone indices are checked while the tables are read, and the pick
 * functions index by them without a further test. A pick holds absolute frame numbers within the
 * whole sample data, which become relative to the sample on loading.
 */
#include "host/soundfont_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "host/instrument_file.h"

namespace kestrel {

namespace {

[[noreturn]] void Fail(const std::string& path, const std::string& message) {
  throw SampleFileError(path + ": " + message);
}

// Built byte by byte, so the little-endian file reads the same on every host.
std::uint16_t Word16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

// Each byte is widened before its shift; the top one would otherwise be shifted into the sign bit
// of an int.
std::uint32_t Word32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

// Unprintable bytes become '?' so that an id can stand in an error message.
std::string FourCc(const std::uint8_t* bytes) {
  std::string id(reinterpret_cast<const char*>(bytes), 4);
  for (char& c : id) {
    if (!std::isprint(static_cast<unsigned char>(c))) c = '?';
  }
  return id;
}

// A fixed-width name field: up to its first zero byte, trailing spaces dropped.
std::string NameField(const std::uint8_t* bytes, std::size_t width) {
  std::size_t length = 0;
  while (length < width && bytes[length] != 0) ++length;
  std::string name(reinterpret_cast<const char*>(bytes), length);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  for (char& c : name) {
    if (!std::isprint(static_cast<unsigned char>(c))) c = '?';
  }
  return name;
}

// Where Debian's SoundFont packages put their banks, a missing bank says how
// to get one.
std::string InstallHint(const std::string& path) {
  // Searching backwards from position 0 can match only there, which makes this a prefix test.
  if (path.rfind("/usr/share/sounds/sf2/", 0) != 0) return {};
  return " (Debian's fluid-soundfont-gm package installs FluidR3_GM.sf2 there: apt-get install "
         "fluid-soundfont-gm, or scripts/setup)";
}

// Walks the chunks of one file and remembers where the sample data lies. Tables are read into
// memory, sample frames are not.
class SoundFontReader {
 public:
  explicit SoundFontReader(const std::string& path) : m_path(path), m_stream(path, std::ios::binary) {
    if (!m_stream) Fail(path, std::string("cannot be opened: ") + std::strerror(errno) + InstallHint(path));
    m_stream.seekg(0, std::ios::end);
    m_file_size = static_cast<std::uint64_t>(m_stream.tellg());
    m_stream.seekg(0);
  }

  SoundFont Read() {
    SoundFont font;
    font.path = m_path;
    std::uint8_t header[12];
    // The order of the tests counts: header is filled by the read in the middle, before its ids
    // are looked at.
    if (m_file_size < 12 || !ReadAt(0, header, 12) || FourCc(header) != "RIFF" || FourCc(header + 8) != "sfbk") {
      Fail(m_path, "is not a SoundFont 2 bank (no RIFF sfbk header)");
    }
    // The size field leaves out the chunk's own 8-byte header: a size of 1000 ends at byte 1008.
    // Bytes after that are not looked at.
    const std::uint64_t riff_end = 8 + static_cast<std::uint64_t>(Word32(header + 4));
    if (riff_end > m_file_size) {
      Fail(m_path, "is truncated: its RIFF chunk says " + std::to_string(riff_end) + " bytes, the file holds " +
                       std::to_string(m_file_size));
    }
    bool have_pdta = false;
    ForEachChunk(12, riff_end, "the RIFF chunk", [&](const std::string& id, std::uint64_t body, std::uint32_t size) {
      // A LIST body opens with a 4-byte type, which is why its chunks begin at body + 4. Other
      // chunks are skipped.
      if (id != "LIST" || size < 4) return;
      std::uint8_t type[4];
      ReadAt(body, type, 4);
      const std::string list = FourCc(type);
      if (list == "INFO") {
        ReadInfo(font, body + 4, body + size);
      } else if (list == "sdta") {
        ReadSampleDataChunks(font, body + 4, body + size);
      } else if (list == "pdta") {
        ReadPresetData(font, body + 4, body + size);
        have_pdta = true;
      }
    });
    // Tested after the walk, since the lists may come in any order.
    if (m_smpl_size == 0) Fail(m_path, "has no sample data (no sdta smpl chunk)");
    if (!have_pdta) Fail(m_path, "has no preset data (no pdta list)");
    font.frames_offset = m_smpl_offset;
    font.frame_count = m_smpl_size / 2;
    // Frames are two bytes each in smpl, with one extra low byte each in sm24. If sm24 is too
    // short to cover all frames, it is left out and the bank reads as 16-bit.
    if (m_sm24_size >= font.frame_count) font.low_bytes_offset = m_sm24_offset;
    return font;
  }

 private:
  bool ReadAt(std::uint64_t offset, void* destination, std::size_t size) {
    if (offset + size > m_file_size) return false;
    // A read that failed earlier leaves its error flags set, and seekg would then do nothing.
    m_stream.clear();
    m_stream.seekg(static_cast<std::streamoff>(offset));
    m_stream.read(static_cast<char*>(destination), static_cast<std::streamsize>(size));
    return static_cast<std::size_t>(m_stream.gcount()) == size;
  }

  std::vector<std::uint8_t> ReadBody(std::uint64_t offset, std::uint32_t size) {
    std::vector<std::uint8_t> body(size);
    if (size > 0 && !ReadAt(offset, body.data(), size)) {
      Fail(m_path, "ends inside a chunk at byte " + std::to_string(offset));
    }
    return body;
  }

  // Calls visit(id, body offset, body size) for every chunk in [begin, end);
  // a size that runs past the end is an error, chunks are padded to even sizes.
  template <class Visit>
  void ForEachChunk(std::uint64_t begin, std::uint64_t end, const char* container, Visit visit) {
    std::uint64_t at = begin;
    // Fewer than 8 bytes left over cannot hold a header and are passed over.
    while (at + 8 <= end) {
      std::uint8_t header[8];
      if (!ReadAt(at, header, 8)) Fail(m_path, "ends inside a chunk header at byte " + std::to_string(at));
      const std::string id = FourCc(header);
      const std::uint32_t size = Word32(header + 4);
      if (at + 8 + size > end) {
        Fail(m_path, "chunk '" + id + "' at byte " + std::to_string(at) + " says " + std::to_string(size) +
                         " bytes, but " + container + " holds only " + std::to_string(end - at - 8) +
                         " after its header");
      }
      visit(id, at + 8, size);
      // An odd size is followed by a pad byte: a chunk at 100 with size 5 puts the next header at
      // 100 + 8 + 5 + 1 = 114. If the last chunk lacks its pad byte, the position passes the end
      // and the loop stops.
      at += 8 + static_cast<std::uint64_t>(size) + (size & 1u);
    }
  }

  void ReadInfo(SoundFont& font, std::uint64_t begin, std::uint64_t end) {
    ForEachChunk(begin, end, "the INFO list", [&](const std::string& id, std::uint64_t body, std::uint32_t size) {
      // A longer name is skipped, not refused, and leaves bank_name as it was.
      if (id == "INAM" && size <= 256) {
        const std::vector<std::uint8_t> bytes = ReadBody(body, size);
        font.bank_name = NameField(bytes.data(), bytes.size());
      }
    });
  }

  // Notes positions only. If a chunk appears twice, the later one counts.
  void ReadSampleDataChunks(SoundFont&, std::uint64_t begin, std::uint64_t end) {
    ForEachChunk(begin, end, "the sdta list", [&](const std::string& id, std::uint64_t body, std::uint32_t size) {
      if (id == "smpl") {
        m_smpl_offset = body;
        m_smpl_size = size;
      } else if (id == "sm24") {
        m_sm24_offset = body;
        m_sm24_size = size;
      }
    });
  }

  // A table of equal-sized records. At does not check its index, and its pointers last only as
  // long as the bytes held here.
  struct Records {
    std::vector<std::uint8_t> bytes;
    std::size_t count = 0;
    std::size_t width = 0;
    const std::uint8_t* At(std::size_t index) const { return bytes.data() + index * width; }
  };

  Records RecordsOf(const std::string& id, std::uint64_t body, std::uint32_t size, std::size_t width) {
    if (size % width != 0) {
      Fail(m_path, id + " chunk is " + std::to_string(size) + " bytes, not a whole number of " +
                       std::to_string(width) + "-byte records");
    }
    // Each table ends with a closing record, and count includes it: a phdr of 114 bytes has 3
    // records of 38, so 2 presets. Loops over real records therefore stop at i + 1 < count, and
    // count - 1 cannot wrap.
    if (size / width < 1) Fail(m_path, id + " chunk holds no records (not even its closing one)");
    Records records;
    records.bytes = ReadBody(body, size);
    records.count = size / width;
    records.width = width;
    return records;
  }

  // Gathers all seven tables before using them, since they refer to each other. Then samples,
  // instruments and presets are built in that order, because each step needs the number of records
  // from the one before to check its indices.
  void ReadPresetData(SoundFont& font, std::uint64_t begin, std::uint64_t end) {
    // Names and record sizes in bytes. The references below take the tables by position, so the
    // order must match theirs.
    static const std::pair<const char*, std::size_t> kChunks[] = {
        {"phdr", 38}, {"pbag", 4}, {"pgen", 4}, {"inst", 22}, {"ibag", 4}, {"igen", 4}, {"shdr", 46}};
    Records records[std::size(kChunks)];
    bool found[std::size(kChunks)] = {};
    ForEachChunk(begin, end, "the pdta list", [&](const std::string& id, std::uint64_t body, std::uint32_t size) {
      for (std::size_t i = 0; i < std::size(kChunks); ++i) {
        if (id == kChunks[i].first) {
          records[i] = RecordsOf(id, body, size, kChunks[i].second);
          found[i] = true;
        }
      }
    });
    for (std::size_t i = 0; i < std::size(kChunks); ++i) {
      if (!found[i]) Fail(m_path, std::string("has no ") + kChunks[i].first + " chunk in its pdta list");
    }
    const Records& phdr = records[0];
    const Records& pbag = records[1];
    const Records& pgen = records[2];
    const Records& inst = records[3];
    const Records& ibag = records[4];
    const Records& igen = records[5];
    const Records& shdr = records[6];

    for (std::size_t i = 0; i + 1 < shdr.count; ++i) {
      // A record is a 20-byte name, five 32-bit values, two single bytes and two 16-bit values, 46
      // bytes in all.
      const std::uint8_t* r = shdr.At(i);
      SoundFontSample sample;
      sample.name = NameField(r, 20);
      sample.start = Word32(r + 20);
      sample.end = Word32(r + 24);
      sample.loop_start = Word32(r + 28);
      sample.loop_end = Word32(r + 32);
      sample.sample_rate_hz = Word32(r + 36);
      sample.original_key = r[40];
      // The correction is signed: a byte of 0xFB is -5 cents.
      sample.correction_cents = static_cast<std::int8_t>(r[41]);
      sample.link = Word16(r + 42);
      sample.type = Word16(r + 44);
      font.samples.push_back(sample);
    }

    const std::vector<std::vector<Generators>> instrument_zones =
        ZonesOf("inst", inst, 20, ibag, igen, 53, font.samples.size());
    for (std::size_t i = 0; i + 1 < inst.count; ++i) {
      SoundFontInstrument instrument;
      instrument.name = NameField(inst.At(i), 20);
      for (const Generators& generators : instrument_zones[i]) instrument.zones.push_back(InstrumentZone(generators));
      font.instruments.push_back(std::move(instrument));
    }

    const std::vector<std::vector<Generators>> preset_zones =
        ZonesOf("phdr", phdr, 24, pbag, pgen, 41, font.instruments.size());
    for (std::size_t i = 0; i + 1 < phdr.count; ++i) {
      const std::uint8_t* r = phdr.At(i);
      SoundFontPreset preset;
      preset.name = NameField(r, 20);
      preset.program = Word16(r + 20);
      preset.bank = Word16(r + 22);
      for (const Generators& generators : preset_zones[i]) preset.zones.push_back(PresetZone(generators));
      font.presets.push_back(std::move(preset));
    }
    // Stable, so presets sharing bank and program keep their file order and FindPreset takes the
    // first of them.
    std::stable_sort(font.presets.begin(), font.presets.end(), [](const SoundFontPreset& a, const SoundFontPreset& b) {
      return a.bank != b.bank ? a.bank < b.bank : a.program < b.program;
    });
  }

  // Generator amounts by operator, set or not; a zone's global zone fills
  // the ones it does not set.
  struct Generators {
    std::int16_t amount[64] = {};
    // Kept apart from the amounts because 0 is a value a zone can set, and it must then override
    // the global zone.
    bool set[64] = {};
    std::int16_t Get(int op, std::int16_t fallback = 0) const { return set[op] ? amount[op] : fallback; }
  };

  // The zones of every header record (presets or instruments), global zones
  // merged in. terminal: the generator that ends a zone (instrument 41,
  // sample 53); its amount must index one of target_count records.
  std::vector<std::vector<Generators>> ZonesOf(const std::string& id, const Records& headers, std::size_t bag_field,
                                               const Records& bags, const Records& gens, int terminal,
                                               std::size_t target_count) {
    std::vector<std::vector<Generators>> zones(headers.count - 1);
    for (std::size_t h = 0; h + 1 < headers.count; ++h) {
      // A header's zones run up to the first zone of the next header. With first zones 0, 2 and 5,
      // record 0 has zones 0 and 1, record 1 has 2 to 4, and the closing record only supplies the
      // 5.
      const std::size_t first_bag = Word16(headers.At(h) + bag_field);
      const std::size_t end_bag = Word16(headers.At(h + 1) + bag_field);
      // end_bag itself must be a record, because the last zone reads its end from the bag after
      // it.
      if (first_bag > end_bag || end_bag >= bags.count) {
        Fail(m_path, id + " record " + std::to_string(h) + " names zones " + std::to_string(first_bag) + ".." +
                         std::to_string(end_bag) + " of " + std::to_string(bags.count - 1));
      }
      Generators global;
      for (std::size_t b = first_bag; b < end_bag; ++b) {
        const std::size_t first_gen = Word16(bags.At(b));
        const std::size_t end_gen = Word16(bags.At(b + 1));
        if (first_gen > end_gen || end_gen >= gens.count) {
          Fail(m_path, id + " zone " + std::to_string(b) + " names generators " + std::to_string(first_gen) + ".." +
                           std::to_string(end_gen) + " of " + std::to_string(gens.count - 1));
        }
        // Starting from a copy of the global zone lets the zone's own generators overwrite what
        // they set and inherit the rest.
        Generators zone = global;
        bool terminated = false;
        for (std::size_t g = first_gen; g < end_gen; ++g) {
          const int op = Word16(gens.At(g));
          // Operators beyond the arrays are skipped.
          if (op >= 64) continue;
          zone.amount[op] = static_cast<std::int16_t>(Word16(gens.At(g) + 2));
          zone.set[op] = true;
          if (op == terminal) {
            terminated = true;
            // Generators after the terminal one do not count.
            break;
          }
        }
        if (terminated) {
          // The amount is stored signed but an index is not: 40000 is held as -25536 and turns
          // back into 40000 here.
          const std::size_t target = static_cast<std::uint16_t>(zone.amount[terminal]);
          if (target >= target_count) {
            Fail(m_path, id + " zone " + std::to_string(b) + " names " + (terminal == 53 ? "sample " : "instrument ") +
                             std::to_string(target) + " of " + std::to_string(target_count));
          }
          zones[h].push_back(zone);
        } else if (b == first_bag) {
          global = zone;
        }
      }
    }
    return zones;
  }

  // The low byte is the lower bound and the high byte the upper: 0x7F3C is 60..127. An unset range
  // leaves the caller's defaults untouched.
  static void KeyRange(const Generators& g, int op, int& low, int& high) {
    if (!g.set[op]) return;
    const auto bits = static_cast<std::uint16_t>(g.amount[op]);
    low = bits & 0xFF;
    high = bits >> 8;
  }

  static SoundFontZone InstrumentZone(const Generators& g) {
    SoundFontZone zone;
    KeyRange(g, 43, zone.key_low, zone.key_high);
    KeyRange(g, 44, zone.velocity_low, zone.velocity_high);
    zone.sample_index = static_cast<std::uint16_t>(g.Get(53));
    // Offsets come in two parts, a fine one in frames and a coarse one in steps of 32768: fine
    // -100 with coarse 1 is 32668 frames.
    zone.start_offset = g.Get(0) + 32768 * g.Get(4);
    zone.end_offset = g.Get(1) + 32768 * g.Get(12);
    zone.loop_start_offset = g.Get(2) + 32768 * g.Get(45);
    zone.loop_end_offset = g.Get(3) + 32768 * g.Get(50);
    zone.sample_modes = g.Get(54) & 3;
    // Amounts outside 0..127 leave root_key empty, and PickFromZone then uses the key from the
    // sample's header.
    if (g.set[58] && g.amount[58] >= 0 && g.amount[58] <= 127) zone.root_key = g.amount[58];
    zone.coarse_tune_semitones = g.Get(51);
    zone.fine_tune_cents = g.Get(52);
    return zone;
  }

  // Takes only ranges, target and tuning. The tuning is later added to that of the instrument
  // zone.
  static SoundFontPresetZone PresetZone(const Generators& g) {
    SoundFontPresetZone zone;
    KeyRange(g, 43, zone.key_low, zone.key_high);
    KeyRange(g, 44, zone.velocity_low, zone.velocity_high);
    zone.instrument_index = static_cast<std::uint16_t>(g.Get(41));
    zone.coarse_tune_semitones = g.Get(51);
    zone.fine_tune_cents = g.Get(52);
    return zone;
  }

  std::string m_path;
  std::ifstream m_stream;
  std::uint64_t m_file_size = 0;
  std::uint64_t m_smpl_offset = 0;
  std::uint32_t m_smpl_size = 0;
  std::uint64_t m_sm24_offset = 0;
  std::uint32_t m_sm24_size = 0;
};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool Covers(int low, int high, int value) { return low <= value && value <= high; }

// Applies the zone's offsets and checks the points against the file's frames.
SoundFontPick PickFromZone(const SoundFont& bank, const SoundFontZone& zone, bool apply_offsets) {
  const SoundFontSample& sample = bank.samples[static_cast<std::size_t>(zone.sample_index)];
  if (sample.InRom()) Fail(bank.path, "sample '" + sample.name + "' is a ROM sample; its frames are not in the file");
  SoundFontPick pick;
  pick.sample_index = zone.sample_index;
  // Summed in 64 bits so that a negative result shows: start 1000 with offset -1200 is -200 and is
  // refused, where 32 unsigned bits would wrap to a huge frame number.
  const std::int64_t start = static_cast<std::int64_t>(sample.start) + (apply_offsets ? zone.start_offset : 0);
  const std::int64_t end = static_cast<std::int64_t>(sample.end) + (apply_offsets ? zone.end_offset : 0);
  if (start < 0 || start >= end || end > bank.frame_count) {
    Fail(bank.path, "sample '" + sample.name + "' plays frames " + std::to_string(start) + ".." + std::to_string(end) +
                        ", outside the " + std::to_string(bank.frame_count) + " frames of sample data");
  }
  pick.start = static_cast<std::uint32_t>(start);
  pick.end = static_cast<std::uint32_t>(end);
  pick.looped = SoundFontModeLoops(zone.sample_modes);
  // Loop points are checked only where they are used, so a one-shot sample with odd ones still
  // loads; its pick gets the whole range instead.
  if (pick.looped) {
    const std::int64_t loop_start =
        static_cast<std::int64_t>(sample.loop_start) + (apply_offsets ? zone.loop_start_offset : 0);
    const std::int64_t loop_end = static_cast<std::int64_t>(sample.loop_end) + (apply_offsets ? zone.loop_end_offset : 0);
    // The loop may cover the whole sample, as both ends are exclusive.
    if (loop_start < start || loop_start >= loop_end || loop_end > end) {
      Fail(bank.path, "sample '" + sample.name + "' loop " + std::to_string(loop_start) + ".." +
                          std::to_string(loop_end) + " lies outside its frames " + std::to_string(start) + ".." +
                          std::to_string(end));
    }
    pick.loop_start = static_cast<std::uint32_t>(loop_start);
    pick.loop_end = static_cast<std::uint32_t>(loop_end);
  } else {
    pick.loop_start = pick.start;
    pick.loop_end = pick.end;
  }
  // A header key above 127 is no pitch, so middle C stands in for it.
  const int header_key = sample.original_key <= 127 ? sample.original_key : 60;
  pick.root_key = zone.root_key.value_or(header_key);
  // In cents: coarse 1, fine -20 and correction 5 give 85.
  pick.tune_cents = 100.0 * zone.coarse_tune_semitones + zone.fine_tune_cents + sample.correction_cents;
  return pick;
}

// Finds a preset by "bank:program", such as "0:25", or by name. A text with a colon that is not
// two numbers, or matches no preset, is still tried as a name, so names may hold colons. Returns
// null when neither fits.
const SoundFontPreset* FindPreset(const SoundFont& bank, const std::string& preset) {
  const auto colon = preset.find(':');
  if (colon != std::string::npos) {
    try {
      const int bank_number = std::stoi(preset.substr(0, colon));
      const int program = std::stoi(preset.substr(colon + 1));
      for (const SoundFontPreset& p : bank.presets) {
        if (p.bank == bank_number && p.program == program) return &p;
      }
    } catch (const std::exception&) {
    }
  }
  // Names compare without regard to case; among equal names the lowest bank and program wins.
  const std::string wanted = Lower(preset);
  for (const SoundFontPreset& p : bank.presets) {
    if (Lower(p.name) == wanted) return &p;
  }
  return nullptr;
}

}  // namespace

SoundFont ReadSoundFont(const std::string& path) { return SoundFontReader(path).Read(); }

// Finds the sample a preset plays at a key and the tuning to reach that key. The first matching
// zone wins, so a layered preset yields just one of its samples.
SoundFontPick PickPresetKey(const SoundFont& bank, const std::string& preset_name, int key) {
  const SoundFontPreset* preset = FindPreset(bank, preset_name);
  if (!preset) {
    std::vector<std::string> known;
    for (const SoundFontPreset& p : bank.presets) known.push_back(p.name);
    throw UnknownInstrumentName(bank.path + ": has no preset '" + preset_name + "'", preset_name, known);
  }
  if (key < 0 || key > 127) Fail(bank.path, "key " + std::to_string(key) + " is outside 0..127");
  // Velocity ranges are tested at this one value; zones that leave it out are never picked.
  constexpr int kVelocity = 100;
  for (const SoundFontPresetZone& preset_zone : preset->zones) {
    if (!Covers(preset_zone.key_low, preset_zone.key_high, key) ||
        !Covers(preset_zone.velocity_low, preset_zone.velocity_high, kVelocity)) {
      continue;
    }
    const SoundFontInstrument& instrument = bank.instruments[static_cast<std::size_t>(preset_zone.instrument_index)];
    // If no zone of this instrument fits, the search goes on with the next preset zone.
    for (const SoundFontZone& zone : instrument.zones) {
      if (!Covers(zone.key_low, zone.key_high, key) || !Covers(zone.velocity_low, zone.velocity_high, kVelocity)) {
        continue;
      }
      SoundFontPick pick = PickFromZone(bank, zone, true);
      // Adds the distance from root key to wanted key: root 60 and key 64 give 400 cents. The
      // preset's tuning comes on top of the instrument's, already in the pick.
      pick.tune_cents += 100.0 * (key - pick.root_key) + 100.0 * preset_zone.coarse_tune_semitones +
                         preset_zone.fine_tune_cents;
      return pick;
    }
  }
  Fail(bank.path, "preset '" + preset->name + "' plays nothing at key " + std::to_string(key));
}

// Names must match exactly, case included, and the first of several equal ones is taken.
SoundFontPick PickSampleByName(const SoundFont& bank, const std::string& name) {
  for (std::size_t i = 0; i < bank.samples.size(); ++i) {
    if (bank.samples[i].name == name) return PickSampleAt(bank, static_cast<int>(i));
  }
  std::vector<std::string> known;
  for (const SoundFontSample& sample : bank.samples) known.push_back(sample.name);
  throw UnknownInstrumentName(bank.path + ": has no sample named '" + name + "'", name, known);
}

// Picks a sample as its header describes it. Loop mode and root key come from the first instrument
// zone that uses it, but that zone's offsets and tuning are left out. A sample no zone uses keeps
// the defaults. The index must be that of a record in bank.samples.
SoundFontPick PickSampleAt(const SoundFont& bank, int index) {
  SoundFontZone zone;
  zone.sample_index = index;
  for (const SoundFontInstrument& instrument : bank.instruments) {
    for (const SoundFontZone& candidate : instrument.zones) {
      if (candidate.sample_index == index) {
        zone.sample_modes = candidate.sample_modes;
        zone.root_key = candidate.root_key;
        return PickFromZone(bank, zone, false);
      }
    }
  }
  return PickFromZone(bank, zone, false);
}

// Looks at every zone that uses the sample, whereas PickSampleAt stops at the first, so this can
// be true for a sample whose pick is not looped.
bool SoundFontSampleLooped(const SoundFont& bank, int sample_index) {
  for (const SoundFontInstrument& instrument : bank.instruments) {
    for (const SoundFontZone& zone : instrument.zones) {
      if (zone.sample_index == sample_index && SoundFontModeLoops(zone.sample_modes)) return true;
    }
  }
  return false;
}

SampleFile LoadSoundFontPick(const SoundFont& bank, const SoundFontPick& pick) {
  const SoundFontSample& sample = bank.samples.at(static_cast<std::size_t>(pick.sample_index));
  // If start is past end this wraps, but the check below throws before the value is used.
  const std::uint32_t frames = pick.end - pick.start;
  if (pick.start >= pick.end || pick.end > bank.frame_count) {
    Fail(bank.path, "sample '" + sample.name + "' frames do not lie inside the sample data");
  }
  if (frames > 0x10000000u) Fail(bank.path, "sample '" + sample.name + "' is too long for a bank sample");
  std::ifstream stream(bank.path, std::ios::binary);
  if (!stream) Fail(bank.path, "cannot be opened");
  std::vector<std::uint8_t> words(static_cast<std::size_t>(frames) * 2);
  // The ull keeps the product in 64 bits, as twice a 32-bit frame number can exceed 32.
  stream.seekg(static_cast<std::streamoff>(bank.frames_offset + 2ull * pick.start));
  stream.read(reinterpret_cast<char*>(words.data()), static_cast<std::streamsize>(words.size()));
  if (static_cast<std::size_t>(stream.gcount()) != words.size()) {
    Fail(bank.path, "ends inside the frames of sample '" + sample.name + "'");
  }
  std::vector<std::uint8_t> low_bytes;
  if (bank.low_bytes_offset) {
    low_bytes.resize(frames);
    // One byte per frame here, so the frame number is the offset.
    stream.seekg(static_cast<std::streamoff>(*bank.low_bytes_offset + pick.start));
    stream.read(reinterpret_cast<char*>(low_bytes.data()), static_cast<std::streamsize>(low_bytes.size()));
    if (static_cast<std::size_t>(stream.gcount()) != low_bytes.size()) {
      Fail(bank.path, "ends inside the 24-bit frames of sample '" + sample.name + "'");
    }
  }

  SampleFile file;
  file.path = bank.path;
  file.sample_rate_hz = static_cast<int>(sample.sample_rate_hz);
  // Loads this one sample as mono; its link to another is not followed.
  file.channel_count = 1;
  file.left.resize(frames);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const auto high = static_cast<std::int16_t>(Word16(words.data() + 2 * i));
    // Both forms scale to -1 up to just below 1: a high word of 16384 gives 0.5 either way. The
    // low byte is unsigned and adds upward to high * 256, also for negative frames. A float holds
    // 24-bit values exactly.
    file.left[i] = low_bytes.empty() ? static_cast<float>(high) / 32768.0f
                                     : static_cast<float>(high * 256 + low_bytes[i]) / 8388608.0f;
  }
  if (pick.looped) {
    SampleFileLoop loop;
    // The vector begins at pick.start, so the loop moves with it: start 1000 and loop 1200..1800
    // become 200..800, the end still exclusive.
    loop.start_frame = static_cast<std::int32_t>(pick.loop_start - pick.start);
    loop.end_frame = static_cast<std::int32_t>(pick.loop_end - pick.start);
    file.loop = loop;
  }
  return file;
}

}  // namespace kestrel
