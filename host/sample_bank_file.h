#pragma once
// Audio files (WAV, AIFF, FLAC, anything libsndfile reads) as bank samples,
// with the loop from the file's instrument chunk where it has one.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/sample_bank.h"

namespace kestrel {

struct SampleFileLoop {
  std::int32_t start_frame = 0;
  std::int32_t end_frame = 0;  // exclusive
  SampleLoopMode mode = SampleLoopMode::kForward;
};

struct SampleFile {
  std::string path;
  int sample_rate_hz = 0;
  int channel_count = 0;  // 1 or 2
  std::vector<float> left;
  std::vector<float> right;  // empty for mono
  std::optional<SampleFileLoop> loop;
};

// Messages begin with the path.
class SampleFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws SampleFileError when the file cannot be opened or read, is empty,
// has more than two channels, or its loop lies outside its frames.
SampleFile LoadSampleFile(const std::string& path);

// Settings for a file's sample: Loop/Rel with the file's loop where it has
// one, else End over the whole sample; rate factor 1.
SampleSettings SettingsForSampleFile(const SampleFile& file);

// Puts the file's frames into the slot, mono or stereo.
void SetSampleFromFile(SampleBank& bank, int slot, const SampleFile& file,
                       const SampleSettings& settings);

}  // namespace kestrel
