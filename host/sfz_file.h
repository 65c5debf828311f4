#pragma once
// SFZ instruments: a text file of <control>, <global>, <master>, <group> and
// <region> headers with opcode=value pairs and #define macros. The regions
// are read with their inherited opcodes; the sample files they name are
// loaded only when a region is taken into the bank.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/sample_bank_file.h"

namespace kestrel {

enum class SfzLoopMode { kNoLoop, kOneShot, kContinuous, kSustain };

struct SfzRegion {
  int line = 0;               // of its <region> header
  std::string sample;         // as written (after macros)
  std::string sample_path;    // resolved against the file's folder and default_path
  int key_low = 0, key_high = 127;
  std::optional<int> pitch_keycenter;
  std::optional<std::int64_t> offset, end;                 // end inclusive
  std::optional<std::int64_t> loop_start, loop_end;        // loop_end inclusive
  std::optional<SfzLoopMode> loop_mode;
};

struct SfzInstrument {
  std::string path;
  std::vector<SfzRegion> regions;
  // Opcodes and headers read but not used, each once, in order of appearance.
  std::vector<std::string> ignored;
};

// Throws SampleFileError ("path:line: ...") for text it cannot read: a bad
// header, a pair without '=', a number or key that is not one, a region
// without a sample.
SfzInstrument ReadSfzFile(const std::string& path);
SfzInstrument ReadSfzText(const std::string& text, const std::string& path);

// "c4" is 60, "c#4" and "db4" 61, a plain number is itself; nullopt otherwise.
std::optional<int> SfzKeyNumber(const std::string& text);

}  // namespace kestrel
