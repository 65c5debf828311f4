#pragma once
// Plots of signals over a window of time as SVG images, one panel above the
// other on a shared time axis. A rendered signal is drawn from its summary:
// sample by sample when it is short, otherwise as the band between the lowest
// and highest sample under each pixel column, so dense audio shows its
// envelope and a smooth signal a smooth line. Legends sit above the panels,
// never over the curves.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/kestrel/envelope_drawing.h"
#include "tools/kestrel/plot_summary.h"

namespace kestrel::tool {

struct PlotSeries {
  std::string label;
  std::string color;
  // Either a rendered signal over the plot's window (one summary column per pixel) ...
  const PlotSummary* summary = nullptr;
  // ... or a curve through points (seconds from the start of the render).
  std::vector<CurvePoint> points;
  // Every value is drawn times this (10: the host's shown scale).
  double scale = 1.0;
  bool dashed = false;
};

// A vertical line at a time, its label at the top of the panel.
struct PlotMarker {
  double seconds;
  std::string label;
};

// A dot at a value (already in the drawn scale) with a label beside it.
struct PlotPoint {
  double seconds;
  double value;
  std::string label;
};

// A strip under the panel, filled where a gate input is high.
struct GateLane {
  std::string label;
  std::vector<std::pair<double, double>> high_seconds;  // [from, to) intervals
};

// Numbered stretches of time (an envelope's stages), a strip under the panel.
struct PlotSpan {
  double from_seconds;
  double to_seconds;
  std::string label;
};

struct TimeWindow {
  double start_seconds = 0.0;
  double end_seconds = 1.0;
};

struct PlotPanel {
  std::string title;
  std::string unit;  // the value axis
  std::vector<PlotSeries> series;
  std::vector<PlotMarker> markers;
  std::vector<PlotPoint> points;
  std::vector<PlotSpan> spans;
  std::vector<GateLane> gates;
  // A time window of the panel's own instead of the plot's.
  std::optional<TimeWindow> window;
};

inline constexpr int kPlotWidthPixels = 1000;

std::string SvgPlot(const std::string& title, const std::string& subtitle, const std::vector<PlotPanel>& panels,
                    const TimeWindow& window);

}  // namespace kestrel::tool
