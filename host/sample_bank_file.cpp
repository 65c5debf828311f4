/*
 * Decodes an audio file through libsndfile into one float vector per channel and hands those to a
 * slot of a SampleBank. Loading comes first and throws on what it refuses, so the later steps see
 * at least one frame and, where there is a loop, loop points inside the frames. Settings are
 * derived in a separate step, which lets a caller change them before the frames are stored.
 */
#include "host/sample_bank_file.h"

#include <sndfile.h>

#include <memory>

namespace kestrel {

namespace {

// Closes the handle on every way out of the loader, the throws from Fail included.
struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};

[[noreturn]] void Fail(const std::string& path, const std::string& message) {
  throw SampleFileError(path + ": " + message);
}

}  // namespace

SampleFile LoadSampleFile(const std::string& path) {
  SF_INFO info{};
  std::unique_ptr<SNDFILE, SndfileCloser> handle(sf_open(path.c_str(), SFM_READ, &info));
  // With a null handle, sf_strerror reports why the last open failed.
  if (!handle) Fail(path, std::string("cannot read as an audio file: ") + sf_strerror(nullptr));
  if (info.channels < 1 || info.channels > 2) {
    Fail(path, "has " + std::to_string(info.channels) + " channels; a bank sample is mono or stereo");
  }
  if (info.frames <= 0) Fail(path, "holds no frames");
  // The limit also keeps the casts of loop points to int32 below in range.
  if (info.frames > 0x10000000) Fail(path, "is too long for a bank sample (more than 2^28 frames)");

  const auto frame_count = static_cast<std::size_t>(info.frames);
  std::vector<float> interleaved(frame_count * static_cast<std::size_t>(info.channels));
  const sf_count_t read = sf_readf_float(handle.get(), interleaved.data(), info.frames);
  if (read != info.frames) {
    Fail(path, "ends after " + std::to_string(read) + " of " + std::to_string(info.frames) + " frames");
  }

  SampleFile file;
  file.path = path;
  file.sample_rate_hz = info.samplerate;
  file.channel_count = info.channels;
  // Mono takes over the decoded buffer without a copy and leaves right empty, which is what
  // SetSampleFromFile goes by.
  if (info.channels == 1) {
    file.left = std::move(interleaved);
  } else {
    file.left.resize(frame_count);
    file.right.resize(frame_count);
    for (std::size_t i = 0; i < frame_count; ++i) {
      file.left[i] = interleaved[2 * i];
      file.right[i] = interleaved[2 * i + 1];
    }
  }

  SF_INSTRUMENT instrument{};
  if (sf_command(handle.get(), SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE &&
      instrument.loop_count > 0 && instrument.loops[0].mode != SF_LOOP_NONE) {
    // Only the first loop is used; further ones are dropped.
    const auto& loop = instrument.loops[0];
    // libsndfile reports the loop end as exclusive.
    if (loop.start >= loop.end || loop.end > static_cast<unsigned>(frame_count)) {
      Fail(path, "its loop " + std::to_string(loop.start) + ".." + std::to_string(loop.end) +
                     " does not fit its " + std::to_string(frame_count) + " frames");
    }
    SampleFileLoop file_loop;
    file_loop.start_frame = static_cast<std::int32_t>(loop.start);
    file_loop.end_frame = static_cast<std::int32_t>(loop.end);
    // A backward loop also becomes kForward.
    file_loop.mode = loop.mode == SF_LOOP_ALTERNATING ? SampleLoopMode::kAlternate : SampleLoopMode::kForward;
    file.loop = file_loop;
  }
  return file;
}

SampleSettings SettingsForSampleFile(const SampleFile& file) {
  SampleSettings settings;
  if (file.loop) {
    settings.play_mode = kPlayModeLoopRelease;
    settings.loop_start_frame = file.loop->start_frame;
    settings.loop_end_frame = file.loop->end_frame;
    settings.loop_mode = file.loop->mode;
  }
  return settings;
}

void SetSampleFromFile(SampleBank& bank, int slot, const SampleFile& file, const SampleSettings& settings) {
  if (file.right.empty()) {
    bank.SetMono(slot, file.left, settings);
  } else {
    bank.SetStereo(slot, file.left, file.right, settings);
  }
}

}  // namespace kestrel
