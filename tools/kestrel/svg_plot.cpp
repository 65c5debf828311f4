/*
 * Writes a stack of panels, top to bottom, as one SVG text. The height is summed from
 * PanelBlockHeight before anything is drawn, and the drawing loop moves top on by the same amount,
 * so a row added under a panel must be counted there too. In each panel PanelRange fixes the value
 * scale, and x_of and y_of turn seconds and values into pixels. Later elements cover earlier ones:
 * grid, spans and lanes first, then markers, curves and dots. Titles, labels and units pass
 * through SvgEscape.
 */
#include "tools/kestrel/svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

#include "tools/kestrel/axis_ticks.h"
#include "tools/kestrel/svg_text.h"

namespace kestrel::tool {

namespace {

constexpr int kLeft = 112;
constexpr int kRight = 24;
constexpr int kTitleTop = 24;
constexpr int kSubtitleTop = 44;
constexpr int kFirstPanelTop = 84;
constexpr int kPanelHeight = 200;
constexpr int kLaneHeight = 12;
constexpr int kTimeLabels = 18;  // below a panel's lanes
constexpr int kPanelGap = 54;    // between one panel's time labels and the next panel's title
constexpr int kBottom = 34;

const char* const kLaneColor = "#2e9e5b";
const char* const kMarkerColor = "#c60";

// Six significant digits hide the rounding left by the tick loops: 0.30000000000000004 prints as
// 0.3.
std::string Number(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6g", value);
  return buffer;
}

// Starts inverted, so the first finite value sets both ends, and low above high means that nothing
// was added. NaN and infinities are skipped because one of them would ruin the scale of the whole
// panel.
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
    if (series.summary != nullptr) {
      float low = 0.0f, high = 0.0f;
      if (series.summary->Range(low, high)) {
        // Both ends go through Add because a negative scale swaps them.
        range.Add(low * series.scale);
        range.Add(high * series.scale);
      }
    }
    for (const CurvePoint& point : series.points) range.Add(point.value * series.scale);
  }
  for (const PlotPoint& point : panel.points) range.Add(point.value);
  // Without a single finite value the panel still needs a scale; after the margin below it runs
  // from -1.12 to 1.12.
  if (!(range.low <= range.high)) range = ValueRange{-1.0, 1.0};
  // A flat curve would give a range of zero, by which y_of divides. A constant 5 is widened to 4.5
  // to 5.5, a constant 0 by 0.001 each way.
  if (range.high - range.low < 1e-9) {
    const double pad = std::max(1e-3, std::fabs(range.high) * 0.1);
    range.low -= pad;
    range.high += pad;
  }
  // Keeps the extremes of a curve off the panel's frame.
  const double pad = (range.high - range.low) * 0.06;
  range.low -= pad;
  range.high += pad;
  return range;
}

constexpr int kSpanHeight = 16;
constexpr double kLabelCharacterWidth = 6.2;  // at font size 11

// A panel with spans and two gate lanes takes 200 + 16 + 24 + 18 = 258 pixels. The title row above
// the panel is not included; it lies in the gap or the top margin.
int PanelBlockHeight(const PlotPanel& panel) {
  return kPanelHeight + (panel.spans.empty() ? 0 : kSpanHeight) + static_cast<int>(panel.gates.size()) * kLaneHeight +
         kTimeLabels;
}

}  // namespace

std::string SvgPlot(const std::string& title, const std::string& subtitle, const std::vector<PlotPanel>& panels,
                    const TimeWindow& window) {
  const int plot_width = kPlotWidthPixels;
  const int width = kLeft + plot_width + kRight;
  int height = kFirstPanelTop + kBottom;
  for (const PlotPanel& panel : panels) height += PanelBlockHeight(panel) + kPanelGap;
  // The loop added a gap after each panel, but the last one has none below it.
  height -= kPanelGap;

  std::ostringstream svg;
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
      << "\" viewBox=\"0 0 " << width << " " << height << "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  svg << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg << "<text x=\"" << kLeft << "\" y=\"" << kTitleTop << "\" font-size=\"16\">" << SvgEscape(title) << "</text>\n";
  svg << "<text x=\"" << kLeft << "\" y=\"" << kSubtitleTop << "\" fill=\"#666\">" << SvgEscape(subtitle)
      << "</text>\n";

  int top = kFirstPanelTop;
  for (std::size_t p = 0; p < panels.size(); ++p) {
    const PlotPanel& panel = panels[p];
    // A panel with its own window ignores the common one, so panels in one picture may show
    // different stretches of time.
    const TimeWindow& panel_window = panel.window ? *panel.window : window;
    const double start = panel_window.start_seconds;
    // An empty or reversed window counts as one second, so that x_of does not divide by zero.
    const double span = panel_window.end_seconds > start ? panel_window.end_seconds - start : 1.0;
    auto x_of = [&](double seconds) { return kLeft + (seconds - start) / span * plot_width; };
    const ValueRange range = PanelRange(panel);
    auto y_of = [&](double value) {
      // std::clamp passes NaN through, and it would end up as text in the point list. Such a value
      // is drawn at half height; infinities are clamped to an edge.
      if (std::isnan(value)) value = 0.5 * (range.low + range.high);
      const double clamped = std::clamp(value, range.low, range.high);
      return top + (range.high - clamped) / (range.high - range.low) * kPanelHeight;
    };
    const int bottom = top + kPanelHeight;

    // The id carries the panel's index, since ids must be unique in the document and the curves
    // below refer to their own panel's rectangle.
    svg << "<g>\n<clipPath id=\"panel" << p << "\"><rect x=\"" << kLeft << "\" y=\"" << top << "\" width=\""
        << plot_width << "\" height=\"" << kPanelHeight << "\"/></clipPath>\n";
    // Title left and legend right, both in the row above the panel.
    svg << "<text x=\"" << kLeft << "\" y=\"" << top - 8 << "\">" << SvgEscape(panel.title) << "</text>\n";
    double legend_x = kLeft + plot_width;
    // The legend grows leftwards from the right edge, so the series are taken in reverse to read
    // in their given order.
    for (auto it = panel.series.rbegin(); it != panel.series.rend(); ++it) {
      svg << "<text x=\"" << SvgPixel(legend_x) << "\" y=\"" << top - 8 << "\" text-anchor=\"end\" fill=\""
          << it->color << "\">" << SvgEscape(it->label) << "</text>";
      svg << "<line x1=\"" << SvgPixel(legend_x - 7.0 * it->label.size() - 26) << "\" x2=\""
          << SvgPixel(legend_x - 7.0 * it->label.size() - 8) << "\" y1=\"" << top - 12 << "\" y2=\"" << top - 12
          << "\" stroke=\"" << it->color << "\" stroke-width=\"2\"" << (it->dashed ? " stroke-dasharray=\"5,3\"" : "")
          << "/>\n";
      // Text width is estimated at 7 pixels per char. A label of 3 takes 21: its line runs from 47
      // to 29 pixels left of legend_x, and the next label ends 61 pixels left of it.
      legend_x -= 7.0 * it->label.size() + 40;
    }
    svg << "<rect x=\"" << kLeft << "\" y=\"" << top << "\" width=\"" << plot_width << "\" height=\"" << kPanelHeight
        << "\" fill=\"none\" stroke=\"#888\"/>\n";

    // Value axis: grid, numbers and the unit.
    const double y_step = TickStep(range.high - range.low, 5);
    // Starts at the first multiple of the step inside the range: from -1.12 with a step of 0.5
    // that is -1.
    for (double v = std::ceil(range.low / y_step) * y_step; v <= range.high; v += y_step) {
      const double y = y_of(v);
      svg << "<line x1=\"" << kLeft << "\" x2=\"" << kLeft + plot_width << "\" y1=\"" << SvgPixel(y) << "\" y2=\""
          << SvgPixel(y) << "\" stroke=\"#eee\"/>";
      // Adding up steps can leave a tiny remainder, or a negative zero, where the tick should be
      // 0; both are printed as 0.
      svg << "<text x=\"" << kLeft - 6 << "\" y=\"" << SvgPixel(y + 4) << "\" text-anchor=\"end\">"
          << Number(std::fabs(v) < y_step * 1e-6 ? 0.0 : v) << "</text>\n";
    }
    if (!panel.unit.empty()) {
      const int unit_x = 16, unit_y = top + kPanelHeight / 2;
      svg << "<text x=\"" << unit_x << "\" y=\"" << unit_y << "\" text-anchor=\"middle\" fill=\"#444\" font-size=\"11\""
          << " transform=\"rotate(-90 " << unit_x << " " << unit_y << ")\">" << SvgEscape(panel.unit) << "</text>\n";
    }

    // Spans, then gate lanes, under the panel.
    int lane_top = bottom;
    if (!panel.spans.empty()) {
      bool shaded = false;
      for (const PlotSpan& stretch : panel.spans) {
        // Clamping cuts a span that is partly visible at the plot's edge and shrinks one that lies
        // outside to zero width, which the next check drops.
        const double x0 = std::clamp(x_of(stretch.from_seconds), static_cast<double>(kLeft), static_cast<double>(kLeft + plot_width));
        const double x1 = std::clamp(x_of(stretch.to_seconds), static_cast<double>(kLeft), static_cast<double>(kLeft + plot_width));
        if (x1 <= x0) continue;
        svg << "<rect x=\"" << SvgPixel(x0) << "\" y=\"" << lane_top + 2 << "\" width=\"" << SvgPixel(x1 - x0)
            << "\" height=\"" << kSpanHeight - 3 << "\" fill=\"" << (shaded ? "#d9e2f0" : "#eef2f8") << "\"/>";
        // Toggled only for spans that are drawn, so neighbours on the picture alternate even when
        // others were skipped.
        shaded = !shaded;
        // A label that does not fit its span is left out: 6 letters need 6 * 6.2 + 4 = 41.2
        // pixels.
        if (x1 - x0 >= kLabelCharacterWidth * stretch.label.size() + 4) {
          svg << "<text x=\"" << SvgPixel(0.5 * (x0 + x1)) << "\" y=\"" << lane_top + kSpanHeight - 4
              << "\" text-anchor=\"middle\" font-size=\"11\" fill=\"#345\">" << SvgEscape(stretch.label) << "</text>";
        }
        svg << "\n";
      }
      svg << "<text x=\"" << kLeft - 6 << "\" y=\"" << lane_top + kSpanHeight - 4
          << "\" text-anchor=\"end\" font-size=\"10\" fill=\"#345\">stage</text>\n";
      // Moves on even if no span was visible, as PanelBlockHeight counts this row whenever the
      // list is not empty.
      lane_top += kSpanHeight;
    }
    for (const GateLane& lane : panel.gates) {
      svg << "<rect x=\"" << kLeft << "\" y=\"" << lane_top + 2 << "\" width=\"" << plot_width << "\" height=\""
          << kLaneHeight - 3 << "\" fill=\"#f3f3f3\"/>";
      for (const auto& [from, to] : lane.high_seconds) {
        const double x0 = std::clamp(x_of(from), static_cast<double>(kLeft), static_cast<double>(kLeft + plot_width));
        const double x1 = std::clamp(x_of(to), static_cast<double>(kLeft), static_cast<double>(kLeft + plot_width));
        if (x1 <= x0) continue;
        // A gate shorter than a pixel is widened to one, so that brief triggers stay visible.
        svg << "<rect x=\"" << SvgPixel(x0) << "\" y=\"" << lane_top + 2 << "\" width=\""
            << SvgPixel(std::max(1.0, x1 - x0)) << "\" height=\"" << kLaneHeight - 3 << "\" fill=\"" << kLaneColor
            << "\"/>";
      }
      svg << "<text x=\"" << kLeft - 6 << "\" y=\"" << lane_top + kLaneHeight - 2
          << "\" text-anchor=\"end\" font-size=\"10\" fill=\"" << kLaneColor << "\">" << SvgEscape(lane.label)
          << "</text>\n";
      lane_top += kLaneHeight;
    }

    // Time axis.
    const double t_step = TickStep(span, 10);
    // The margins keep the ticks at both ends: if start / t_step came out a hair above 3,
    // std::ceil alone would skip to 4.
    for (double t = std::ceil(start / t_step - 1e-9) * t_step; t <= panel_window.end_seconds + t_step * 1e-6;
         t += t_step) {
      const double x = x_of(t);
      svg << "<line x1=\"" << SvgPixel(x) << "\" x2=\"" << SvgPixel(x) << "\" y1=\"" << top << "\" y2=\"" << bottom
          << "\" stroke=\"#eee\"/>";
      svg << "<text x=\"" << SvgPixel(x) << "\" y=\"" << lane_top + 14 << "\" text-anchor=\"middle\">"
          << Number(std::fabs(t) < t_step * 1e-6 ? 0.0 : t) << "</text>\n";
    }
    // The axis title appears once, in the bottom margin under the last panel.
    if (p + 1 == panels.size()) {
      svg << "<text x=\"" << kLeft + plot_width / 2 << "\" y=\"" << lane_top + 30
          << "\" text-anchor=\"middle\">time (s)</text>\n";
    }

    // Marker labels take the first of three rows at the top where they do not
    // run into the label before them.
    double row_end[3] = {-1e9, -1e9, -1e9};
    for (const PlotMarker& marker : panel.markers) {
      const double x = x_of(marker.seconds);
      // Marker lines and labels are not clipped, so those outside the plot have to be skipped
      // here.
      if (x < kLeft || x > kLeft + plot_width) continue;
      int row = 0;
      while (row < 2 && row_end[row] > x) ++row;
      // Holds where the row's last label ends. A marker at x 200 with 4 letters fills row 0 up to
      // 231.8, so one at 220 goes to row 1. The third row is taken without a check. Only the last
      // label of a row is remembered, which suits markers in time order.
      row_end[row] = x + 3 + kLabelCharacterWidth * marker.label.size() + 4;
      svg << "<line x1=\"" << SvgPixel(x) << "\" x2=\"" << SvgPixel(x) << "\" y1=\"" << top << "\" y2=\"" << bottom
          << "\" stroke=\"" << kMarkerColor << "\" stroke-dasharray=\"3,3\"/>";
      svg << "<text x=\"" << SvgPixel(x + 3) << "\" y=\"" << top + 13 + 13 * row << "\" fill=\"" << kMarkerColor
          << "\" font-size=\"11\" stroke=\"white\" stroke-width=\"3\" paint-order=\"stroke\">"
          << SvgEscape(marker.label) << "</text>\n";
    }

    for (const PlotSeries& series : panel.series) {
      const std::string dash = series.dashed ? " stroke-dasharray=\"6,4\"" : "";
      if (const PlotSummary* summary = series.summary) {
        const double frame_seconds = summary->SampleRate() > 0.0 ? 1.0 / summary->SampleRate() : 0.0;
        if (summary->KeepsSamples()) {
          svg << "<polyline clip-path=\"url(#panel" << p << ")\" fill=\"none\" stroke=\"" << series.color
              << "\" stroke-width=\"1.3\" stroke-linejoin=\"round\"" << dash << " points=\"";
          const std::vector<float>& samples = summary->Samples();
          for (std::size_t i = 0; i < samples.size(); ++i) {
            // Sample 0 belongs to the start of the panel's window: with a start of 0.5 s at 48000
            // Hz, sample 24000 is drawn at 1 s.
            svg << SvgPixel(x_of(start + i * frame_seconds)) << "," << SvgPixel(y_of(samples[i] * series.scale)) << " ";
          }
          svg << "\"/>\n";
        } else {
          // The band between each column's lowest and highest sample: its
          // upper edge left to right, its lower edge back. A stretch without
          // samples (only NaNs) breaks the band.
          const std::vector<ColumnRange>& columns = summary->ColumnRanges();
          // The columns are spread evenly over the plot without x_of, so the summary has to cover
          // the same window as the panel.
          const double column_width = static_cast<double>(plot_width) / summary->Columns();
          // Each pass draws one unbroken run: with only column 3 of 0 to 5 empty, there is one
          // polygon for 0 to 2 and another for 4 and 5.
          for (std::size_t first = 0; first < columns.size();) {
            if (columns[first].empty) {
              ++first;
              continue;
            }
            std::size_t last = first;
            while (last + 1 < columns.size() && !columns[last + 1].empty) ++last;
            svg << "<polygon clip-path=\"url(#panel" << p << ")\" fill=\"" << series.color
                << "\" fill-opacity=\"0.45\" stroke=\"" << series.color
                << "\" stroke-width=\"1\" stroke-linejoin=\"round\" points=\"";
            for (std::size_t c = first; c <= last; ++c) {
              svg << SvgPixel(kLeft + (c + 0.5) * column_width) << "," << SvgPixel(y_of(columns[c].high * series.scale))
                  << " ";
            }
            // The index is compared before it is decremented, so the loop visits first and stops
            // there; an unsigned c >= first would never end for first 0.
            for (std::size_t c = last + 1; c-- > first;) {
              svg << SvgPixel(kLeft + (c + 0.5) * column_width) << "," << SvgPixel(y_of(columns[c].low * series.scale))
                  << " ";
            }
            svg << "\"/>\n";
            first = last + 1;
          }
        }
      }
      // Independent of the summary above: a series with both gets its curve drawn over the band or
      // the samples.
      if (!series.points.empty()) {
        svg << "<polyline clip-path=\"url(#panel" << p << ")\" fill=\"none\" stroke=\"" << series.color
            << "\" stroke-width=\"1.5\" stroke-linejoin=\"round\"" << dash << " points=\"";
        for (const CurvePoint& point : series.points) {
          svg << SvgPixel(x_of(point.seconds)) << "," << SvgPixel(y_of(point.value * series.scale)) << " ";
        }
        svg << "\"/>\n";
      }
    }

    for (const PlotPoint& point : panel.points) {
      const double x = x_of(point.seconds);
      // Dots are not clipped either; the pixel of tolerance keeps those that rounding puts just
      // outside the edge.
      if (x < kLeft - 1 || x > kLeft + plot_width + 1) continue;
      const double y = y_of(point.value);
      svg << "<circle cx=\"" << SvgPixel(x) << "\" cy=\"" << SvgPixel(y) << "\" r=\"3.5\" fill=\"white\" stroke=\"#333\""
          << " stroke-width=\"1.5\"/>";
      // Above the dot, or below it near the top edge.
      const double label_y = y - top < 18 ? y + 16 : y - 7;
      svg << "<text x=\"" << SvgPixel(x + 5) << "\" y=\"" << SvgPixel(label_y) << "\" font-size=\"10\" fill=\"#333\""
          << " stroke=\"white\" stroke-width=\"3\" paint-order=\"stroke\">" << SvgEscape(point.label) << "</text>\n";
    }
    svg << "</g>\n";
    top += PanelBlockHeight(panel) + kPanelGap;
  }
  svg << "</svg>\n";
  return svg.str();
}

}  // namespace kestrel::tool
