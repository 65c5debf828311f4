#pragma once
// Small instrument files that tests write themselves: SoundFont 2 banks from
// a description of their samples, instruments and presets, and 16-bit WAV
// files with an optional sampler-chunk loop, as bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrel::test {

struct SoundFontGenerator {
  std::uint16_t op;
  std::int16_t amount;
};

// Generators by their numbers in the file format.
inline SoundFontGenerator KeyRange(int low, int high) {
  return {43, static_cast<std::int16_t>(low | (high << 8))};
}
inline SoundFontGenerator Generator(std::uint16_t op, int amount) { return {op, static_cast<std::int16_t>(amount)}; }
inline constexpr std::uint16_t kGenLoopStartOffset = 2, kGenLoopEndOffset = 3, kGenInstrument = 41,
                               kGenCoarseTune = 51, kGenFineTune = 52, kGenSampleId = 53, kGenSampleModes = 54,
                               kGenRootKey = 58;

struct SoundFontSampleSpec {
  std::string name;
  std::vector<std::int16_t> frames;
  // Loop points relative to the sample's first frame; the end is exclusive.
  std::uint32_t loop_start = 0, loop_end = 0;
  std::uint32_t sample_rate_hz = 44100;
  std::uint8_t original_key = 60;
  std::int8_t correction_cents = 0;
  // The low bytes of 24-bit frames; a bank where any sample has them gets an
  // sm24 chunk (zeros for the others).
  std::vector<std::uint8_t> low_bytes = {};
};

// A zone is its generators in order; an instrument zone ends with
// kGenSampleId, a preset zone with kGenInstrument, a global zone with neither.
using SoundFontZoneSpec = std::vector<SoundFontGenerator>;

struct SoundFontInstrumentSpec {
  std::string name;
  std::vector<SoundFontZoneSpec> zones;
};

struct SoundFontPresetSpec {
  std::string name;
  std::uint16_t program = 0, bank = 0;
  std::vector<SoundFontZoneSpec> zones;
};

struct SoundFontSpec {
  std::vector<SoundFontSampleSpec> samples;
  std::vector<SoundFontInstrumentSpec> instruments;
  std::vector<SoundFontPresetSpec> presets;
};

// Each sample's frames are followed by 46 zero frames, as banks store them.
std::vector<std::uint8_t> BuildSoundFont(const SoundFontSpec& spec);

// Offset of the first occurrence of a four-letter chunk id (or list type).
std::size_t FindFourCc(const std::vector<std::uint8_t>& bytes, const char* id);
std::uint32_t ReadWord32(const std::vector<std::uint8_t>& bytes, std::size_t at);
void WriteWord32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value);

// A mono 16-bit WAV file; loop_end is written inclusive, as the sampler chunk holds it.
struct WavLoop {
  std::uint32_t start, last;
};
std::vector<std::uint8_t> BuildWav(const std::vector<std::int16_t>& frames, std::optional<WavLoop> loop = std::nullopt);

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace kestrel::test
