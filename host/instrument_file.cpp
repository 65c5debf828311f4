/*
 * Turns a SoundFont bank or an SFZ instrument into samples with frames, play range, loop and
 * tuning. OpenInstrumentFile picks the class by extension; its constructor reads the file's
 * structure, and frames are loaded later, inside Sample or Select. Those two calls find a zone or
 * region and hand it to one converter, FromPick or FromRegion, which builds the whole result.
 */
#include "host/instrument_file.h"

#include <cctype>
#include <cmath>

#include "host/sfz_file.h"
#include "host/soundfont_file.h"

namespace kestrel {

namespace {

[[noreturn]] void Fail(const std::string& where, const std::string& message) {
  throw SampleFileError(where + ": " + message);
}

// A dot counts only after the last slash: "a/Bank.SF2" gives "sf2", while "kits.sf2/readme" gives
// an empty string. The cast to unsigned char is needed because std::tolower is undefined for
// negative values.
std::string Extension(const std::string& path) {
  const auto dot = path.find_last_of('.');
  const auto slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

// An octave is 1200 cents, so 1200 gives 2.0, 0 gives 1.0 and -1200 gives 0.5.
float TuningFactor(double cents) { return static_cast<float>(std::exp2(cents / 1200.0)); }

class SoundFontInstrumentFile : public InstrumentFile {
 public:
  explicit SoundFontInstrumentFile(const std::string& path) : InstrumentFile(path), m_bank(ReadSoundFont(path)) {}

  int SampleCount() const override { return static_cast<int>(m_bank.samples.size()); }

  InstrumentSample Sample(int index) const override { return FromPick(PickSampleAt(m_bank, index)); }

  InstrumentSample Select(const InstrumentSelection& selection) const override {
    // A sample name takes precedence: preset and key are then ignored. With a preset but no key,
    // key 60 is used.
    if (!selection.sample.empty()) return FromPick(PickSampleByName(m_bank, selection.sample));
    if (selection.preset.empty()) Fail(m_path, "is a SoundFont bank: choose a preset (and key) or a sample by name");
    return FromPick(PickPresetKey(m_bank, selection.preset, selection.key.value_or(60)));
  }

 private:
  // The sample index is used unchecked, so the pick must come from m_bank.
  InstrumentSample FromPick(const SoundFontPick& pick) const {
    InstrumentSample sample;
    sample.name = m_bank.samples[static_cast<std::size_t>(pick.sample_index)].name;
    sample.file = LoadSoundFontPick(m_bank, pick);
    sample.root_key = pick.root_key;
    sample.tune_cents = pick.tune_cents;
    sample.settings = SettingsForSampleFile(sample.file);
    // Must follow the assignment of the whole settings above, which would overwrite the factor.
    sample.settings.rate_factor = TuningFactor(pick.tune_cents);
    return sample;
  }

  SoundFont m_bank;
};

class SfzInstrumentFile : public InstrumentFile {
 public:
  explicit SfzInstrumentFile(const std::string& path) : InstrumentFile(path), m_instrument(ReadSfzFile(path)) {
    // With at least one region guaranteed here, a Select without name or key always finds the
    // first one.
    if (m_instrument.regions.empty()) Fail(path, "has no regions");
    if (!m_instrument.ignored.empty()) {
      std::string line = path + ": ignored (not supported):";
      for (std::size_t i = 0; i < m_instrument.ignored.size(); ++i) {
        line += (i ? ", " : " ") + m_instrument.ignored[i];
      }
      m_warnings.push_back(line);
    }
  }

  int SampleCount() const override { return static_cast<int>(m_instrument.regions.size()); }

  InstrumentSample Sample(int index) const override {
    // Without a key the region keeps a tuning of 0 cents, so it sounds at its root key.
    return FromRegion(m_instrument.regions.at(static_cast<std::size_t>(index)), std::nullopt);
  }

  InstrumentSample Select(const InstrumentSelection& selection) const override {
    // The first match in file order wins where regions overlap. An empty name or a missing key
    // matches every region, and both ends of the key range are included.
    for (const SfzRegion& region : m_instrument.regions) {
      if (!selection.sample.empty() && region.sample != selection.sample) continue;
      if (selection.key && (*selection.key < region.key_low || *selection.key > region.key_high)) continue;
      return FromRegion(region, selection.key);
    }
    if (!selection.sample.empty()) {
      std::vector<std::string> known;
      for (const SfzRegion& region : m_instrument.regions) known.push_back(region.sample);
      throw UnknownInstrumentName(m_path + ": has no region with sample '" + selection.sample + "'", selection.sample,
                                  known);
    }
    // Reached only with a key set, since an empty selection has already matched the first region.
    Fail(m_path, "has no region that plays key " + std::to_string(selection.key.value_or(-1)));
  }

 private:
  // Builds the sample from one region, turning the inclusive end points of the file into exclusive
  // ones. A key sets the tuning relative to the root key.
  InstrumentSample FromRegion(const SfzRegion& region, std::optional<int> key) const {
    const std::string where = m_path + ":" + std::to_string(region.line);
    InstrumentSample sample;
    sample.name = region.sample;
    try {
      sample.file = LoadSampleFile(region.sample_path);
    } catch (const SampleFileError& error) {
      // Rethrown so that the message also carries the region's line in the instrument file.
      Fail(where, std::string("sample '") + region.sample + "': " + error.what());
    }
    const auto length = static_cast<std::int64_t>(sample.file.left.size());
    const std::int64_t start = region.offset.value_or(0);
    // The written end is the last frame played: end 99 becomes 100, so frames 0 to 99 play.
    // Without one, the sample plays to its length.
    const std::int64_t end = region.end ? *region.end + 1 : length;
    if (start < 0 || start >= end || end > length) {
      Fail(where, "offset/end play frames " + std::to_string(start) + ".." + std::to_string(end) + ", outside the " +
                      std::to_string(length) + " frames of '" + region.sample + "'");
    }
    // The loop stored in the sample file is the fallback. The region overrides each point
    // separately, so one that sets only the start keeps the file's end.
    std::optional<std::int64_t> loop_start, loop_end;
    if (sample.file.loop) {
      loop_start = sample.file.loop->start_frame;
      loop_end = sample.file.loop->end_frame;
    }
    if (region.loop_start) loop_start = *region.loop_start;
    if (region.loop_end) loop_end = *region.loop_end + 1;  // written inclusive
    // A written loop mode decides alone and can switch off a loop the sample file has. Without
    // one, a single loop point from either source is enough.
    const bool looped = region.loop_mode ? (*region.loop_mode == SfzLoopMode::kContinuous ||
                                            *region.loop_mode == SfzLoopMode::kSustain)
                                         : (loop_start || loop_end);
    SampleSettings& settings = sample.settings;
    settings.start_frame = static_cast<std::int32_t>(start);
    settings.end_frame = static_cast<std::int32_t>(end);
    // Cleared only after its points were read above, and set again below if the region loops, so
    // that the file and the settings never disagree.
    sample.file.loop.reset();
    if (looped) {
      // A loop mode without any points loops the whole sample, from frame 0 to its length.
      const std::int64_t first = loop_start.value_or(0);
      const std::int64_t last = loop_end.value_or(length);
      if (first < 0 || first >= last || last > length) {
        Fail(where, "loop " + std::to_string(first) + ".." + std::to_string(last) + " lies outside the " +
                        std::to_string(length) + " frames of '" + region.sample + "'");
      }
      settings.play_mode = kPlayModeLoopRelease;
      settings.loop_start_frame = static_cast<std::int32_t>(first);
      settings.loop_end_frame = static_cast<std::int32_t>(last);
      sample.file.loop = SampleFileLoop{settings.loop_start_frame, *settings.loop_end_frame, SampleLoopMode::kForward};
    }
    sample.root_key = region.pitch_keycenter.value_or(60);
    // Key 72 on root 60 gives 1200 cents, hence a rate factor of 2.
    sample.tune_cents = key ? 100.0 * (*key - sample.root_key) : 0.0;
    settings.rate_factor = TuningFactor(sample.tune_cents);
    return sample;
  }

  SfzInstrument m_instrument;
};

}  // namespace

// Judges by the name alone; the file is not opened.
bool IsInstrumentFile(const std::string& path) {
  const std::string extension = Extension(path);
  return extension == "sf2" || extension == "sfz";
}

bool IsSoundFontFile(const std::string& path) { return Extension(path) == "sf2"; }

std::unique_ptr<InstrumentFile> OpenInstrumentFile(const std::string& path) {
  if (Extension(path) == "sf2") return std::make_unique<SoundFontInstrumentFile>(path);
  if (Extension(path) == "sfz") return std::make_unique<SfzInstrumentFile>(path);
  Fail(path, "is not an instrument file (.sf2 or .sfz)");
}

}  // namespace kestrel
