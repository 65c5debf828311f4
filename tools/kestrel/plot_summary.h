#pragma once
// A bounded picture of a signal of known length, filled block by block while
// it renders: the lowest and highest sample under each of a fixed number of
// columns. A signal no longer than two samples per column is kept whole, so
// short renders can still be drawn sample by sample.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrel::tool {

struct ColumnRange {
  float low = 0.0f;
  float high = 0.0f;
  bool empty = true;  // no finite sample fell into the column
};

class PlotSummary {
 public:
  PlotSummary(std::size_t total_frames, double sample_rate, int columns);

  // The next `count` samples of the signal; samples past total_frames are ignored.
  void Add(const float* samples, std::size_t count);

  std::size_t TotalFrames() const { return m_total_frames; }
  std::size_t FramesAdded() const { return m_added; }
  double SampleRate() const { return m_sample_rate; }
  int Columns() const { return static_cast<int>(m_columns.size()); }

  // True when every sample is kept (Samples()), false when only column ranges are.
  bool KeepsSamples() const { return m_keeps_samples; }
  const std::vector<float>& Samples() const { return m_samples; }
  const std::vector<ColumnRange>& ColumnRanges() const { return m_columns; }
  // The column that frame `frame` falls into.
  int ColumnOf(std::size_t frame) const;

  // Lowest and highest finite sample so far; false when there was none.
  bool Range(float& low, float& high) const;

 private:
  std::size_t m_total_frames;
  double m_sample_rate;
  bool m_keeps_samples;
  std::vector<float> m_samples;
  std::vector<ColumnRange> m_columns;
  std::size_t m_added = 0;
};

}  // namespace kestrel::tool
