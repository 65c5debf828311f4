/*
 * Interleaves the channels of each block into one float buffer and hands it to libsndfile in large
 * chunks. Write appends and flushes once a chunk is full, and Close flushes the rest and closes
 * the file. Close has to be called at the end, since the destructor closes the handle without
 * flushing.
 */
#include "tools/kestrel/audio_file_writer.h"

#include <cerrno>
#include <cstring>

#include "tools/kestrel/tool_error.h"

namespace kestrel::tool {

AudioFileWriter::AudioFileWriter(const std::string& path, std::string shown_path, int channel_count,
                                 int sample_rate_hz, SampleFormat format, std::size_t frame_count)
    : m_shown_path(std::move(shown_path)),
      m_channel_count(channel_count),
      m_integer_format(format != SampleFormat::kFloat) {
  SF_INFO info{};
  info.samplerate = sample_rate_hz;
  info.channels = channel_count;
  const std::uint64_t sample_bytes = format == SampleFormat::kFloat ? 4 : format == SampleFormat::kPcm16 ? 2 : 3;
  // Widened to 64 bits before multiplying. 536,870,400 stereo float frames make 4,294,963,200
  // bytes, one above the limit, and become RF64, while one frame fewer stays WAV.
  const std::uint64_t data_bytes = static_cast<std::uint64_t>(frame_count) * channel_count * sample_bytes;
  // A WAV header cannot describe 4 GB of data or more: such files are RF64.
  const int container = data_bytes < kLargestWavDataBytes ? SF_FORMAT_WAV : SF_FORMAT_RF64;
  info.format = container | (format == SampleFormat::kFloat   ? SF_FORMAT_FLOAT
                             : format == SampleFormat::kPcm16 ? SF_FORMAT_PCM_16
                                                              : SF_FORMAT_PCM_24);
  m_file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!m_file) throw ToolError(m_shown_path + ": cannot write: " + sf_strerror(nullptr));
  // Integer formats clip rather than wrap values beyond full scale.
  sf_command(m_file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  // The buffer holds less than a chunk before each Write, so blocks of up to 8192 samples fit
  // without reallocating.
  m_interleaved.reserve(kChunkFrames * static_cast<std::size_t>(channel_count) + 8192);
}

AudioFileWriter::~AudioFileWriter() {
  if (m_file) sf_close(m_file);
}

void AudioFileWriter::Write(const std::vector<const float*>& channels, std::size_t frames) {
  const std::size_t count = channels.size();
  const std::size_t offset = m_interleaved.size();
  m_interleaved.resize(offset + frames * count);
  float* out = m_interleaved.data() + offset;
  for (std::size_t c = 0; c < count; ++c) {
    const float* samples = channels[c];
    for (std::size_t i = 0; i < frames; ++i) {
      const float value = samples[i];
      out[i * count + c] = value;
      m_all_zero = m_all_zero && value == 0.0f;
      // The range test is negated so that NaN, which fails every comparison, counts too. Exactly
      // 1.0 and -1.0 do not.
      if (m_integer_format && !(value >= -1.0f && value <= 1.0f)) ++m_clipped;
    }
  }
  // Flush divides by this count, so channels must hold as many pointers as the file has channels.
  if (m_interleaved.size() >= kChunkFrames * count) Flush(count);
}

void AudioFileWriter::Flush(std::size_t channel_count) {
  if (m_interleaved.empty()) return;
  const auto frames = static_cast<sf_count_t>(m_interleaved.size() / channel_count);
  // Cleared first, so that a nonzero value afterwards comes from this write and not from an
  // earlier call.
  errno = 0;
  const sf_count_t written = sf_writef_float(m_file, m_interleaved.data(), frames);
  m_interleaved.clear();
  if (written != frames) {
    const std::string reason = errno != 0 ? std::strerror(errno) : sf_strerror(m_file);
    throw ToolError(m_shown_path + ": cannot write: " + reason + "; nothing was written");
  }
}

void AudioFileWriter::Close() {
  Flush(static_cast<std::size_t>(m_channel_count));
  SNDFILE* file = m_file;
  // Forgotten before closing, so the destructor cannot close the handle a second time when the
  // throw below is taken.
  m_file = nullptr;
  if (file && sf_close(file) != 0) throw ToolError(m_shown_path + ": cannot finish writing; nothing was written");
}

}  // namespace kestrel::tool
