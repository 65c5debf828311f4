#pragma once
// Plots of signals over time as SVG images, one panel above the other on a
// shared time axis. Long signals are drawn as the minimum and maximum of the
// samples under each pixel column.
#include <string>
#include <vector>

#include "tools/kestrel/envelope_drawing.h"

namespace kestrel::tool {

struct PlotSeries {
  std::string label;
  std::string color;
  // Either samples at sample_rate from time 0 ...
  std::vector<float> samples;
  double sample_rate = 0.0;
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
