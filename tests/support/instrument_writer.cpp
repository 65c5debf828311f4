/*
 * Builds SoundFont 2 banks and mono WAV files in memory as nested RIFF chunks. Bytes collects
 * little-endian fields, and a chunk's size is taken when it is wrapped, so each body must be
 * complete before it goes into its parent. For a bank, the sample data and headers are written
 * side by side, then the preset and instrument records, which refer to their zones by running
 * counts kept in ZoneChunks. The word functions let a test find and alter fields in the finished
 * bytes.
 */
#include "tests/support/instrument_writer.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace kestrel::test {

namespace {

constexpr std::size_t kZeroFramesAfterSample = 46;

class Bytes {
 public:
  void U8(std::uint8_t value) { m_bytes.push_back(value); }
  void U16(std::uint32_t value) {
    U8(static_cast<std::uint8_t>(value));
    U8(static_cast<std::uint8_t>(value >> 8));
  }
  // The low half goes first, so 0x11223344 is stored as 44 33 22 11.
  void U32(std::uint32_t value) {
    U16(value & 0xFFFF);
    U16(value >> 16);
  }
  // Copies exactly four characters without a terminator, so shorter ids need padding, as in "fmt
  // ".
  void Id(const char* id) { m_bytes.insert(m_bytes.end(), id, id + 4); }
  // Cuts a long name to width and fills a short one with zeros. The terminal records use the fill
  // to write their empty fields as well.
  void Name(const std::string& name, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) U8(i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
  }
  void Append(const Bytes& other) { m_bytes.insert(m_bytes.end(), other.m_bytes.begin(), other.m_bytes.end()); }
  std::size_t Size() const { return m_bytes.size(); }
  std::vector<std::uint8_t>& Data() { return m_bytes; }

  // A chunk of this id around the body, padded to an even size.
  static Bytes Chunk(const char* id, const Bytes& body) {
    Bytes chunk;
    chunk.Id(id);
    chunk.U32(static_cast<std::uint32_t>(body.Size()));
    chunk.Append(body);
    // The pad byte is not counted in the size field: a 3-byte body is stored with size 3 but takes
    // 12 bytes with its header.
    if (body.Size() % 2) chunk.U8(0);
    return chunk;
  }
  static Bytes List(const char* type, const Bytes& body) {
    Bytes list;
    list.Id(type);
    list.Append(body);
    return Chunk("LIST", list);
  }

 private:
  std::vector<std::uint8_t> m_bytes;
};

// Header records with their zone (bag) indices, bags with their generator
// indices, and the generators, each list closed by its terminal record.
struct ZoneChunks {
  Bytes bags, generators, modulators;
  std::uint32_t bag_count = 0, generator_count = 0;

  // A bag stores the generator count from before its own generators, so a zone runs from its index
  // up to the next bag's. Zones of 3 and 2 generators give bags 0 and 3, and Close adds 5.
  void Add(const SoundFontZoneSpec& zone) {
    bags.U16(generator_count);
    bags.U16(0);
    ++bag_count;
    for (const SoundFontGenerator& g : zone) {
      generators.U16(g.op);
      generators.U16(static_cast<std::uint16_t>(g.amount));
      ++generator_count;
    }
  }
  // Call once, after the last Add: the closing bag marks where the last zone ends. No zone has
  // modulators, so their list is just one 10-byte zero record.
  void Close() {
    bags.U16(generator_count);
    bags.U16(0);
    generators.U32(0);
    for (int i = 0; i < 10; ++i) modulators.U8(0);
  }
};

}  // namespace

std::vector<std::uint8_t> BuildSoundFont(const SoundFontSpec& spec) {
  Bytes info;
  Bytes version;
  version.U16(2);
  version.U16(1);
  info.Append(Bytes::Chunk("ifil", version));
  Bytes name;
  name.Name("Kestrel test bank", 18);
  info.Append(Bytes::Chunk("INAM", name));

  Bytes frames, low_bytes, headers;
  bool has_low_bytes = false;
  // Counts frames, not bytes, and includes the zero frames: after a 100-frame sample at 0 the next
  // starts at 146.
  std::uint32_t at = 0;
  for (const SoundFontSampleSpec& sample : spec.samples) {
    for (std::int16_t frame : sample.frames) frames.U16(static_cast<std::uint16_t>(frame));
    for (std::size_t i = 0; i < kZeroFramesAfterSample; ++i) frames.U16(0);
    has_low_bytes = has_low_bytes || !sample.low_bytes.empty();
    // One low byte is written per 16-bit frame, zero frames included, to keep both lists aligned.
    // They are gathered for every sample, as a later one may be the first to need the sm24 chunk.
    for (std::size_t i = 0; i < sample.frames.size() + kZeroFramesAfterSample; ++i) {
      low_bytes.U8(i < sample.low_bytes.size() ? sample.low_bytes[i] : 0);
    }
    headers.Name(sample.name, 20);
    headers.U32(at);
    headers.U32(at + static_cast<std::uint32_t>(sample.frames.size()));
    // The loop points are relative in the spec but absolute in the file.
    headers.U32(at + sample.loop_start);
    headers.U32(at + sample.loop_end);
    headers.U32(sample.sample_rate_hz);
    headers.U8(sample.original_key);
    headers.U8(static_cast<std::uint8_t>(sample.correction_cents));
    headers.U16(0);
    headers.U16(1);
    at += static_cast<std::uint32_t>(sample.frames.size() + kZeroFramesAfterSample);
  }
  // 46 is the size of a whole sample header, so the name's zero fill completes the record.
  headers.Name("EOS", 46);

  ZoneChunks preset_zones, instrument_zones;
  Bytes presets, instruments;
  for (const SoundFontPresetSpec& preset : spec.presets) {
    presets.Name(preset.name, 20);
    presets.U16(preset.program);
    presets.U16(preset.bank);
    // Must be written before this preset's zones are added, since the count is then the index of
    // its first zone. Instruments follow the same order.
    presets.U16(preset_zones.bag_count);
    presets.U32(0);
    presets.U32(0);
    presets.U32(0);
    for (const SoundFontZoneSpec& zone : preset.zones) preset_zones.Add(zone);
  }
  // 24 covers the 20-byte name plus program and bank. The bag index after it ends the last
  // preset's zones.
  presets.Name("EOP", 24);
  presets.U16(preset_zones.bag_count);
  presets.U32(0);
  presets.U32(0);
  presets.U32(0);
  preset_zones.Close();
  for (const SoundFontInstrumentSpec& instrument : spec.instruments) {
    instruments.Name(instrument.name, 20);
    instruments.U16(instrument_zones.bag_count);
    for (const SoundFontZoneSpec& zone : instrument.zones) instrument_zones.Add(zone);
  }
  instruments.Name("EOI", 20);
  instruments.U16(instrument_zones.bag_count);
  instrument_zones.Close();

  Bytes pdta;
  pdta.Append(Bytes::Chunk("phdr", presets));
  pdta.Append(Bytes::Chunk("pbag", preset_zones.bags));
  pdta.Append(Bytes::Chunk("pmod", preset_zones.modulators));
  pdta.Append(Bytes::Chunk("pgen", preset_zones.generators));
  pdta.Append(Bytes::Chunk("inst", instruments));
  pdta.Append(Bytes::Chunk("ibag", instrument_zones.bags));
  pdta.Append(Bytes::Chunk("imod", instrument_zones.modulators));
  pdta.Append(Bytes::Chunk("igen", instrument_zones.generators));
  pdta.Append(Bytes::Chunk("shdr", headers));

  Bytes body;
  body.Id("sfbk");
  body.Append(Bytes::List("INFO", info));
  Bytes sample_data = Bytes::Chunk("smpl", frames);
  if (has_low_bytes) sample_data.Append(Bytes::Chunk("sm24", low_bytes));
  body.Append(Bytes::List("sdta", sample_data));
  body.Append(Bytes::List("pdta", pdta));
  Bytes file = Bytes::Chunk("RIFF", body);
  // Data returns a reference, so the vector is copied out before file is destroyed.
  return file.Data();
}

// Searches the raw bytes without following chunks, so the same four letters in a name or in sample
// data would match too. For a chunk id, the size field is at the result + 4 and the body at + 8.
std::size_t FindFourCc(const std::vector<std::uint8_t>& bytes, const char* id) {
  const auto found = std::search(bytes.begin(), bytes.end(), id, id + 4);
  if (found == bytes.end()) throw std::logic_error(std::string("no ") + id + " in the test file");
  return static_cast<std::size_t>(found - bytes.begin());
}

std::uint32_t ReadWord32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | bytes.at(at + static_cast<std::size_t>(i));
  return value;
}

// Overwrites four bytes in place and leaves all chunk sizes as they are. As in ReadWord32, at()
// throws if the word runs past the end.
void WriteWord32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> (8 * i));
}

std::vector<std::uint8_t> BuildWav(const std::vector<std::int16_t>& frames, std::optional<WavLoop> loop) {
  Bytes format;
  format.U16(1);
  format.U16(1);
  format.U32(44100);
  format.U32(44100 * 2);
  format.U16(2);
  format.U16(16);
  Bytes data;
  for (std::int16_t frame : frames) data.U16(static_cast<std::uint16_t>(frame));
  Bytes body;
  body.Id("WAVE");
  body.Append(Bytes::Chunk("fmt ", format));
  body.Append(Bytes::Chunk("data", data));
  if (loop) {
    Bytes sampler;
    // 22676 is the sample period in nanoseconds at 44100 Hz, 60 the root key and the 1 the number
    // of loops. The six words of that loop follow.
    for (std::uint32_t word : {0u, 0u, 22676u, 60u, 0u, 0u, 0u, 1u, 0u}) sampler.U32(word);
    for (std::uint32_t word : {0u, 0u, loop->start, loop->last, 0u, 0u}) sampler.U32(word);
    body.Append(Bytes::Chunk("smpl", sampler));
  }
  Bytes file = Bytes::Chunk("RIFF", body);
  return file.Data();
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state that write does not clear, so this check
  // reports it too.
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace kestrel::test
