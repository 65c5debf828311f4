#pragma once
// SoundFont 2 banks: the RIFF chunks are read with every size checked against
// the chunk that holds it and the file's own length, the preset and
// instrument structure is kept in memory, and a sample's frames are read from
// the file only when a sample is taken into the bank.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/sample_bank_file.h"

namespace kestrel {

// One sample header. Frame indices count from the first frame of the bank's
// sample data; `end` and `loop_end` are exclusive (the loop wraps from
// loop_end back to loop_start).
struct SoundFontSample {
  std::string name;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t loop_start = 0;
  std::uint32_t loop_end = 0;
  std::uint32_t sample_rate_hz = 0;
  int original_key = 60;  // 255: unpitched
  int correction_cents = 0;
  std::uint16_t link = 0;
  std::uint16_t type = 1;  // 1 mono, 2 right, 4 left, 8 linked; bit 15 ROM

  bool InRom() const { return (type & 0x8000u) != 0; }
};

// Sample modes as a zone gives them: 1 and 3 loop (3 until release).
inline bool SoundFontModeLoops(int sample_modes) { return sample_modes == 1 || sample_modes == 3; }

// An instrument zone with its instrument's global zone already applied.
struct SoundFontZone {
  int key_low = 0, key_high = 127;
  int velocity_low = 0, velocity_high = 127;
  int sample_index = -1;
  // Frame offsets added to the sample header's start, end, loop start, loop end.
  std::int32_t start_offset = 0, end_offset = 0, loop_start_offset = 0, loop_end_offset = 0;
  int sample_modes = 0;
  std::optional<int> root_key;  // the overriding root key generator
  int coarse_tune_semitones = 0;
  int fine_tune_cents = 0;
};

struct SoundFontInstrument {
  std::string name;
  std::vector<SoundFontZone> zones;
};

// A preset zone with its preset's global zone applied; its tuning adds to
// the instrument zone's.
struct SoundFontPresetZone {
  int key_low = 0, key_high = 127;
  int velocity_low = 0, velocity_high = 127;
  int instrument_index = -1;
  int coarse_tune_semitones = 0;
  int fine_tune_cents = 0;
};

struct SoundFontPreset {
  std::string name;
  int bank = 0;
  int program = 0;
  std::vector<SoundFontPresetZone> zones;
};

struct SoundFont {
  std::string path;
  std::string bank_name;  // INAM, empty without one
  std::vector<SoundFontSample> samples;
  std::vector<SoundFontInstrument> instruments;
  std::vector<SoundFontPreset> presets;
  // Where the 16-bit frames lie in the file, and the optional low bytes of 24-bit frames.
  std::uint64_t frames_offset = 0;
  std::uint32_t frame_count = 0;
  std::optional<std::uint64_t> low_bytes_offset;
};

// What one key of a preset (or one sample by name) plays: the sample, its
// play and loop points with the zone's offsets applied (absolute frame
// indices, ends exclusive), root key and tuning.
struct SoundFontPick {
  int sample_index = -1;
  std::uint32_t start = 0, end = 0, loop_start = 0, loop_end = 0;
  bool looped = false;
  int root_key = 60;
  double tune_cents = 0.0;  // transposition from the root key to the key, tuning, correction
};

// Throws SampleFileError ("path: ...") for a file that is not a SoundFont 2
// bank, is truncated, or has chunks or records that do not fit.
SoundFont ReadSoundFont(const std::string& path);

// preset: a name (case does not matter) or "bank:program"; key 0..127.
// Throws SampleFileError when the preset does not exist, no zone plays the
// key, or the chosen sample's points do not fit its data.
SoundFontPick PickPresetKey(const SoundFont& bank, const std::string& preset, int key);
// A sample header by its exact name; the loop and tuning come from the first
// instrument zone that plays it (no loop when none does).
SoundFontPick PickSampleByName(const SoundFont& bank, const std::string& name);
SoundFontPick PickSampleAt(const SoundFont& bank, int sample_index);

// The picked frames as a bank sample: frames start..end, the loop relative
// to start. Reads the file again; throws SampleFileError.
SampleFile LoadSoundFontPick(const SoundFont& bank, const SoundFontPick& pick);

// Whether any instrument zone loops the sample.
bool SoundFontSampleLooped(const SoundFont& bank, int sample_index);

}  // namespace kestrel
