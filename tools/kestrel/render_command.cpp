#include "tools/kestrel/render_command.h"

#include <cmath>

#include "tools/kestrel/envelope_drawing.h"
#include "tools/kestrel/patch_description.h"
#include "tools/kestrel/progress.h"
#include "tools/kestrel/render_session.h"
#include "tools/kestrel/svg_plot.h"

namespace kestrel::tool {

namespace {

const char* const kChannelColors[] = {"#1f5fbf", "#bf3f1f"};

std::string OutputPlot(const RenderedOutput& output, double sample_rate, double duration_seconds) {
  PlotPanel panel;
  panel.title = "value as the pin's buffer carries it (the host shows 10x)";
  for (std::size_t c = 0; c < output.channels.size(); ++c) {
    PlotSeries series;
    series.label = output.channel_labels[c];
    series.color = kChannelColors[c % 2];
    series.samples = output.channels[c];
    series.sample_rate = sample_rate;
    panel.series.push_back(std::move(series));
  }
  return SvgPlot(output.name, {panel}, duration_seconds);
}

std::string EnvelopePlot(const EnvelopeSnapshot& envelope, double sample_rate, double duration_seconds) {
  PlotPanel rendered;
  rendered.title = "Env.Out as rendered, with the display's drawing from the first gate";
  PlotSeries output;
  output.label = envelope.instance + ".Env.Out";
  output.color = kChannelColors[0];
  output.samples = envelope.output;
  output.sample_rate = sample_rate;
  rendered.series.push_back(std::move(output));

  PlotPanel display;
  display.title = "what a display on GUI pin 48 draws from the envelope's information record";
  if (envelope.published) {
    const EnvelopeDrawing drawing = DrawEnvelope(envelope, envelope.first_gate_seconds);
    PlotSeries overlay;
    overlay.label = "display drawing";
    overlay.color = kChannelColors[1];
    overlay.points = drawing.curve;
    overlay.dashed = true;
    rendered.series.push_back(overlay);
    overlay.dashed = false;
    display.series.push_back(overlay);
    if (drawing.sustain_seconds) display.markers.push_back({*drawing.sustain_seconds, "sustain"});
    if (drawing.repeat_seconds) display.markers.push_back({*drawing.repeat_seconds, "repeat from"});
  } else {
    display.title += " (nothing published)";
  }
  return SvgPlot(envelope.instance + ": envelope and display", {rendered, display}, duration_seconds);
}

}  // namespace

std::vector<std::string> RunRenderCommand(const RenderCommandOptions& options) {
  const PatchDescription patch = ReadPatchFile(options.patch_path);
  RenderResult result;
  {
    TerminalProgress progress("rendering " + options.patch_path);
    result = RenderPatch(patch, [&](double fraction) { progress.Update(fraction); });
  }
  const double duration_seconds = result.frame_count / result.sample_rate;
  const int rate_hz = static_cast<int>(std::lround(result.sample_rate));

  OutputBatch batch(options.output_folder);
  for (const RenderedOutput& output : result.outputs) {
    const std::string wav = output.name + ".wav";
    WriteWav(batch.Reserve(wav), batch.Folder() + "/" + wav, output.channels, rate_hz, options.format);
    const std::string svg = output.name + ".svg";
    WriteText(batch.Reserve(svg), batch.Folder() + "/" + svg, OutputPlot(output, result.sample_rate, duration_seconds));
  }
  for (const EnvelopeSnapshot& envelope : result.envelopes) {
    const std::string svg = envelope.instance + "_display.svg";
    WriteText(batch.Reserve(svg), batch.Folder() + "/" + svg,
              EnvelopePlot(envelope, result.sample_rate, duration_seconds));
  }
  return batch.Commit();
}

}  // namespace kestrel::tool
