#pragma once
// The pictures a render writes: a plot of every output and of every
// envelope with its display, in the scale the host shows, with the patch's
// gates as lanes and its other events as markers; and a spectrogram of every
// audio output.
#include <string>
#include <vector>

#include "tools/kestrel/patch_description.h"
#include "tools/kestrel/plot_summary.h"
#include "tools/kestrel/raster_image.h"
#include "tools/kestrel/render_session.h"
#include "tools/kestrel/spectrogram.h"
#include "tools/kestrel/svg_plot.h"

namespace kestrel::tool {

// What every picture of one render shares.
struct PlotContext {
  std::string patch_path;
  double sample_rate = 44100.0;
  TimeWindow window;
  std::vector<GateLane> gates;
  std::vector<PlotMarker> events;
};

// The patch's gate inputs as lanes (inputs with the same edges share one)
// and its other [[event]] entries as markers, if there are at most a dozen.
PlotContext MakePlotContext(const PatchDescription& patch, const TimeWindow& window);

// One panel per channel, so left and right are both visible.
std::string OutputPlotSvg(const OutputDescription& output, const std::vector<PlotSummary>& channels,
                          const PlotContext& context);

// Env.Out as rendered with the display's drawing over it, then the display's
// drawing alone with its level points, stage numbers, sustain and repeat points.
std::string EnvelopePlotSvg(const EnvelopeSnapshot& envelope, const PlotSummary& rendered_output,
                            const PlotContext& context);

// As the output says, or else true when its channels carry audio.
bool WantsSpectrogram(const OutputDescription& output);

// The spectrograms of an output's channels, one above the other.
RasterImage OutputSpectrogramPicture(const OutputDescription& output, const std::vector<Spectrogram>& channels,
                                     const PlotContext& context);

}  // namespace kestrel::tool
