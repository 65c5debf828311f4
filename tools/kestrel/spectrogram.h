#pragma once
// A spectrogram of one audio channel, built as the samples arrive: Hann
// windowed FFTs (FFTW, single precision) half a window apart, and at most a
// given number of columns, each the loudest of the FFT frames that start in
// it, so a long render keeps its short events.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <fftw3.h>

namespace kestrel::tool {

struct Spectrogram {
  double sample_rate = 0.0;
  int window_frames = 0;
  int column_count = 0;
  int bin_count = 0;             // window_frames / 2 + 1, from 0 Hz to half the sample rate
  double column_seconds = 0.0;   // the time one column spans
  // Level of bin b in column c at [c * bin_count + b], in dB against a
  // full-scale sine (a sine of amplitude 1 shows 0 dB in its bin).
  std::vector<float> levels_db;

  double BinHz(int bin) const { return bin * sample_rate / window_frames; }
  float Level(int column, int bin) const {
    return levels_db[static_cast<std::size_t>(column) * static_cast<std::size_t>(bin_count) +
                     static_cast<std::size_t>(bin)];
  }
};

inline constexpr float kSilenceDb = -150.0f;

class SpectrogramBuilder {
 public:
  // total_frames: how many samples will arrive; window_frames: a power of two.
  SpectrogramBuilder(double sample_rate, std::size_t total_frames, int max_columns, int window_frames = 2048);
  ~SpectrogramBuilder();
  SpectrogramBuilder(const SpectrogramBuilder&) = delete;
  SpectrogramBuilder& operator=(const SpectrogramBuilder&) = delete;

  void Add(const float* samples, std::size_t count);
  // The spectrogram of everything added (samples past the total are ignored;
  // missing ones count as silence).
  Spectrogram Finish();

 private:
  void AnalyseFrame();

  Spectrogram m_result;
  std::size_t m_total_frames;
  std::size_t m_hop_frames;
  double m_frames_per_column;
  std::vector<float> m_window;
  std::vector<float> m_history;  // the last window_frames samples, oldest first
  std::size_t m_seen = 0;        // samples added so far
  std::size_t m_next_frame_end;  // sample count at which the next FFT frame is complete
  std::size_t m_frame_start = 0;
  float m_window_gain;
  float* m_input;
  fftwf_complex* m_output;
  fftwf_plan m_plan;
};

// The whole of one channel at once.
Spectrogram ComputeSpectrogram(const std::vector<float>& samples, double sample_rate, int max_columns,
                               int window_frames = 2048);

}  // namespace kestrel::tool
