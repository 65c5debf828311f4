/*
 * Builds the plots and pictures of a render from data gathered earlier. MakePlotContext runs once
 * per render and reduces the patch's events to gate lanes and markers, which the SVG functions
 * then put into their panels through AddContext. OutputPlotSvg draws a panel per channel;
 * EnvelopePlotSvg sets the rendered envelope beside the curve DrawEnvelope derives from the
 * snapshot; OutputSpectrogramPicture stacks the channels' spectrograms. Series point at the
 * caller's summaries instead of copying them, so those must live until SvgPlot returns.
 */
#include "tools/kestrel/render_plots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "tools/kestrel/envelope_drawing.h"
#include "tools/kestrel/pin_units.h"
#include "tools/kestrel/spectrogram_picture.h"

namespace kestrel::tool {

namespace {

const char* const kChannelColors[] = {"#1f5fbf", "#bf3f1f"};
const char* const kChannelNames[] = {"left", "right"};
constexpr std::size_t kMostEventMarkers = 12;
constexpr std::size_t kMostGateLanes = 4;
constexpr std::size_t kLaneLabelCharacters = 12;

std::string Format(const char* format, double value) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// A text that is no number reads as 0, which a gate takes as low.
double EventNumber(const PinValue& value) { return value.is_number ? value.number : std::atof(value.text.c_str()); }

std::string WindowText(const PlotContext& context) {
  return Format("%g", context.window.start_seconds) + " to " + Format("%g", context.window.end_seconds) + " s";
}

std::string Subtitle(const PlotContext& context) {
  return context.patch_path + ", " + Format("%g", context.sample_rate) + " Hz, " + WindowText(context) +
         "; values as the host shows them (a .wav holds a tenth: 10 there is 1.0)";
}

void AddContext(PlotPanel& panel, const PlotContext& context) {
  // Gates are replaced but markers appended, so markers set on the panel before survive.
  panel.gates = context.gates;
  panel.markers.insert(panel.markers.end(), context.events.begin(), context.events.end());
}

}  // namespace

PlotContext MakePlotContext(const PatchDescription& patch, const TimeWindow& window) {
  PlotContext context;
  context.patch_path = patch.path;
  context.sample_rate = patch.sample_rate;
  context.window = window;

  // Each gate input's changes in time order, then its high intervals.
  std::map<std::string, std::vector<std::pair<double, bool>>> gate_changes;
  // The map sorts by name; this list keeps the order in which the instances first appear, which
  // becomes the order of the lanes.
  std::vector<std::string> gate_order;
  std::vector<const EventDescription*> others;
  for (const EventDescription& event : patch.events) {
    if (event.pin.pin.find("Gate") != std::string::npos) {
      const std::string key = event.pin.instance;
      if (gate_changes.find(key) == gate_changes.end()) gate_order.push_back(key);
      gate_changes[key].push_back({event.at_seconds, EventNumber(event.value) > 0.0});
    } else if (!event.from_notes) {
      // Non-gate events that stem from notes are left out, so they neither draw markers nor count
      // towards the limit below.
      others.push_back(&event);
    }
  }
  const double end = patch.duration_seconds;
  std::vector<std::pair<std::vector<std::pair<double, double>>, std::string>> lanes;
  for (const std::string& instance : gate_order) {
    auto& changes = gate_changes[instance];
    // Stable, so of several changes at one time the last one in the patch decides the level that
    // follows.
    std::stable_sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<double, double>> high;
    bool is_high = false;
    double since = 0.0;
    for (const auto& [seconds, level] : changes) {
      // Only edges matter: high at 1, high at 2 and low at 3 give one interval from 1 to 3, since
      // the second high leaves the start alone.
      if (level && !is_high) since = seconds;
      if (!level && is_high) high.push_back({since, seconds});
      is_high = level;
    }
    // A gate not released stays high to the end of the render.
    if (is_high) high.push_back({since, end});
    // Instances with exactly equal intervals share a lane, labelled for example A+B, and so use up
    // one place of the four.
    auto same = std::find_if(lanes.begin(), lanes.end(), [&](const auto& lane) { return lane.first == high; });
    if (same != lanes.end()) {
      same->second += "+" + instance;
    } else {
      lanes.push_back({high, instance});
    }
  }
  for (std::size_t i = 0; i < lanes.size() && i < kMostGateLanes; ++i) {
    std::string label = lanes[i].second;
    // Twelve characters at most, the last being the mark: "Envelope1+Envelope2" becomes
    // "Envelope1+E~".
    if (label.size() > kLaneLabelCharacters) label = label.substr(0, kLaneLabelCharacters - 1) + "~";
    context.gates.push_back(GateLane{label + " gate", lanes[i].first});
  }
  // Beyond twelve events no marker is drawn, rather than an arbitrary first twelve.
  if (others.size() <= kMostEventMarkers) {
    for (const EventDescription* event : others) {
      const std::string value = event->value.is_number ? Format("%g", event->value.number) : event->value.text;
      context.events.push_back(PlotMarker{event->at_seconds, event->pin.pin + " = " + value});
    }
  }
  return context;
}

std::string OutputPlotSvg(const OutputDescription& output, const std::vector<PlotSummary>& channels,
                          const PlotContext& context) {
  std::vector<PlotPanel> panels;
  for (std::size_t c = 0; c < channels.size() && c < output.channels.size(); ++c) {
    const PinReference& pin = output.channels[c];
    PlotPanel panel;
    panel.title = channels.size() > 1 ? std::string(kChannelNames[c % 2]) + " channel" : std::string();
    panel.unit = ScaleOfPin(pin.pin).unit;
    PlotSeries series;
    series.label = pin.instance + "." + pin.pin;
    series.color = kChannelColors[c % 2];
    series.summary = &channels[c];
    series.scale = kShownPerBuffer;
    panel.series.push_back(std::move(series));
    AddContext(panel, context);
    panels.push_back(std::move(panel));
  }
  return SvgPlot(output.name, Subtitle(context), panels, context.window);
}

std::string EnvelopePlotSvg(const EnvelopeSnapshot& envelope, const PlotSummary& rendered_output,
                            const PlotContext& context) {
  PlotPanel rendered;
  rendered.title = "Env.Out as rendered";
  rendered.unit = ScaleOfPin("Env.Out").unit;
  PlotSeries output;
  output.label = envelope.instance + ".Env.Out";
  output.color = kChannelColors[0];
  output.summary = &rendered_output;
  output.scale = kShownPerBuffer;
  rendered.series.push_back(std::move(output));
  AddContext(rendered, context);

  PlotPanel display;
  display.title = "what a display on GUI pin 48 draws from the information record, from the first gate";
  display.unit = rendered.unit;
  if (envelope.published) {
    // Starting the drawing at the first gate lays it over the rendered curve on the same time
    // axis.
    const EnvelopeDrawing drawing = DrawEnvelope(envelope, envelope.first_gate_seconds);
    PlotSeries overlay;
    overlay.label = "display drawing";
    overlay.color = kChannelColors[1];
    overlay.points = drawing.curve;
    overlay.scale = kShownPerBuffer;
    overlay.dashed = true;
    // push_back copies, so one series serves twice: dashed over the rendered curve here, then
    // solid in its own panel.
    rendered.series.push_back(overlay);
    overlay.dashed = false;
    display.series.push_back(overlay);
    // Level points that fall together (segments of no time) share one dot,
    // labelled with the first and last point's numbers.
    const std::vector<CurvePoint>& points = drawing.level_points;
    for (std::size_t first = 0; first < points.size();) {
      std::size_t last = first;
      while (last + 1 < points.size() && points[last + 1].seconds == points[first].seconds) ++last;
      // Of points at one time the last gives the level: times 0, 0 and 0.5 s make two dots, P0-1
      // with the level of P1, and P2.
      const double shown = points[last].value * kShownPerBuffer;
      const std::string numbers = last == first ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(last);
      display.points.push_back({points[last].seconds, shown, "P" + numbers + ": " + Format("%g", shown)});
      first = last + 1;
    }
    // Stage numbers on the segments that take time.
    for (std::size_t stage = 1; stage < points.size(); ++stage) {
      // Stage n runs from P(n-1) to Pn; one of no length gets no number.
      const double from = points[stage - 1].seconds, to = points[stage].seconds;
      if (to > from) display.spans.push_back({from, to, std::to_string(stage)});
    }
    if (drawing.sustain_seconds) {
      display.markers.push_back({*drawing.sustain_seconds, "sustain (P" + std::to_string(envelope.sustain_stage) + ")"});
    }
    if (drawing.repeat_seconds) {
      display.markers.push_back({*drawing.repeat_seconds, "repeat from P" + std::to_string(envelope.repeat_stage)});
    }
    // The display's panel shows the drawing at a readable size.
    const double drawn_from = points.front().seconds, drawn_to = points.back().seconds;
    // Leaves 8 percent of room on the right: a drawing from 2 to 4 s gets a window from 2 to 4.16
    // s. A drawing of no length keeps the common window.
    if (drawn_to > drawn_from) display.window = TimeWindow{drawn_from, drawn_from + 1.08 * (drawn_to - drawn_from)};
  } else {
    display.title += " (nothing published)";
  }
  // The lanes are dropped when the panel has its own window; they appear when nothing is published
  // or the drawing takes no time.
  if (!display.window) display.gates = context.gates;
  return SvgPlot(envelope.instance + ": envelope and display", Subtitle(context), {rendered, display},
                 context.window);
}

bool WantsSpectrogram(const OutputDescription& output) {
  // The patch's explicit choice wins over the names, in both directions; otherwise one audio
  // channel is enough for the whole output.
  if (output.spectrogram) return *output.spectrogram;
  return std::any_of(output.channels.begin(), output.channels.end(),
                     [](const PinReference& pin) { return ScaleOfPin(pin.pin).audio; });
}

RasterImage OutputSpectrogramPicture(const OutputDescription& output, const std::vector<Spectrogram>& channels,
                                     const PlotContext& context) {
  std::vector<RasterImage> pictures;
  for (std::size_t c = 0; c < channels.size() && c < output.channels.size(); ++c) {
    const PinReference& pin = output.channels[c];
    const std::string title = output.name + (channels.size() > 1 ? std::string(" ") + kChannelNames[c % 2] : "") +
                              ": " + pin.instance + "." + pin.pin;
    const std::string subtitle = "spectrogram, " + std::to_string(channels[c].window_frames) +
                                 "-sample Hann windows, level in dB against a full-scale sine; " + WindowText(context);
    pictures.push_back(DrawSpectrogram(channels[c], title, subtitle, context.window.start_seconds));
  }
  // Width starts at 1 and the height is raised to 1 below, so that no channels still gives a
  // picture of one pixel.
  int height = 0, width = 1;
  for (const RasterImage& picture : pictures) {
    height += picture.Height();
    width = std::max(width, picture.Width());
  }
  // Narrower pictures are aligned left, and the white background fills the rest.
  RasterImage stacked(width, std::max(1, height), Rgb{255, 255, 255});
  int top = 0;
  for (const RasterImage& picture : pictures) {
    for (int y = 0; y < picture.Height(); ++y) {
      for (int x = 0; x < picture.Width(); ++x) stacked.Set(x, top + y, picture.At(x, y));
    }
    top += picture.Height();
  }
  return stacked;
}

}  // namespace kestrel::tool
