// Plots show values in the scale the host shows, dense signals as a band
// between their lowest and highest samples, and the window asked for.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "kestrel/tool_runner.h"
#include "tools/kestrel/plot_summary.h"
#include "tools/kestrel/svg_plot.h"

namespace kestrel::tool {
namespace {

using ::testing::HasSubstr;

// The y of the grid line whose value label is `label`, or NaN.
double GridY(const std::string& svg, const std::string& label) {
  const std::regex grid("<line x1=\"[0-9.]+\" x2=\"[0-9.]+\" y1=\"([0-9.]+)\" y2=\"[0-9.]+\" stroke=\"#eee\"/><text x=\"[0-9.]+\" y=\"[0-9.]+\" text-anchor=\"end\">" +
                        label + "</text>");
  std::smatch match;
  return std::regex_search(svg, match, grid) ? std::stod(match[1]) : std::nan("");
}

// Every y coordinate of the first element of this kind ("polyline" or "polygon") in the svg.
std::vector<double> PointYs(const std::string& svg, const std::string& element) {
  std::vector<double> ys;
  const auto at = svg.find("<" + element);
  if (at == std::string::npos) return ys;
  const auto points = svg.find("points=\"", at) + 8;
  const std::string list = svg.substr(points, svg.find('"', points) - points);
  const std::regex pair("[0-9.]+,([0-9.]+)");
  for (auto it = std::sregex_iterator(list.begin(), list.end(), pair); it != std::sregex_iterator(); ++it) {
    ys.push_back(std::stod((*it)[1]));
  }
  return ys;
}

TEST(PlotScale, ValuesAreDrawnTenTimesTheBufferWithTheUnitOnTheAxis) {
  // A level ramp as the buffer carries it: 0 to 1.0, which the host shows as 0 to 10.
  PlotSummary summary(11, 10.0, kPlotWidthPixels);
  std::vector<float> ramp;
  for (int i = 0; i <= 10; ++i) ramp.push_back(i / 10.0f);
  summary.Add(ramp.data(), ramp.size());
  PlotPanel panel;
  panel.unit = "level (10 = full scale)";
  panel.series.push_back(PlotSeries{"env.Env.Out", "#000", &summary, {}, 10.0, false});
  const std::string svg = SvgPlot("title", "subtitle", {panel}, TimeWindow{0.0, 1.1});

  EXPECT_THAT(svg, HasSubstr(">level (10 = full scale)</text>"));
  const double ten = GridY(svg, "10"), zero = GridY(svg, "0");
  ASSERT_FALSE(std::isnan(ten)) << "no grid line labelled 10";
  ASSERT_FALSE(std::isnan(zero));
  EXPECT_TRUE(std::isnan(GridY(svg, "1"))) << "a label in the buffer's scale";
  const std::vector<double> ys = PointYs(svg, "polyline");
  ASSERT_EQ(ys.size(), 11u);
  EXPECT_NEAR(ys.back(), ten, 0.06);
  EXPECT_NEAR(ys.front(), zero, 0.06);
  EXPECT_NEAR(ys[5], 0.5 * (ten + zero), 0.06);
}

// A second of a 1 kHz sine of amplitude 0.5 is far more than two samples per
// column: it is drawn as one band from about +5 to -5 (shown scale).
TEST(PlotScale, DenseAudioIsABandBetweenEachColumnsLowestAndHighestSample) {
  const std::size_t frames = 44100;
  PlotSummary summary(frames, 44100.0, kPlotWidthPixels);
  std::vector<float> sine(frames);
  for (std::size_t i = 0; i < frames; ++i) sine[i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * i / 44100.0));
  summary.Add(sine.data(), frames);
  PlotPanel panel;
  panel.series.push_back(PlotSeries{"osc", "#000", &summary, {}, 10.0, false});
  const std::string svg = SvgPlot("sine", "", {panel}, TimeWindow{0.0, 1.0});

  EXPECT_EQ(svg.find("<polyline"), std::string::npos);
  const std::vector<double> ys = PointYs(svg, "polygon");
  ASSERT_EQ(ys.size(), 2u * kPlotWidthPixels) << "one point per column on each edge";
  const double plus_five = GridY(svg, "5"), minus_five = GridY(svg, "-5");
  ASSERT_FALSE(std::isnan(plus_five));
  ASSERT_FALSE(std::isnan(minus_five));
  const double per_unit = (minus_five - plus_five) / 10.0;
  for (std::size_t i = 0; i < kPlotWidthPixels; ++i) {
    EXPECT_NEAR(ys[i], plus_five, per_unit * 0.1) << "upper edge, column " << i;
    EXPECT_NEAR(ys[ys.size() - 1 - i], minus_five, per_unit * 0.1) << "lower edge, column " << i;
  }
}

TEST(PlotScale, FromAndToZoomThePlotsIntoAWindow) {
  const std::string out = test::FreshFolder("zoom");
  const test::ToolRun run =
      test::RunTool({"render", test::ExamplePath("default.toml"), "-o", out, "--from", "1.5", "--to", "2"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string svg = test::ReadFile(out + "/voice.svg");
  EXPECT_THAT(svg, HasSubstr("1.5 to 2 s"));
  EXPECT_THAT(svg, HasSubstr("text-anchor=\"middle\">1.5</text>"));
  EXPECT_THAT(svg, HasSubstr("text-anchor=\"middle\">2</text>"));
  EXPECT_EQ(svg.find("text-anchor=\"middle\">1</text>"), std::string::npos) << "a time before the window";

  for (const std::vector<std::string>& window : {std::vector<std::string>{"--from", "2", "--to", "1"},
                                                 std::vector<std::string>{"--to", "9"}}) {
    std::vector<std::string> arguments = {"render", test::ExamplePath("default.toml"), "-o", out + "/bad"};
    arguments.insert(arguments.end(), window.begin(), window.end());
    const test::ToolRun bad = test::RunTool(arguments);
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_THAT(bad.err, HasSubstr("the plot window must lie inside the render"));
    EXPECT_TRUE(test::FilesIn(out + "/bad").empty());
  }
}

}  // namespace
}  // namespace kestrel::tool
