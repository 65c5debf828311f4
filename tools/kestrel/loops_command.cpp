/*
 * Runs the loop-seam survey and turns its measures into a table, a JSON document and, on request,
 * an SVG histogram. RunLoopsCommand leads: it times RunLoopSurvey, counts the findings, writes the
 * picture if a path is given, and returns one of the two text forms. The builders of table, JSON
 * and picture read the same SurveyResult without changing it and take their ratios from
 * SeamMeasure. Table and picture share the bins of kBinEdges, so an edge changed there moves both.
 * ParseShard stands apart: it fills the shard fields of the options and has to run before the
 * survey.
 */
#include "tools/kestrel/loops_command.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "tools/kestrel/text_format.h"
#include "tools/kestrel/output_files.h"
#include "tools/kestrel/tool_error.h"

namespace kestrel::tool {

namespace {

// Seam ratios above this are heard as a click.
constexpr double kClickRatio = 4.0;

// Upper edges of the histogram's bins of seam ratios; the last bin is open.
const double kBinEdges[] = {0.5, 1, 2, 4, 8, 16, 32, 64, 128};
// Nine edges bound ten bins, because the values below the first edge and those from the last edge
// upwards each need a bin of their own.
constexpr int kBinCount = static_cast<int>(std::size(kBinEdges)) + 1;

// Counts the edges the ratio has reached, so an edge belongs to the bin above it: 3.9 passes 0.5,
// 1 and 2 and gives bin 3 (2-4), while 4.0 gives bin 4 (4-8). The bound stops the walk after the
// last edge, so 500 ends in bin 9.
int BinOf(double ratio) {
  int bin = 0;
  while (bin < kBinCount - 1 && ratio >= kBinEdges[bin]) ++bin;
  return bin;
}

// Takes a bin from 0 to kBinCount - 1. The first and last bins have one edge only and would index
// outside kBinEdges in the general form.
std::string BinLabel(int bin) {
  char buffer[32];
  if (bin == 0) std::snprintf(buffer, sizeof buffer, "<%g", kBinEdges[0]);
  else if (bin == kBinCount - 1) std::snprintf(buffer, sizeof buffer, ">=%g", kBinEdges[bin - 1]);
  else std::snprintf(buffer, sizeof buffer, "%g-%g", kBinEdges[bin - 1], kBinEdges[bin]);
  return buffer;
}

// Picks the value at rank floor(fraction x (n - 1)) without interpolating: of 10 values, 0.9 gives
// rank 8, the second largest, and 1.0 gives the maximum. The fraction has to lie in 0 to 1 to keep
// the rank inside the vector. The vector is a copy because nth_element reorders it.
double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0.0;
  const auto rank = static_cast<std::size_t>(std::floor(fraction * static_cast<double>(values.size() - 1)));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(rank), values.end());
  return values[rank];
}

template <class... Values>
std::string Line(const char* format, Values... values) {
  return Format(format, values...) + "\n";
}

// A seam that clicks more than the file explains.
constexpr double kBeyondFileRatio = 1.5;
// Both tests are needed: a seam ratio of 6 with a beyond-file ratio of 1.2 is a click that the
// loop's own steps or points account for, and a seam ratio of 3 is too small to count, whatever
// the file explains.
bool ClicksBeyondFile(const SeamMeasure& m) {
  return m.SeamRatio() > kClickRatio && m.BeyondFileRatio() > kBeyondFileRatio;
}

std::string Describe(const SeamMeasure& m) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer,
                "#%d '%s' %s: seam %.2f x typical (file's seam %.2f x; %.2f x what the file explains), bound used "
                "%.2f%s",
                m.sample_index, m.sample_name.c_str(), CaseName(m.survey_case).c_str(), m.SeamRatio(),
                m.FileSeamRatio(), m.BeyondFileRatio(), m.bound_use, m.non_finite ? ", NaN or infinity" : "");
  return buffer;
}

// The first `count` measures of distinct samples, in the given order.
std::vector<const SeamMeasure*> WorstOfEachSample(const std::vector<const SeamMeasure*>& order, int count) {
  std::vector<const SeamMeasure*> worst;
  std::vector<int> seen;
  // The caller's sort decides which measure stands for a sample, as the first one met is kept. A
  // count of zero or less gives an empty list. The pointers still refer to the caller's measures,
  // which must outlive them.
  for (const SeamMeasure* m : order) {
    if (static_cast<int>(worst.size()) >= count) break;
    if (std::find(seen.begin(), seen.end(), m->sample_index) != seen.end()) continue;
    seen.push_back(m->sample_index);
    worst.push_back(m);
  }
  return worst;
}

std::string TableText(const SurveyResult& result, const std::vector<SurveyCase>& cases, int worst_count,
                      double seconds, int findings) {
  std::uint64_t seams = 0;
  for (const SeamMeasure& m : result.measures) seams += static_cast<std::uint64_t>(m.seams);
  std::string out = Line("%s: %d looped samples, %zu cases, %llu seams, %llu samples rendered in %.1f s",
                         result.path.c_str(), result.looped_samples, result.measures.size(),
                         static_cast<unsigned long long>(seams),
                         static_cast<unsigned long long>(result.rendered_samples), seconds);
  if (result.cut_at_loop_end) out += "every sample cut at its loop end\n";
  // IsFinding is true for every non-finite measure, so the subtraction below leaves the finite
  // ones whose bound use is above 1. Of 5 findings with 2 non-finite, the line reports 2 and 3.
  int non_finite = 0;
  for (const SeamMeasure& m : result.measures) non_finite += m.non_finite ? 1 : 0;
  out += Line("findings: %d (NaN or infinity: %d; steps beyond what the frames allow: %d)", findings, non_finite,
              findings - non_finite);
  for (const SurveySkip& skip : result.skipped) out += "skipped: " + skip.reason + "\n";
  out += "\nseam ratio = largest output step at a seam / (ratio x 99th percentile of the loop's frame steps)\n"
         "> 4: cases whose seam ratio is above 4 (a click); beyond file: of those, seams more than 1.5 x the\n"
         "larger of the loop's largest frame step times the ratio and the jump between its seam frames;\n"
         "bound use: largest output step / largest step interpolation over the passed frames can give (> 1 is a finding)\n";
  out += Line("%-19s %6s %7s %7s %7s %9s %6s %7s %6s", "case", "seams", "median", "p90", "p99", "max", "> 4",
              "beyond", "bound");
  out += Line("%-19s %6s %7s %7s %7s %9s %6s %7s %6s", "", "", "", "", "", "", "", "file", "use");
  for (const SurveyCase& c : cases) {
    std::vector<double> ratios;
    int case_seams = 0, clicks = 0, unexplained = 0;
    double bound_use = 0.0;
    for (const SeamMeasure& m : result.measures) {
      // Measures are matched to a row by the printed case name, so cases need distinct names to
      // get separate rows. A case without measures still gets a row of zeros, since Percentile
      // returns 0 for an empty list.
      if (CaseName(m.survey_case) != CaseName(c)) continue;
      ratios.push_back(m.SeamRatio());
      case_seams += m.seams;
      clicks += m.SeamRatio() > kClickRatio ? 1 : 0;
      unexplained += ClicksBeyondFile(m) ? 1 : 0;
      bound_use = std::max(bound_use, m.bound_use);
    }
    out += Line("%-19s %6d %7.2f %7.2f %7.2f %9.2f %6d %7d %6.3f", CaseName(c).c_str(), case_seams,
                Percentile(ratios, 0.5), Percentile(ratios, 0.9), Percentile(ratios, 0.99), Percentile(ratios, 1.0),
                clicks, unexplained, bound_use);
  }

  // Any loop mode other than kForward is counted as alternating, here and in the picture.
  int forward[kBinCount] = {}, alternating[kBinCount] = {};
  for (const SeamMeasure& m : result.measures) {
    (m.survey_case.loop_mode == SampleLoopMode::kForward ? forward : alternating)[BinOf(m.SeamRatio())]++;
  }
  out += "\nseam ratio histogram (cases)\n" + Line("%-9s %9s %11s", "ratio", "forward", "alternating");
  for (int bin = 0; bin < kBinCount; ++bin) {
    out += Line("%-9s %9d %11d", BinLabel(bin).c_str(), forward[bin], alternating[bin]);
  }

  std::vector<const SeamMeasure*> order;
  for (const SeamMeasure& m : result.measures) order.push_back(&m);
  // Findings come first whatever their ratio, so a finding with ratio 0.8 stands above a mere
  // click with ratio 40; within each group the larger ratio leads.
  std::sort(order.begin(), order.end(), [](const SeamMeasure* a, const SeamMeasure* b) {
    if (a->IsFinding() != b->IsFinding()) return a->IsFinding();
    return a->SeamRatio() > b->SeamRatio();
  });
  out += "\nworst cases (the worst case of each sample)\n";
  const std::vector<const SeamMeasure*> worst = WorstOfEachSample(order, worst_count);
  for (std::size_t i = 0; i < worst.size(); ++i) {
    out += Line("%3zu. %s%s", i + 1, worst[i]->IsFinding() ? "FINDING " : "", Describe(*worst[i]).c_str());
  }
  // Keeps the order of the list above but not its limit of one entry per sample, so a sample may
  // appear once for each case that clicks. The heading gives the full count even when the lines
  // stop at worst_count.
  std::vector<const SeamMeasure*> unexplained;
  for (const SeamMeasure* m : order) {
    if (ClicksBeyondFile(*m)) unexplained.push_back(m);
  }
  out += Line("\nclicking seams beyond what the file explains: %zu", unexplained.size());
  for (int i = 0; i < worst_count && i < static_cast<int>(unexplained.size()); ++i) {
    out += Line("%3d. %s", i + 1, Describe(*unexplained[static_cast<std::size_t>(i)]).c_str());
  }

  // Against the typical step, waveforms whose steps are rare edges (square
  // waves) rank first; against the loop's largest step, the loops whose seam
  // jumps further than anything inside them do.
  auto over_largest = [](const SeamMeasure& m) {
    // At ratio 2 with a largest loop step of 0.1, a seam step of 0.5 gives 0.5 / 0.2 = 2.5. A loop
    // of equal frames has no step to divide by; it gets 0 and sorts to the end.
    const double scale = m.survey_case.ratio * m.largest_loop_step;
    return scale > 0.0 ? m.seam_step / scale : 0.0;
  };
  std::vector<const SeamMeasure*> jumps(order);
  // Sorting comes before the thinning to one case per sample, so that each sample is shown by the
  // case in which its seam jumps furthest.
  std::stable_sort(jumps.begin(), jumps.end(),
                   [&](const SeamMeasure* a, const SeamMeasure* b) { return over_largest(*a) > over_largest(*b); });
  out += "\nseams that jump furthest beyond the loop's own largest step (ratio x largest step), by sample\n";
  jumps = WorstOfEachSample(jumps, worst_count);
  for (std::size_t i = 0; i < jumps.size(); ++i) {
    out += Line("%3zu. %.2f x: %s", i + 1, over_largest(*jumps[i]), Describe(*jumps[i]).c_str());
  }
  return out;
}

std::string JsonText(const SurveyResult& result, double seconds, int findings) {
  std::ostringstream out;
  out << "{\n  \"file\": " << JsonString(result.path) << ",\n  \"looped_samples\": " << result.looped_samples
      << ",\n  \"cut_at_loop_end\": " << (result.cut_at_loop_end ? "true" : "false")
      << ",\n  \"rendered_samples\": " << result.rendered_samples << ",\n  \"seconds\": " << seconds
      << ",\n  \"findings\": " << findings << ",\n  \"skipped\": [";
  for (std::size_t i = 0; i < result.skipped.size(); ++i) {
    out << (i ? ", " : "") << JsonString(result.skipped[i].reason);
  }
  out << "],\n  \"cases\": [";
  for (std::size_t i = 0; i < result.measures.size(); ++i) {
    const SeamMeasure& m = result.measures[i];
    char numbers[256];
    std::snprintf(numbers, sizeof numbers,
                  "\"seams\": %d, \"seam_step\": %.6g, \"typical_step\": %.6g, \"file_seam_step\": %.6g, "
                  "\"seam_ratio\": %.6g, \"bound_use\": %.6g",
                  m.seams, m.seam_step, m.typical_step, m.file_seam_step, m.SeamRatio(), m.bound_use);
    out << (i ? ",\n    " : "\n    ") << "{\"sample\": " << m.sample_index << ", \"name\": " << JsonString(m.sample_name)
        << ", \"case\": " << JsonString(CaseName(m.survey_case)) << ", " << numbers
        << ", \"non_finite\": " << (m.non_finite ? "true" : "false") << ", \"finding\": "
        << (m.IsFinding() ? "true" : "false") << "}";
  }
  out << "\n  ]\n}\n";
  return out.str();
}

// Bars of cases per bin of seam ratio, forward and alternating side by side,
// on a logarithmic count axis so that the rare clicking seams show.
std::string HistogramSvg(const SurveyResult& result) {
  int counts[2][kBinCount] = {};
  for (const SeamMeasure& m : result.measures) {
    counts[m.survey_case.loop_mode == SampleLoopMode::kForward ? 0 : 1][BinOf(m.SeamRatio())]++;
  }
  int largest = 1;
  for (const auto& row : counts) largest = std::max(largest, *std::max_element(std::begin(row), std::end(row)));
  // The count is at least 1, so the logarithm is defined even without measures. The tiny addend
  // lifts an exact power of ten to the next decade, which keeps the tallest bar below the top: 57
  // gives 2 decades, 100 gives 3.
  const double decades = std::ceil(std::log10(static_cast<double>(largest)) + 1e-9);
  const double left = 70, top = 50, width = 840, height = 360;
  const double slot = width / kBinCount;
  // The axis starts at half a case so that a bar of one case shows.
  const double floor_decades = -0.3;
  auto y_of = [&](int count) {
    // Zero has no logarithm, so it sits on the base line at y = 410. With 2 decades a single case
    // gives 410 - 360 x 0.3 / 2.3, about 363, a bar 47 units high.
    return count <= 0 ? top + height
                      : top + height - height * (std::log10(count + 0.0) - floor_decades) / (decades - floor_decades);
  };
  std::ostringstream svg;
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"960\" height=\"480\" font-family=\"sans-serif\" "
         "font-size=\"12\">\n<rect width=\"960\" height=\"480\" fill=\"white\"/>\n";
  svg << "<text x=\"480\" y=\"24\" text-anchor=\"middle\" font-size=\"15\">Loop seams of " << result.looped_samples
      << " samples, " << result.measures.size() << " cases: seam step / (ratio x typical step)</text>\n";
  for (int d = 0; d <= static_cast<int>(decades); ++d) {
    // The same scaling as y_of, with d in place of the logarithm; both must change together or the
    // grid no longer matches the bars.
    const double y = top + height - height * (d - floor_decades) / (decades - floor_decades);
    svg << "<line x1=\"" << left << "\" x2=\"" << left + width << "\" y1=\"" << y << "\" y2=\"" << y
        << "\" stroke=\"#ddd\"/>\n<text x=\"" << left - 6 << "\" y=\"" << y + 4 << "\" text-anchor=\"end\">"
        << static_cast<long long>(std::pow(10.0, d)) << "</text>\n";
  }
  const char* colors[2] = {"#3b6fb6", "#d98b2b"};
  for (int bin = 0; bin < kBinCount; ++bin) {
    const double x = left + slot * bin;
    for (int mode = 0; mode < 2; ++mode) {
      const int count = counts[mode][bin];
      const double bar_x = x + slot * 0.12 + mode * slot * 0.38;
      const double y = y_of(count);
      svg << "<rect x=\"" << bar_x << "\" y=\"" << y << "\" width=\"" << slot * 0.36 << "\" height=\""
          << top + height - y << "\" fill=\"" << colors[mode] << "\"/>\n";
      if (count > 0) {
        svg << "<text x=\"" << bar_x + slot * 0.18 << "\" y=\"" << y - 4 << "\" text-anchor=\"middle\" font-size=\"10\">"
            << count << "</text>\n";
      }
    }
    std::string label = BinLabel(bin);
    // Only the first and last labels hold an angle bracket, as their first character. Left raw, a
    // less-than sign would begin a tag and break the SVG.
    if (label[0] == '<') label = "&lt;" + label.substr(1);
    if (label[0] == '>') label = "&gt;" + label.substr(1);
    svg << "<text x=\"" << x + slot / 2 << "\" y=\"" << top + height + 18 << "\" text-anchor=\"middle\">"
        << label << "</text>\n";
  }
  // The line goes to the left edge of the bin that holds kClickRatio, at x = 70 + 4 x 84 = 406.
  // This is exact because 4 is itself a bin edge; a threshold between two edges would be drawn at
  // the lower one.
  const double click_x = left + slot * BinOf(kClickRatio);
  svg << "<line x1=\"" << click_x << "\" x2=\"" << click_x << "\" y1=\"" << top << "\" y2=\"" << top + height
      << "\" stroke=\"#c00\" stroke-dasharray=\"4 3\"/>\n<text x=\"" << click_x + 4 << "\" y=\"" << top + 12
      << "\" fill=\"#c00\">clicks from here</text>\n";
  svg << "<line x1=\"" << left << "\" x2=\"" << left + width << "\" y1=\"" << top + height << "\" y2=\"" << top + height
      << "\" stroke=\"black\"/>\n";
  svg << "<text x=\"" << left + width / 2 << "\" y=\"" << top + height + 40
      << "\" text-anchor=\"middle\">seam ratio (1: the seam moves like the loop itself)</text>\n";
  svg << "<text x=\"18\" y=\"" << top + height / 2 << "\" transform=\"rotate(-90 18 " << top + height / 2
      << ")\" text-anchor=\"middle\">cases (log)</text>\n";
  for (int mode = 0; mode < 2; ++mode) {
    svg << "<rect x=\"" << 760 << "\" y=\"" << 56 + mode * 18 << "\" width=\"12\" height=\"12\" fill=\"" << colors[mode]
        << "\"/>\n<text x=\"778\" y=\"" << 66 + mode * 18 << "\">" << (mode == 0 ? "forward loops" : "alternating loops")
        << "</text>\n";
  }
  svg << "</svg>\n";
  return svg.str();
}

}  // namespace

void ParseShard(const std::string& text, SurveyOptions& options) {
  int index = 0, count = 0;
  char extra = 0;
  // The trailing %c catches leftover text: "1/4" converts two items and passes, "1/4x" converts
  // three and "1" only one, and both are refused. The options are written after the checks, so a
  // throw leaves them as they were.
  if (std::sscanf(text.c_str(), "%d/%d%c", &index, &count, &extra) != 2 || count < 1 || index < 0 || index >= count) {
    throw ToolError("--shard '" + text + "' is not i/n with 0 <= i < n");
  }
  options.shard_index = index;
  options.shard_count = count;
}

std::string RunLoopsCommand(const LoopsCommandOptions& options, int& findings) {
  const auto begin = std::chrono::steady_clock::now();
  const SurveyResult result = RunLoopSurvey(options.survey);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  findings = 0;
  for (const SeamMeasure& m : result.measures) findings += m.IsFinding() ? 1 : 0;
  if (!options.svg_path.empty()) {
    const auto slash = options.svg_path.find_last_of('/');
    // The folder keeps its slash, so that "/seams.svg" yields "/" and not an empty name; a bare
    // file name uses ".". Reserve gets the name within that folder.
    OutputBatch batch(slash == std::string::npos ? std::string(".") : options.svg_path.substr(0, slash + 1));
    const std::string temporary =
        batch.Reserve(slash == std::string::npos ? options.svg_path : options.svg_path.substr(slash + 1));
    // The picture goes to the reserved path and Commit comes last, so an exception while writing
    // leaves the batch uncommitted and no report is returned.
    WriteText(temporary, options.svg_path, HistogramSvg(result));
    batch.Commit();
  }
  return options.as_json ? JsonText(result, seconds, findings)
                         : TableText(result, SurveyCases(), options.worst_count, seconds, findings);
}

}  // namespace kestrel::tool
