#include "tools/kestrel/svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

namespace kestrel::tool {

namespace {

constexpr int kLeft = 70;
constexpr int kRight = 20;
constexpr int kTop = 40;
constexpr int kPanelHeight = 220;
constexpr int kPanelGap = 50;
constexpr int kBottom = 40;

std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Number(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6g", value);
  return buffer;
}

std::string Pixel(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  return buffer;
}

// A step of 1, 2 or 5 times a power of ten giving about `count` ticks.
double TickStep(double span, int count) {
  if (!(span > 0.0)) return 1.0;
  const double raw = span / count;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double factor : {1.0, 2.0, 5.0, 10.0}) {
    if (raw <= factor * power) return factor * power;
  }
  return 10.0 * power;
}

struct ValueRange {
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  void Add(double value) {
    if (!std::isfinite(value)) return;
    low = std::min(low, value);
    high = std::max(high, value);
  }
};

ValueRange PanelRange(const PlotPanel& panel) {
  ValueRange range;
  for (const PlotSeries& series : panel.series) {
    float low = 0.0f, high = 0.0f;
    if (series.summary && series.summary->Range(low, high)) {
      range.Add(low);
      range.Add(high);
    }
    for (const CurvePoint& point : series.points) range.Add(point.value);
  }
  if (!(range.low <= range.high)) range = ValueRange{-1.0, 1.0};
  if (range.high - range.low < 1e-9) {
    const double pad = std::max(1e-3, std::fabs(range.high) * 0.1);
    range.low -= pad;
    range.high += pad;
  }
  const double pad = (range.high - range.low) * 0.05;
  range.low -= pad;
  range.high += pad;
  return range;
}

}  // namespace

std::string SvgPlot(const std::string& title, const std::vector<PlotPanel>& panels, double duration_seconds) {
  const int plot_width = kPlotWidthPixels;
  const int width = kLeft + plot_width + kRight;
  const int height = kTop + static_cast<int>(panels.size()) * (kPanelHeight + kPanelGap) - kPanelGap + kBottom;
  const double duration = duration_seconds > 0.0 ? duration_seconds : 1.0;
  auto x_of = [&](double seconds) { return kLeft + seconds / duration * plot_width; };

  std::ostringstream svg;
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
      << "\" viewBox=\"0 0 " << width << " " << height << "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  svg << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg << "<text x=\"" << kLeft << "\" y=\"22\" font-size=\"15\">" << Escape(title) << "</text>\n";

  for (std::size_t p = 0; p < panels.size(); ++p) {
    const PlotPanel& panel = panels[p];
    const int top = kTop + static_cast<int>(p) * (kPanelHeight + kPanelGap);
    const ValueRange range = PanelRange(panel);
    auto y_of = [&](double value) {
      if (std::isnan(value)) value = 0.5 * (range.low + range.high);
      const double clamped = std::clamp(value, range.low, range.high);
      return top + (range.high - clamped) / (range.high - range.low) * kPanelHeight;
    };

    svg << "<clipPath id=\"panel" << p << "\"><rect x=\"" << kLeft << "\" y=\"" << top << "\" width=\""
        << plot_width << "\" height=\"" << kPanelHeight << "\"/></clipPath>\n";
    svg << "<g>\n<text x=\"" << kLeft << "\" y=\"" << top - 6 << "\">" << Escape(panel.title) << "</text>\n";
    svg << "<rect x=\"" << kLeft << "\" y=\"" << top << "\" width=\"" << plot_width << "\" height=\"" << kPanelHeight
        << "\" fill=\"none\" stroke=\"#888\"/>\n";
    const double y_step = TickStep(range.high - range.low, 5);
    for (double v = std::ceil(range.low / y_step) * y_step; v <= range.high; v += y_step) {
      const double y = y_of(v);
      svg << "<line x1=\"" << kLeft << "\" x2=\"" << kLeft + plot_width << "\" y1=\"" << Pixel(y) << "\" y2=\""
          << Pixel(y) << "\" stroke=\"#eee\"/>";
      svg << "<text x=\"" << kLeft - 6 << "\" y=\"" << Pixel(y + 4) << "\" text-anchor=\"end\">"
          << Number(std::fabs(v) < y_step * 1e-6 ? 0.0 : v) << "</text>\n";
    }
    const double t_step = TickStep(duration, 10);
    for (double t = 0.0; t <= duration + t_step * 1e-6; t += t_step) {
      const double x = x_of(t);
      svg << "<line x1=\"" << Pixel(x) << "\" x2=\"" << Pixel(x) << "\" y1=\"" << top << "\" y2=\""
          << top + kPanelHeight << "\" stroke=\"#eee\"/>";
      svg << "<text x=\"" << Pixel(x) << "\" y=\"" << top + kPanelHeight + 15 << "\" text-anchor=\"middle\">"
          << Number(t) << "</text>\n";
    }
    if (p + 1 == panels.size()) {
      svg << "<text x=\"" << kLeft + plot_width / 2 << "\" y=\"" << top + kPanelHeight + 32
          << "\" text-anchor=\"middle\">time (s)</text>\n";
    }

    for (const PlotMarker& marker : panel.markers) {
      const double x = x_of(marker.seconds);
      svg << "<line x1=\"" << Pixel(x) << "\" x2=\"" << Pixel(x) << "\" y1=\"" << top << "\" y2=\""
          << top + kPanelHeight << "\" stroke=\"#c60\" stroke-dasharray=\"3,3\"/>";
      svg << "<text x=\"" << Pixel(x + 3) << "\" y=\"" << top + 14 << "\" fill=\"#c60\">" << Escape(marker.label)
          << "</text>\n";
    }

    int legend_y = top + 16;
    for (const PlotSeries& series : panel.series) {
      svg << "<polyline clip-path=\"url(#panel" << p << ")\" fill=\"none\" stroke=\"" << series.color
          << "\" stroke-width=\"1.2\"";
      if (series.dashed) svg << " stroke-dasharray=\"6,4\"";
      svg << " points=\"";
      if (const PlotSummary* summary = series.summary) {
        if (summary->KeepsSamples() && summary->SampleRate() > 0.0) {
          const std::vector<float>& samples = summary->Samples();
          for (std::size_t i = 0; i < samples.size(); ++i) {
            svg << Pixel(x_of(i / summary->SampleRate())) << "," << Pixel(y_of(samples[i])) << " ";
          }
        } else {
          const double column_width = static_cast<double>(plot_width) / summary->Columns();
          for (int column = 0; column < summary->Columns(); ++column) {
            const ColumnRange& range = summary->ColumnRanges()[static_cast<std::size_t>(column)];
            if (range.empty) continue;
            const double x = kLeft + (column + 0.5) * column_width;
            svg << Pixel(x) << "," << Pixel(y_of(range.high)) << " " << Pixel(x) << "," << Pixel(y_of(range.low)) << " ";
          }
        }
      }
      for (const CurvePoint& point : series.points) {
        svg << Pixel(x_of(point.seconds)) << "," << Pixel(y_of(point.value)) << " ";
      }
      svg << "\"/>\n";
      svg << "<text x=\"" << kLeft + plot_width - 6 << "\" y=\"" << legend_y << "\" text-anchor=\"end\" fill=\""
          << series.color << "\">" << Escape(series.label) << "</text>\n";
      legend_y += 15;
    }
    svg << "</g>\n";
  }
  svg << "</svg>\n";
  return svg.str();
}

}  // namespace kestrel::tool
