// The spectrogram puts a sine's energy in the bin of its frequency, at its
// level, only while it sounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/kestrel/spectrogram.h"

namespace kestrel::tool {
namespace {

std::vector<float> Sine(double hz, double amplitude, double sample_rate, std::size_t frames) {
  std::vector<float> samples(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    samples[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / sample_rate));
  }
  return samples;
}

int LoudestBin(const Spectrogram& spectrogram, int column) {
  int loudest = 0;
  for (int bin = 1; bin < spectrogram.bin_count; ++bin) {
    if (spectrogram.Level(column, bin) > spectrogram.Level(column, loudest)) loudest = bin;
  }
  return loudest;
}

TEST(Spectrogram, ASinePeaksInTheBinOfItsFrequencyAtItsLevel) {
  struct Case {
    double hz, amplitude, sample_rate;
    int window;
  };
  const Case cases[] = {
      {48 * 44100.0 / 2048, 1.0, 44100.0, 2048},  // the middle of bin 48: 0 dB
      {1000.0, 0.1, 44100.0, 2048},               // bin 46.4: -20 dB less the window's scalloping
      {440.0, 0.5, 48000.0, 4096},
      {15000.0, 0.25, 44100.0, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hz << " Hz");
    constexpr std::size_t kFrames = 88200;
    const Spectrogram spectrogram = ComputeSpectrogram(Sine(c.hz, c.amplitude, c.sample_rate, kFrames), c.sample_rate, 40, c.window);
    const int expected_bin = static_cast<int>(std::lround(c.hz * c.window / c.sample_rate));
    const double expected_db = 20.0 * std::log10(c.amplitude);
    // FFT frames half a window apart, at most 40 columns.
    const std::size_t frame_count = (kFrames + c.window / 2 - 1) / (c.window / 2);
    ASSERT_EQ(spectrogram.column_count, static_cast<int>(std::min<std::size_t>(40, frame_count)));
    // The last columns hold frames that reach past the end of the sine.
    for (int column = 0; column < spectrogram.column_count - 3; ++column) {
      ASSERT_EQ(LoudestBin(spectrogram, column), expected_bin) << "column " << column;
      // A Hann window loses at most 1.5 dB between bins.
      EXPECT_LE(spectrogram.Level(column, expected_bin), expected_db + 0.05);
      EXPECT_GE(spectrogram.Level(column, expected_bin), expected_db - 1.5);
    }
    EXPECT_NEAR(spectrogram.BinHz(expected_bin), c.hz, c.sample_rate / c.window / 2.0);
  }
}

// Half a second of silence, then a tone, fed in uneven pieces as a render
// streams its output: the early columns stay silent, the late ones peak.
TEST(Spectrogram, StreamedPiecesShowWhenTheToneStarts) {
  const double rate = 44100.0;
  std::vector<float> samples(22050, 0.0f);
  const std::vector<float> tone = Sine(2000.0, 0.5, rate, 22050);
  samples.insert(samples.end(), tone.begin(), tone.end());
  SpectrogramBuilder builder(rate, samples.size(), 20, 2048);
  for (std::size_t at = 0, piece = 1; at < samples.size(); at += piece, piece = piece * 3 % 5000 + 1) {
    builder.Add(samples.data() + at, std::min(piece, samples.size() - at));
  }
  const Spectrogram spectrogram = builder.Finish();
  ASSERT_EQ(spectrogram.column_count, 20);
  const int tone_bin = static_cast<int>(std::lround(2000.0 * 2048 / rate));
  for (int column = 0; column < 8; ++column) {
    EXPECT_LE(spectrogram.Level(column, tone_bin), kSilenceDb + 1.0f) << "column " << column;
  }
  for (int column = 11; column < 18; ++column) {
    EXPECT_GT(spectrogram.Level(column, tone_bin), -8.0f) << "column " << column;
    EXPECT_EQ(LoudestBin(spectrogram, column), tone_bin) << "column " << column;
  }
}

}  // namespace
}  // namespace kestrel::tool
