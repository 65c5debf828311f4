/*
 * Writes small audio files with libsndfile, loads them with LoadSampleFile and checks the frames,
 * the loop and the errors that come back. The loop test follows the data further, through
 * SettingsForSampleFile and SetSampleFromFile into a record of a SampleBank. Files go to the test
 * temp directory under a common prefix, and the tests remove what they wrote at their end.
 */
#include "host/sample_bank_file.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kestrel {
namespace {

std::string TempPath(const std::string& name) {
  return testing::TempDir() + "kestrel_sample_bank_" + name;
}

// Frames that every format below stores exactly (multiples of 2^-15).
std::vector<float> Frames(int count, int channels) {
  // Value i is (i % 200 - 100) / 32768, so it climbs from -100 to 99 steps and starts again. In a
  // stereo file the neighbours 2i and 2i + 1 differ, which makes swapped channels show up.
  std::vector<float> interleaved(static_cast<std::size_t>(count) * channels);
  for (std::size_t i = 0; i < interleaved.size(); ++i) {
    interleaved[i] = static_cast<float>(static_cast<int>(i % 200) - 100) / 32768.0f;
  }
  return interleaved;
}

// The end is exclusive, as libsndfile takes it: start 100 and end 300 make a loop of 200 frames.
struct LoopToWrite {
  int mode;
  unsigned start;
  unsigned end;
};

// Returns void because the ASSERT macros need it. A failed assertion leaves this function only,
// and the calling test carries on.
void WriteFile(const std::string& path, int format, int channels, const std::vector<float>& interleaved,
               const LoopToWrite* loop = nullptr) {
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  if (loop) {
    SF_INSTRUMENT instrument{};
    instrument.basenote = 60;
    instrument.velocity_hi = 127;
    instrument.key_hi = 127;
    instrument.loop_count = 1;
    instrument.loops[0].mode = loop->mode;
    instrument.loops[0].start = loop->start;
    instrument.loops[0].end = loop->end;
    instrument.loops[0].count = 0;
    // The instrument is set before any frames are written, because libsndfile puts the sampler
    // chunk of a WAV file ahead of the audio data.
    ASSERT_EQ(sf_command(file, SFC_SET_INSTRUMENT, &instrument, sizeof instrument), SF_TRUE);
  }
  // libsndfile counts frames and not single values, so 600 stereo values are 300 frames. An empty
  // vector gives 0 frames, which is how the error test gets its empty file.
  const sf_count_t frames = static_cast<sf_count_t>(interleaved.size() / channels);
  ASSERT_EQ(sf_writef_float(file, interleaved.data(), frames), frames);
  // Closing completes the file, so callers can read it as soon as this function returns.
  sf_close(file);
}

std::vector<unsigned char> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t WordAt(const std::vector<unsigned char>& bytes, std::size_t at) {
  std::uint32_t word;
  // memcpy allows any alignment. The word is read in the machine's own byte order, which matches
  // the little-endian words of a WAV file on a little-endian machine.
  std::memcpy(&word, bytes.data() + at, sizeof word);
  return word;
}

TEST(SampleBankFile, LoadsTheFramesOfEveryFormat) {
  struct Case {
    const char* name;
    int format;
    int channels;
  };
  const Case cases[] = {
      {"mono.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1},
      {"stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2},
      {"stereo.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2},
      {"mono.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1},
  };
  for (const Case& c : cases) {
    const std::string path = TempPath(c.name);
    const std::vector<float> interleaved = Frames(300, c.channels);
    WriteFile(path, c.format, c.channels, interleaved);
    const SampleFile file = LoadSampleFile(path);
    EXPECT_EQ(file.sample_rate_hz, 44100) << c.name;
    EXPECT_EQ(file.channel_count, c.channels) << c.name;
    ASSERT_EQ(file.left.size(), 300u) << c.name;
    // A mono file leaves the right channel empty; the left one is not copied into it.
    ASSERT_EQ(file.right.size(), c.channels == 2 ? 300u : 0u) << c.name;
    for (std::size_t i = 0; i < 300; ++i) {
      ASSERT_EQ(file.left[i], interleaved[i * c.channels]) << c.name << " frame " << i;
      if (c.channels == 2) {
        ASSERT_EQ(file.right[i], interleaved[2 * i + 1]) << c.name << " frame " << i;
      }
    }
    // None of these files was written with an instrument, so there is no loop and the settings
    // fall back to playing to the end.
    EXPECT_FALSE(file.loop) << c.name;
    EXPECT_EQ(SettingsForSampleFile(file).play_mode, kPlayModeEnd) << c.name;
    std::remove(path.c_str());
  }
}

TEST(SampleBankFile, TakesTheLoopFromTheSamplerChunkWithAnExclusiveEnd) {
  const std::string path = TempPath("loop.wav");
  const LoopToWrite loop{SF_LOOP_ALTERNATING, 100, 300};
  WriteFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, Frames(400, 1), &loop);

  // The chunk itself holds the last frame of the loop (inclusive end).
  const std::vector<unsigned char> bytes = FileBytes(path);
  const unsigned char tag[] = {'s', 'm', 'p', 'l'};
  auto chunk = std::search(bytes.begin(), bytes.end(), std::begin(tag), std::end(tag));
  ASSERT_NE(chunk, bytes.end());
  // Skips the 8 bytes of chunk tag and size and the 36 bytes of fixed sampler fields to reach the
  // first loop record. In that record the start is 8 bytes in and the end 12 bytes in, after the
  // loop's identifier and type.
  const std::size_t loop_record = static_cast<std::size_t>(chunk - bytes.begin()) + 8 + 36;
  EXPECT_EQ(WordAt(bytes, loop_record + 8), 100u);
  EXPECT_EQ(WordAt(bytes, loop_record + 12), 299u);

  const SampleFile file = LoadSampleFile(path);
  ASSERT_TRUE(file.loop);
  EXPECT_EQ(file.loop->start_frame, 100);
  // The loader adds one to the stored 299, so the end is exclusive again and matches what
  // WriteFile was given.
  EXPECT_EQ(file.loop->end_frame, 300);
  EXPECT_EQ(file.loop->mode, SampleLoopMode::kAlternate);

  const SampleSettings settings = SettingsForSampleFile(file);
  EXPECT_EQ(settings.play_mode, kPlayModeLoopRelease);
  SampleBank bank;
  SetSampleFromFile(bank, 4, file, settings);
  const SampleRecord& record = bank.Record(4);
  EXPECT_EQ(record.length, 400u);
  EXPECT_EQ(record.loop_start, record.data + 100);
  EXPECT_EQ(record.loop_end, record.data + 300);
  // The low byte is the play mode, 4 for loop with release, and the top bit marks the alternating
  // loop.
  EXPECT_EQ(record.mode_flags, 0x80000004u);
  std::remove(path.c_str());
}

TEST(SampleBankFile, BadFilesGiveAnErrorThatNamesTheFile) {
  const std::string missing = TempPath("missing.wav");
  const std::string text = TempPath("text.wav");
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // file is loaded.
  std::ofstream(text) << "not audio\n";
  const std::string surround = TempPath("surround.wav");
  WriteFile(surround, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 3, Frames(10, 3));
  const std::string empty = TempPath("empty.wav");
  WriteFile(empty, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, {});

  struct Case {
    std::string path;
    const char* message;
  };
  const Case cases[] = {
      {missing, "cannot read as an audio file"},
      {text, "cannot read as an audio file"},
      {surround, "has 3 channels"},
      {empty, "holds no frames"},
  };
  for (const Case& c : cases) {
    try {
      LoadSampleFile(c.path);
      // Reached only if nothing was thrown. ADD_FAILURE records the failure and lets the remaining
      // cases run.
      ADD_FAILURE() << c.path << " loaded";
    } catch (const SampleFileError& error) {
      const std::string message = error.what();
      // rfind with position 0 can match only at the very start, so this asks whether the message
      // begins with the path.
      EXPECT_EQ(message.rfind(c.path + ": ", 0), 0u) << message;
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
  }
  // The missing file was never created, so it is not in this list.
  for (const auto& path : {text, surround, empty}) std::remove(path.c_str());
}

}  // namespace
}  // namespace kestrel
