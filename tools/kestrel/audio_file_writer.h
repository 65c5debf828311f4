#pragma once
// A WAV file written block by block as a render goes, with what the render
// needs to know afterwards: whether every sample was zero and how many
// samples an integer format had to clip.
#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/kestrel/output_files.h"

namespace kestrel::tool {

class AudioFileWriter {
 public:
  // Opens `path` for writing `frame_count` frames (a WAV file, or RF64 when
  // they need 4 GB or more); messages name `shown_path`. Throws ToolError.
  AudioFileWriter(const std::string& path, std::string shown_path, int channel_count, int sample_rate_hz,
                  SampleFormat format, std::size_t frame_count);
  ~AudioFileWriter();
  AudioFileWriter(const AudioFileWriter&) = delete;
  AudioFileWriter& operator=(const AudioFileWriter&) = delete;

  // `frames` frames, one pointer per channel; they reach the file in chunks.
  // Throws ToolError when the file cannot take them (a full disk, for instance).
  void Write(const std::vector<const float*>& channels, std::size_t frames);
  // Finishes the file; throws ToolError when that fails.
  void Close();

  bool AllZero() const { return m_all_zero; }
  // Samples beyond full scale (or NaN) that an integer format clipped; 0 for float.
  std::uint64_t ClippedSamples() const { return m_clipped; }

 private:
  static constexpr std::size_t kChunkFrames = 16384;
  // Room for the header and chunks before the data in a 32-bit RIFF size.
  static constexpr std::uint64_t kLargestWavDataBytes = 0xFFFFFFFFull - 4096;

  void Flush(std::size_t channel_count);

  std::string m_shown_path;
  int m_channel_count;
  SNDFILE* m_file = nullptr;
  bool m_integer_format;
  std::vector<float> m_interleaved;
  bool m_all_zero = true;
  std::uint64_t m_clipped = 0;
};

}  // namespace kestrel::tool
