#pragma once
// Plots of signals over time as SVG images, one panel above the other on a
// shared time axis. Long signals are drawn from their summary: the minimum
// and maximum of the samples under each pixel column.
#include <string>
#include <vector>

#include "tools/kestrel/envelope_drawing.h"
#include "tools/kestrel/plot_summary.h"

namespace kestrel::tool {

struct PlotSeries {
  std::string label;
  std::string color;
  // Either a rendered signal from time 0 (one summary column per pixel) ...
  const PlotSummary* summary = nullptr;
  // ... or a curve through points.
  std::vector<CurvePoint> points;
  bool dashed = false;
};

struct PlotMarker {
  double seconds;
  std::string label;
};

struct PlotPanel {
  std::string title;
  std::vector<PlotSeries> series;
  std::vector<PlotMarker> markers;
};

inline constexpr int kPlotWidthPixels = 1000;

std::string SvgPlot(const std::string& title, const std::vector<PlotPanel>& panels, double duration_seconds);

}  // namespace kestrel::tool
