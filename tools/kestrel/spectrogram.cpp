/*
 * Folds a stream of samples into a fixed grid of levels, holding only one window of them at a
 * time. Add shifts samples through m_history and calls AnalyseFrame whenever a frame is complete;
 * AnalyseFrame transforms the history and merges it into the column its frame starts in. Finish
 * pads with zeros until the frame start has passed the last sample, then moves the result out, so
 * a builder delivers it once and last.
 */
#include "tools/kestrel/spectrogram.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace kestrel::tool {

SpectrogramBuilder::SpectrogramBuilder(double sample_rate, std::size_t total_frames, int max_columns,
                                       int window_frames)
    : m_total_frames(total_frames), m_hop_frames(static_cast<std::size_t>(window_frames / 2)) {
  m_result.sample_rate = sample_rate;
  m_result.window_frames = window_frames;
  m_result.bin_count = window_frames / 2 + 1;
  // One FFT frame per hop from sample 0; the last frame may run past the end (zeros).
  const std::size_t frame_count = std::max<std::size_t>(1, (total_frames + m_hop_frames - 1) / m_hop_frames);
  // 10000 samples with a window of 2048 (hop 1024) make 10 FFT frames; with max_columns 4 that
  // gives 4 columns of 2.5 frames each. The ratio may be fractional but never falls below 1.
  m_result.column_count = static_cast<int>(std::min<std::size_t>(frame_count, static_cast<std::size_t>(std::max(1, max_columns))));
  m_frames_per_column = static_cast<double>(frame_count) / m_result.column_count;
  m_result.column_seconds = m_frames_per_column * static_cast<double>(m_hop_frames) / sample_rate;
  m_result.levels_db.assign(static_cast<std::size_t>(m_result.column_count) * m_result.bin_count, kSilenceDb);

  m_window.resize(static_cast<std::size_t>(window_frames));
  double sum = 0.0;
  for (int i = 0; i < window_frames; ++i) {
    m_window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * i / window_frames));
    sum += m_window[i];
  }
  // A sine of amplitude 1 in the middle of a bin gives |X| = sum / 2.
  m_window_gain = static_cast<float>(2.0 / sum);
  m_history.assign(static_cast<std::size_t>(window_frames), 0.0f);
  // Kept equal to m_frame_start plus the window, since AnalyseFrame moves both on by one hop.
  m_next_frame_end = static_cast<std::size_t>(window_frames);

  m_input = fftwf_alloc_real(static_cast<std::size_t>(window_frames));
  m_output = fftwf_alloc_complex(static_cast<std::size_t>(m_result.bin_count));
  if (m_input == nullptr || m_output == nullptr) throw std::bad_alloc();
  // The plan is bound to these two buffers, so fftwf_execute needs no arguments beyond it and
  // neither buffer may be reallocated.
  m_plan = fftwf_plan_dft_r2c_1d(window_frames, m_input, m_output, FFTW_ESTIMATE);
}

SpectrogramBuilder::~SpectrogramBuilder() {
  fftwf_destroy_plan(m_plan);
  fftwf_free(m_output);
  fftwf_free(m_input);
}

void SpectrogramBuilder::Add(const float* samples, std::size_t count) {
  const std::size_t window = m_history.size();
  // Finish leaves m_seen beyond the total, so the comparison keeps the unsigned subtraction from
  // wrapping.
  count = std::min(count, m_total_frames > m_seen ? m_total_frames - m_seen : 0);
  for (std::size_t i = 0; i < count;) {
    // Shift in as many samples as complete the next frame.
    const std::size_t take = std::min(count - i, m_next_frame_end - m_seen);
    if (take >= window) {
      std::copy(samples + i + take - window, samples + i + take, m_history.begin());
    } else {
      std::copy(m_history.begin() + static_cast<std::ptrdiff_t>(take), m_history.end(), m_history.begin());
      std::copy(samples + i, samples + i + take, m_history.end() - static_cast<std::ptrdiff_t>(take));
    }
    m_seen += take;
    i += take;
    if (m_seen == m_next_frame_end) AnalyseFrame();
  }
}

void SpectrogramBuilder::AnalyseFrame() {
  const std::size_t window = m_history.size();
  for (std::size_t i = 0; i < window; ++i) m_input[i] = m_history[i] * m_window[i];
  fftwf_execute(m_plan);
  const std::size_t frame_index = m_frame_start / m_hop_frames;
  // Frame 7 at 2.5 frames per column gives 2.8, so column 2. The upper limit guards against
  // rounding past the last column.
  const int column = std::min(m_result.column_count - 1,
                              static_cast<int>(static_cast<double>(frame_index) / m_frames_per_column));
  float* levels = m_result.levels_db.data() + static_cast<std::size_t>(column) * m_result.bin_count;
  for (int bin = 0; bin < m_result.bin_count; ++bin) {
    const float magnitude = std::hypot(m_output[bin][0], m_output[bin][1]) * m_window_gain;
    const float db = magnitude > 0.0f ? 20.0f * std::log10(magnitude) : kSilenceDb;
    levels[bin] = std::max(levels[bin], std::max(db, kSilenceDb));
  }
  m_frame_start += m_hop_frames;
  m_next_frame_end += m_hop_frames;
}

Spectrogram SpectrogramBuilder::Finish() {
  // The frames that reach past the last sample see zeros there.
  while (m_frame_start < std::max<std::size_t>(m_total_frames, 1)) {
    const std::size_t missing = m_next_frame_end - m_seen;
    const std::vector<float> zeros(missing, 0.0f);
    const std::size_t total = m_total_frames;
    // Add drops samples beyond the total, so the total is raised while the padding goes in. Each
    // pass completes exactly one frame: after 10000 samples with a window of 2048 the passes add
    // 240 and then 1024 zeros, for the frames starting at 8192 and 9216.
    m_total_frames = m_seen + missing;
    Add(zeros.data(), missing);
    m_total_frames = total;
  }
  return std::move(m_result);
}

Spectrogram ComputeSpectrogram(const std::vector<float>& samples, double sample_rate, int max_columns,
                               int window_frames) {
  SpectrogramBuilder builder(sample_rate, samples.size(), max_columns, window_frames);
  builder.Add(samples.data(), samples.size());
  return builder.Finish();
}

}  // namespace kestrel::tool
