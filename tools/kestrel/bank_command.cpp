/*
 * Describes an instrument file as text or JSON. With a preset, sample or key chosen,
 * RunBankCommand opens the file, lets it resolve the selection and prints that one sample's
 * settings. Otherwise it lists everything: SoundFont banks and other instrument files are first
 * turned into the same SampleRow list, and only SoundFont banks also give PresetRow entries. The
 * text and JSON writers work from those rows alone, so they need not know the file format.
 * Failures to read the file or find a name leave as ToolError.
 */
#include "tools/kestrel/bank_command.h"

#include <algorithm>
#include <iostream>
#include <cstdio>
#include <sstream>

#include "host/soundfont_file.h"
#include "tools/kestrel/suggestion.h"
#include "tools/kestrel/text_format.h"
#include "tools/kestrel/tool_error.h"

namespace kestrel::tool {

namespace {

// One row of the sample table: points relative to the sample's first frame,
// ends exclusive, as they reach a bank record.
struct SampleRow {
  std::string name;
  std::uint32_t frames = 0;
  int rate_hz = 0;
  int channels = 1;
  int root_key = 60;
  bool looped = false;
  std::int64_t start = 0, end = 0, loop_start = 0, loop_end = 0;
  std::string note;  // why the sample cannot be taken, if it cannot
};

struct PresetRange {
  int key_low, key_high;
  std::string instrument;
  std::string sample;
};

struct PresetRow {
  int bank, program;
  std::string name;
  // The range starts inverted, so the first key range merged in by min and max replaces both ends.
  int key_low = 127, key_high = 0;
  std::vector<PresetRange> ranges;
};

std::string LoopModeName(bool looped) { return looped ? "forward" : "none"; }

// Lists every sample header in the bank, including those PickSampleAt refuses, so row numbers stay
// equal to sample indices.
std::vector<SampleRow> SoundFontSamples(const SoundFont& bank) {
  std::vector<SampleRow> rows;
  for (std::size_t i = 0; i < bank.samples.size(); ++i) {
    const SoundFontSample& header = bank.samples[i];
    SampleRow row;
    row.name = header.name;
    row.rate_hz = static_cast<int>(header.sample_rate_hz);
    // The guard keeps a header whose end lies before its start at 0 frames, where an unsigned
    // subtraction would wrap to a huge count.
    row.frames = header.end > header.start ? header.end - header.start : 0;
    row.end = row.frames;
    try {
      const SoundFontPick pick = PickSampleAt(bank, static_cast<int>(i));
      row.root_key = pick.root_key;
      row.looped = pick.looped;
      // Loop points count from the start of the bank's sample data, the row's from the sample's
      // own start: 1200 in a sample starting at 1000 becomes 200. Widening to 64 bits first lets a
      // point before the start come out negative.
      row.loop_start = static_cast<std::int64_t>(pick.loop_start) - pick.start;
      row.loop_end = static_cast<std::int64_t>(pick.loop_end) - pick.start;
    } catch (const SampleFileError& error) {
      // One bad sample must not end the listing. Its row keeps the reason and the header's raw
      // loop points, while root key 60 and no loop remain from the defaults.
      row.note = error.what();
      row.loop_start = static_cast<std::int64_t>(header.loop_start) - header.start;
      row.loop_end = static_cast<std::int64_t>(header.loop_end) - header.start;
    }
    rows.push_back(row);
  }
  return rows;
}

// Gives the same rows for an instrument file, whose samples are separate audio files. The frame
// count is the length of the left channel, which mono and stereo files share.
std::vector<SampleRow> InstrumentSamples(const InstrumentFile& file) {
  std::vector<SampleRow> rows;
  for (int i = 0; i < file.SampleCount(); ++i) {
    const InstrumentSample sample = file.Sample(i);
    SampleRow row;
    row.name = sample.name;
    row.frames = static_cast<std::uint32_t>(sample.file.left.size());
    row.rate_hz = sample.file.sample_rate_hz;
    row.channels = sample.file.channel_count;
    row.root_key = sample.root_key;
    row.looped = sample.file.loop.has_value();
    row.start = sample.settings.start_frame;
    // Without an end setting the sample plays to its last frame, and since ends are exclusive that
    // is the frame count itself.
    row.end = sample.settings.end_frame.value_or(row.frames);
    // A sample with no loop shows its play range in the loop columns, and the loop column then
    // reads "none".
    row.loop_start = row.looped ? sample.file.loop->start_frame : row.start;
    row.loop_end = row.looped ? sample.file.loop->end_frame : row.end;
    rows.push_back(row);
  }
  return rows;
}

// Flattens preset zones and the instrument zones under them into one list of key ranges per
// preset, each with the sample it plays.
std::vector<PresetRow> SoundFontPresets(const SoundFont& bank) {
  std::vector<PresetRow> rows;
  for (const SoundFontPreset& preset : bank.presets) {
    PresetRow row{preset.bank, preset.program, preset.name, 127, 0, {}};
    for (const SoundFontPresetZone& preset_zone : preset.zones) {
      const SoundFontInstrument& instrument = bank.instruments[static_cast<std::size_t>(preset_zone.instrument_index)];
      for (const SoundFontZone& zone : instrument.zones) {
        // A key sounds only where both zones allow it, so the overlap is taken: 36-60 in the
        // instrument and 48-72 in the preset give 48-60.
        const int low = std::max(zone.key_low, preset_zone.key_low);
        const int high = std::min(zone.key_high, preset_zone.key_high);
        // Zones that do not meet give an inverted range, such as 60-40 for 0-40 and 60-127, and
        // are left out.
        if (low > high) continue;
        // The preset's own range spans all its zones and can hide gaps: 36-47 and 60-72 are shown
        // as 36-72.
        row.key_low = std::min(row.key_low, low);
        row.key_high = std::max(row.key_high, high);
        row.ranges.push_back({low, high, instrument.name, bank.samples[static_cast<std::size_t>(zone.sample_index)].name});
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string SamplesText(const std::vector<SampleRow>& rows) {
  // The column widths here must match those of the row format below, or the headings drift away
  // from their values.
  std::string out = Format("samples: %zu\n%5s  %-24s %9s %6s %2s %4s %9s %9s %9s %9s  %s\n", rows.size(), "#", "name",
                           "frames", "rate", "ch", "root", "start", "end", "loop from", "loop to", "loop");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const SampleRow& r = rows[i];
    // The casts match %lld on platforms where a 64-bit integer is long. The temporary strings
    // behind c_str live until the whole statement ends, which is long enough for Format.
    out += Format("%5zu  %-24s %9u %6d %2d %4d %9lld %9lld %9lld %9lld  %s%s\n", i, r.name.c_str(), r.frames, r.rate_hz,
                  r.channels, r.root_key, static_cast<long long>(r.start), static_cast<long long>(r.end),
                  static_cast<long long>(r.loop_start), static_cast<long long>(r.loop_end),
                  LoopModeName(r.looped).c_str(), r.note.empty() ? "" : ("  (" + r.note + ")").c_str());
  }
  return out;
}

std::string PresetsText(const std::vector<PresetRow>& rows) {
  std::string out = Format("presets: %zu\n", rows.size());
  for (const PresetRow& p : rows) {
    out += Format("%3d:%-3d %-24s keys %d-%d\n", p.bank, p.program, p.name.c_str(), p.key_low, p.key_high);
    for (const PresetRange& range : p.ranges) {
      out += Format("          %3d-%-3d %-22s %s\n", range.key_low, range.key_high, range.instrument.c_str(),
                    range.sample.c_str());
    }
  }
  return out;
}

std::string SamplesJson(const std::vector<SampleRow>& rows) {
  std::ostringstream out;
  out << "[";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const SampleRow& r = rows[i];
    out << (i ? ",\n    " : "\n    ") << "{\"index\": " << i << ", \"name\": " << JsonString(r.name)
        << ", \"frames\": " << r.frames << ", \"rate_hz\": " << r.rate_hz << ", \"channels\": " << r.channels
        << ", \"root_key\": " << r.root_key << ", \"start\": " << r.start << ", \"end\": " << r.end
        << ", \"loop_start\": " << r.loop_start << ", \"loop_end\": " << r.loop_end
        << ", \"loop_mode\": " << JsonString(LoopModeName(r.looped));
    // Present only for a sample that could not be taken, so a reader can test for the key itself.
    if (!r.note.empty()) out << ", \"error\": " << JsonString(r.note);
    out << "}";
  }
  out << "\n  ]";
  return out.str();
}

// Leaves out the overall key range that the text shows, since it follows from the zones. A preset
// whose zones never overlap gets an empty list.
std::string PresetsJson(const std::vector<PresetRow>& rows) {
  std::ostringstream out;
  out << "[";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const PresetRow& p = rows[i];
    out << (i ? ",\n    " : "\n    ") << "{\"bank\": " << p.bank << ", \"program\": " << p.program
        << ", \"name\": " << JsonString(p.name) << ", \"zones\": [";
    for (std::size_t k = 0; k < p.ranges.size(); ++k) {
      const PresetRange& range = p.ranges[k];
      out << (k ? ", " : "") << "{\"keys\": [" << range.key_low << ", " << range.key_high
          << "], \"instrument\": " << JsonString(range.instrument) << ", \"sample\": " << JsonString(range.sample)
          << "}";
    }
    out << "]}";
  }
  out << "\n  ]";
  return out.str();
}

std::string SelectionText(const InstrumentSample& sample, bool as_json) {
  const SampleSettings& s = sample.settings;
  const auto frames = static_cast<long long>(sample.file.left.size());
  const long long end = s.end_frame.value_or(static_cast<std::int32_t>(frames));
  // A missing loop end falls back to the file's frame count, not to the play end above it.
  const long long loop_end = s.loop_end_frame.value_or(static_cast<std::int32_t>(frames));
  // Looping is judged by the play mode here, not by the file's loop as in the listing. Every mode
  // except kPlayModeEnd is shown as "forward".
  const bool looped = s.play_mode != kPlayModeEnd;
  if (as_json) {
    std::ostringstream out;
    out << "{\"name\": " << JsonString(sample.name) << ", \"frames\": " << frames
        << ", \"rate_hz\": " << sample.file.sample_rate_hz << ", \"channels\": " << sample.file.channel_count
        << ", \"root_key\": " << sample.root_key << ", \"tune_cents\": " << sample.tune_cents
        << ", \"rate_factor\": " << Format("%.9g", s.rate_factor) << ", \"start\": " << s.start_frame
        << ", \"end\": " << end << ", \"loop_start\": " << s.loop_start_frame << ", \"loop_end\": " << loop_end
        << ", \"loop_mode\": " << JsonString(LoopModeName(looped)) << ", \"play_mode\": " << s.play_mode << "}\n";
    return out.str();
  }
  return Format("sample:      %s\nframes:      %lld at %d Hz, %d channel(s)\nroot key:    %d\n"
                "tuning:      %.2f cents (rate factor %.9g, before the sample rate)\nplay:        %d..%lld\n"
                "loop:        %d..%lld %s\nplay mode:   %d\n",
                sample.name.c_str(), frames, sample.file.sample_rate_hz, sample.file.channel_count, sample.root_key,
                sample.tune_cents, s.rate_factor, s.start_frame, end, s.loop_start_frame, loop_end,
                LoopModeName(looped).c_str(), s.play_mode);
}

}  // namespace

// Tries the closest known name first, then the first known name that starts with the typed text,
// and otherwise points to the listing command.
std::string WithSuggestion(const UnknownInstrumentName& error) {
  std::string suggestion = DidYouMean(error.Typed(), error.Known());
  // "Flute C6" for "Flute C6(L)": a name that begins with what was typed.
  for (const std::string& name : error.Known()) {
    // Tested inside the loop so that it ends at once when DidYouMean found something, and after
    // the first matching prefix.
    if (!suggestion.empty()) break;
    if (name.size() > error.Typed().size() && name.compare(0, error.Typed().size(), error.Typed()) == 0) {
      suggestion = " (did you mean '" + name + "'?)";
    }
  }
  return error.what() + (suggestion.empty() ? std::string(" (kestrel bank lists them)") : suggestion);
}

std::string RunBankCommand(const BankCommandOptions& options) {
  try {
    const InstrumentSelection& selection = options.selection;
    if (!selection.preset.empty() || !selection.sample.empty() || selection.key) {
      const std::unique_ptr<InstrumentFile> file = OpenInstrumentFile(options.path);
      // Warnings go to the error stream, because the returned text may be JSON that has to stay
      // parseable.
      for (const std::string& line : file->Warnings()) std::cerr << "kestrel: " << line << "\n";
      return SelectionText(file->Select(selection), options.as_json);
    }
    std::vector<SampleRow> samples;
    std::vector<PresetRow> presets;
    std::string kind;
    if (IsSoundFontFile(options.path)) {
      const SoundFont bank = ReadSoundFont(options.path);
      kind = "SoundFont 2 bank" + (bank.bank_name.empty() ? std::string() : " \"" + bank.bank_name + "\"");
      samples = SoundFontSamples(bank);
      presets = SoundFontPresets(bank);
    } else {
      const std::unique_ptr<InstrumentFile> file = OpenInstrumentFile(options.path);
      for (const std::string& line : file->Warnings()) std::cerr << "kestrel: " << line << "\n";
      kind = "SFZ instrument";
      samples = InstrumentSamples(*file);
    }
    if (options.as_json) {
      // The kind may hold a bank name in quotes and the path may hold backslashes, so both pass
      // through JsonString.
      std::string out = "{\n  \"file\": " + JsonString(options.path) + ",\n  \"kind\": " + JsonString(kind) +
                        ",\n  \"samples\": " + SamplesJson(samples);
      // The key is missing, not empty, when there are no presets, as for an SFZ instrument.
      if (!presets.empty()) out += ",\n  \"presets\": " + PresetsJson(presets);
      return out + "\n}\n";
    }
    std::string out = options.path + ": " + kind + "\n" + SamplesText(samples);
    if (!presets.empty()) out += PresetsText(presets);
    return out;
  } catch (const UnknownInstrumentName& error) {
    throw ToolError(WithSuggestion(error));
  } catch (const SampleFileError& error) {
    // A sample refused by PickSampleAt does not end up here, as its error has already become a
    // note in its row.
    throw ToolError(error.what());
  }
}

}  // namespace kestrel::tool
