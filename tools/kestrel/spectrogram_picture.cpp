/*
 * Paints a finished spectrogram into a raster image: titles, plot, both axes and a colour bar.
 * Each pixel row covers a band of bins on a logarithmic scale and each pixel column picks one
 * spectrogram column; the loudest level found there becomes a colour through LevelColor. The bar
 * uses the same function, so its colours match the plot. hz_of_row places the data and row_of_hz
 * the ticks, so the two must stay inverses of each other.
 */
#include "tools/kestrel/spectrogram_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/kestrel/axis_ticks.h"

namespace kestrel::tool {

namespace {

constexpr int kLeft = 64;
constexpr int kTop = 56;
constexpr int kBottom = 48;
constexpr int kBarGap = 16;
constexpr int kBarWidth = 14;
constexpr int kRight = 64;
constexpr double kLowestHz = 20.0;
constexpr float kFloorDb = -100.0f;

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kInk{30, 30, 30};
constexpr Rgb kFaint{110, 110, 110};

// Dark blue through purple, red and orange to pale yellow, from the floor to 0 dB.
Rgb LevelColor(float db) {
  struct Stop {
    float at;
    Rgb color;
  };
  static constexpr Stop kStops[] = {
      {0.0f, {8, 8, 24}},    {0.25f, {40, 20, 110}}, {0.5f, {150, 30, 120}},
      {0.7f, {225, 70, 50}}, {0.85f, {250, 160, 30}}, {1.0f, {255, 250, 200}},
  };
  // Maps the floor to 0 and 0 dB to 1. For -60 dB t is 0.4, which lies 0.6 of the way from the
  // stop at 0.25 to the one at 0.5 and gives the colour (106, 26, 116).
  const float t = std::clamp((db - kFloorDb) / -kFloorDb, 0.0f, 1.0f);
  for (std::size_t i = 1; i < std::size(kStops); ++i) {
    if (t <= kStops[i].at) {
      const float f = (t - kStops[i - 1].at) / (kStops[i].at - kStops[i - 1].at);
      const auto mix = [f](std::uint8_t a, std::uint8_t b) {
        return static_cast<std::uint8_t>(std::lround(a + (b - a) * f));
      };
      const Rgb& a = kStops[i - 1].color;
      const Rgb& b = kStops[i].color;
      return Rgb{mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
    }
  }
  // The last stop sits at 1, so every clamped t returns inside the loop; only a NaN level gets
  // here.
  return kStops[std::size(kStops) - 1].color;
}

std::string Format(const char* format, double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

std::string HzLabel(double hz) { return hz >= 1000.0 ? Format("%gk", hz / 1000.0) : Format("%g", hz); }

}  // namespace

RasterImage DrawSpectrogram(const Spectrogram& spectrogram, const std::string& title, const std::string& subtitle,
                            double start_seconds) {
  const int width = kLeft + kSpectrogramPlotWidth + kBarGap + kBarWidth + kRight;
  const int height = kTop + kSpectrogramPlotHeight + kBottom;
  RasterImage image(width, height, kWhite);
  image.Text(kLeft, 10, title, kInk, 2);
  image.Text(kLeft, 34, subtitle, kFaint, 1);

  const double nyquist_hz = spectrogram.sample_rate / 2.0;
  // At very low sample rates half the rate could fall to 20 Hz or below, which would make span
  // zero or negative; the axis then still reaches 40 Hz.
  const double top_hz = std::max(nyquist_hz, kLowestHz * 2.0);
  const double span = std::log(top_hz / kLowestHz);
  // Equal row steps are equal frequency ratios: at 48000 Hz, row 180 of 360 is the geometric mean
  // of 20 and 24000 Hz, about 693 Hz.
  const auto hz_of_row = [&](double row) {  // row 0 at the top of the plot
    return kLowestHz * std::exp(span * (1.0 - row / kSpectrogramPlotHeight));
  };
  const auto row_of_hz = [&](double hz) {
    return static_cast<int>(std::lround(kSpectrogramPlotHeight * (1.0 - std::log(hz / kLowestHz) / span)));
  };
  const double hz_per_bin = spectrogram.sample_rate / spectrogram.window_frames;

  // Each pixel shows the loudest bin between its row's lower and upper edge.
  for (int row = 0; row < kSpectrogramPlotHeight; ++row) {
    // At 48000 Hz and a window of 2048 a bin is about 23.4 Hz wide. The bottom row then has bin 1
    // at both edges, while the top row spans bins 1004 to 1024.
    const int low_bin = std::clamp(static_cast<int>(std::lround(hz_of_row(row + 1) / hz_per_bin)), 0,
                                   spectrogram.bin_count - 1);
    // Using low_bin as the lower limit keeps the range from being empty, so a row always has at
    // least one bin to show.
    const int high_bin = std::clamp(static_cast<int>(std::lround(hz_of_row(row) / hz_per_bin)), low_bin,
                                    spectrogram.bin_count - 1);
    for (int x = 0; x < kSpectrogramPlotWidth; ++x) {
      // Spectrogram columns are stretched over the plot: with 4 of them, pixels 0 to 249 show
      // column 0.
      const int column = std::min(spectrogram.column_count - 1, x * spectrogram.column_count / kSpectrogramPlotWidth);
      float level = kSilenceDb;
      for (int bin = low_bin; bin <= high_bin; ++bin) level = std::max(level, spectrogram.Level(column, bin));
      image.Set(kLeft + x, kTop + row, LevelColor(level));
    }
  }

  // Frequency axis.
  const int plot_bottom = kTop + kSpectrogramPlotHeight;
  image.Text(kLeft - 8 - RasterImage::TextWidth("Hz"), kTop - 12, "Hz", kInk);
  // Starting at 10 is needed for the ticks at 20 and 50 Hz; 10 itself is skipped as below the
  // axis. With 24000 Hz at the top the last tick is 20k.
  for (double decade = 10.0; decade <= top_hz; decade *= 10.0) {
    for (const double factor : {1.0, 2.0, 5.0}) {
      const double hz = decade * factor;
      if (hz < kLowestHz || hz > top_hz) continue;
      const int y = kTop + row_of_hz(hz);
      image.HorizontalLine(kLeft - 5, kLeft - 1, y, kInk);
      const std::string label = HzLabel(hz);
      image.Text(kLeft - 8 - RasterImage::TextWidth(label), y - 3, label, kInk);
    }
  }

  // Time axis.
  const double duration = spectrogram.column_count * spectrogram.column_seconds;
  const double step = TickStep(duration, 10);
  // The small margin keeps the last tick when the repeated additions end slightly above the
  // duration.
  for (double t = 0.0; t <= duration * (1.0 + 1e-9); t += step) {
    const int x = kLeft + static_cast<int>(std::lround(t / duration * kSpectrogramPlotWidth));
    image.VerticalLine(x, plot_bottom, plot_bottom + 4, kInk);
    // Only the label carries the start offset; the tick's position stays relative to the plot's
    // left edge.
    const std::string label = Format("%g", start_seconds + t);
    image.Text(x - RasterImage::TextWidth(label) / 2, plot_bottom + 8, label, kInk);
  }
  const std::string time_title = "time (s)";
  image.Text(kLeft + (kSpectrogramPlotWidth - RasterImage::TextWidth(time_title, 1)) / 2, plot_bottom + 26,
             time_title, kInk);

  // The level scale.
  const int bar_x = kLeft + kSpectrogramPlotWidth + kBarGap;
  for (int row = 0; row < kSpectrogramPlotHeight; ++row) {
    // Dividing by the height less one puts exactly 0 dB in the first row and the floor in the
    // last. The labels below use the same divisor, so -20 dB lands on row 72.
    const float db = kFloorDb * static_cast<float>(row) / (kSpectrogramPlotHeight - 1);
    image.FillRect(bar_x, kTop + row, kBarWidth, 1, LevelColor(db));
  }
  for (int db = 0; db >= static_cast<int>(kFloorDb); db -= 20) {
    const int y = kTop + static_cast<int>(std::lround(db / kFloorDb * (kSpectrogramPlotHeight - 1)));
    image.HorizontalLine(bar_x + kBarWidth, bar_x + kBarWidth + 3, y, kInk);
    image.Text(bar_x + kBarWidth + 6, y - 3, std::to_string(db), kInk);
  }
  image.Text(bar_x, kTop - 12, "dB", kInk);
  return image;
}

}  // namespace kestrel::tool
