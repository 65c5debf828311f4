/*
 * Folds incoming blocks into a low and a high per column. Add resumes at m_added, so blocks must
 * come in signal order and without gaps; it splits each block at the column borders that ColumnOf
 * defines. Range then merges the columns filled so far.
 */
#include "tools/kestrel/plot_summary.h"

#include <algorithm>
#include <cmath>

namespace kestrel::tool {

PlotSummary::PlotSummary(std::size_t total_frames, double sample_rate, int columns)
    : m_total_frames(total_frames),
      m_sample_rate(sample_rate),
      m_keeps_samples(total_frames <= 2 * static_cast<std::size_t>(std::max(columns, 1))),
      m_columns(static_cast<std::size_t>(std::max(columns, 1))) {
  if (m_keeps_samples) m_samples.reserve(total_frames);
}

int PlotSummary::ColumnOf(std::size_t frame) const {
  // Avoids dividing by zero for an empty signal.
  if (m_total_frames == 0) return 0;
  const auto column = static_cast<std::uint64_t>(frame) * m_columns.size() / m_total_frames;
  return static_cast<int>(std::min<std::uint64_t>(column, m_columns.size() - 1));
}

void PlotSummary::Add(const float* samples, std::size_t count) {
  count = std::min(count, m_total_frames - m_added);
  if (m_keeps_samples) m_samples.insert(m_samples.end(), samples, samples + count);
  std::size_t i = 0;
  while (i < count) {
    // One column at a time: the run of samples up to the next column's first frame.
    const int column = ColumnOf(m_added + i);
    // First frame of the next column, rounded up to agree with ColumnOf: 10 frames in 4 columns
    // put the border at 3, where frame 2 is column 0 and frame 3 column 1.
    const std::size_t next_first =
        (static_cast<std::uint64_t>(column + 1) * m_total_frames + m_columns.size() - 1) / m_columns.size();
    const std::size_t run = std::min(count - i, std::max<std::size_t>(1, next_first - (m_added + i)));
    ColumnRange& range = m_columns[static_cast<std::size_t>(column)];
    for (std::size_t k = i; k < i + run; ++k) {
      const float value = samples[k];
      // A skipped sample still counts as a frame, so later ones keep their column.
      if (!std::isfinite(value)) continue;
      if (range.empty) {
        range = ColumnRange{value, value, false};
      } else {
        range.low = std::min(range.low, value);
        range.high = std::max(range.high, value);
      }
    }
    i += run;
  }
  m_added += count;
}

bool PlotSummary::Range(float& low, float& high) const {
  bool any = false;
  for (const ColumnRange& column : m_columns) {
    if (column.empty) continue;
    low = any ? std::min(low, column.low) : column.low;
    high = any ? std::max(high, column.high) : column.high;
    any = true;
  }
  return any;
}

}  // namespace kestrel::tool
