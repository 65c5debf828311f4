#pragma once
// A spectrogram as a picture: time across, frequency up on a logarithmic
// scale from 20 Hz to half the sample rate, level as colour with its scale
// in dB at the side.
#include <string>

#include "tools/kestrel/raster_image.h"
#include "tools/kestrel/spectrogram.h"

namespace kestrel::tool {

inline constexpr int kSpectrogramPlotWidth = 1000;
inline constexpr int kSpectrogramPlotHeight = 360;

// start_seconds: the time of the spectrogram's first sample, for the axis.
RasterImage DrawSpectrogram(const Spectrogram& spectrogram, const std::string& title, const std::string& subtitle,
                            double start_seconds = 0.0);

}  // namespace kestrel::tool
