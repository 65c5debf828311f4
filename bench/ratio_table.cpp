/*
 * Collects the CPU time per iteration of each benchmark run under its name, then prints two tables
 * from the medians: module against baseline per sample, and a straight-line fit of cost against
 * call length. ReportRuns fills the map of times and the list of errors that the printing methods
 * read, so the benchmarks must have run before either table is printed. Both printing methods
 * return the number of missed targets.
 */
#include "ratio_table.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace kestrel::bench {
namespace {

// Takes a copy because sorting reorders the values. An even count averages the two middle ones, so
// 1, 2, 3, 10 gives 2.5; an empty list gives 0.
double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

// The format must hold exactly one conversion for a double. Results longer than 31 characters are
// cut.
std::string Format(const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

constexpr double kRealTimeSampleRate = 48000.0;

// The line cost = per_call + n x per_sample, in nanoseconds.
struct LinearFit {
  double per_call;
  double per_sample;
};

// Least squares on relative errors: the costs span three orders of magnitude
// and their noise grows with them, so each point weighs 1 / cost^2.
LinearFit FitCallCost(const std::vector<double>& frames, const std::vector<double>& costs) {
  double sw = 0, swn = 0, swnn = 0, swt = 0, swnt = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // The costs must not be zero; PrintFitTable drops such points before it calls this.
    const double w = 1.0 / (costs[i] * costs[i]);
    sw += w;
    swn += w * frames[i];
    swnn += w * frames[i] * frames[i];
    swt += w * costs[i];
    swnt += w * frames[i] * costs[i];
  }
  // Zero when the points share a single call length, in which case no slope can be found.
  const double determinant = sw * swnn - swn * swn;
  if (determinant == 0.0) return {0.0, 0.0};
  // Solves the two weighted normal equations. Points that lie on one line come back exactly, apart
  // from rounding, whatever their weights: 12 ns at n = 1 and 14 ns at n = 2 give 10 per call and
  // 2 per sample.
  return {(swnn * swt - swn * swnt) / determinant, (sw * swnt - swn * swt) / determinant};
}

}  // namespace

// Writes to standard error, apart from the stream the tables are given. Returning true tells the
// library to go on with the benchmarks.
bool RatioTableReporter::ReportContext(const Context& context) {
  std::cerr << "running on " << context.cpu_info.num_cpus << " CPUs at "
            << context.cpu_info.cycles_per_second / 1e6 << " MHz";
  if (context.cpu_info.scaling == benchmark::CPUInfo::ENABLED) std::cerr << " (scaling on)";
  std::cerr << "\n";
  return true;
}

void RatioTableReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    // Skips the library's own aggregates, such as mean and median, which would otherwise be
    // counted as further measurements.
    if (run.run_type != Run::RT_Iteration) continue;
    const std::string& name = run.run_name.function_name;
    if (run.error_occurred) {
      // A failed run adds no time, so a benchmark that fails in every repetition has no entry and
      // its row is left out; the message is printed below the first table.
      m_errors.push_back(name + ": " + run.error_message);
      continue;
    }
    if (run.iterations == 0) continue;
    // The accumulated time is in seconds over all iterations of the run: 0.5 s over 1000000
    // iterations is 500 ns. Repetitions append further values under the same name.
    m_nanoseconds_per_iteration[name].push_back(run.cpu_accumulated_time * 1e9 /
                                                static_cast<double>(run.iterations));
  }
}

// Returns -1 for a name without measurements, which callers can tell apart from a real time by its
// sign.
double RatioTableReporter::MedianNanoseconds(const std::string& name) const {
  const auto found = m_nanoseconds_per_iteration.find(name);
  if (found == m_nanoseconds_per_iteration.end() || found->second.empty()) return -1.0;
  return Median(found->second);
}

int RatioTableReporter::PrintTable(const std::vector<BenchCase>& cases, std::ostream& out) const {
  std::size_t label_width = 4;
  for (const BenchCase& c : cases) label_width = std::max(label_width, c.label.size());

  char line[320];
  std::snprintf(line, sizeof line, "%-*s  %10s  %18s  %7s  %6s  %s\n", static_cast<int>(label_width),
                "case", "ns/sample", "baseline ns/sample", "ratio", "target", "");
  out << line << std::string(label_width + 56, '-') << "\n";

  int misses = 0;
  for (const BenchCase& c : cases) {
    const auto module = m_nanoseconds_per_iteration.find(c.ModuleName());
    const auto baseline = m_nanoseconds_per_iteration.find(c.BaselineName());
    // A row needs both sides, so a case is skipped if either one was filtered out or failed.
    if (module == m_nanoseconds_per_iteration.end() ||
        baseline == m_nanoseconds_per_iteration.end()) {
      continue;
    }
    const double module_ns = Median(module->second) / c.samples_per_iteration;
    const double baseline_ns = Median(baseline->second) / c.samples_per_iteration;
    const double ratio = baseline_ns > 0.0 ? module_ns / baseline_ns : 0.0;
    std::string target = "-";
    std::string verdict = c.per_call ? "per call" : "";
    if (c.voices > 0 && module_ns > 0.0) {
      // Real time leaves 1e9 / 48000 ns per sample; dividing by the cost of a voice-sample gives
      // the voices that fit. At 2 ns that is 10417.
      verdict = "ns per voice-sample; " + Format("%.0f", 1e9 / (module_ns * kRealTimeSampleRate)) +
                " voices per core at 48 kHz";
    }
    if (c.target_ratio > 0.0) {
      target = Format("%.2f", c.target_ratio);
      const bool met = ratio <= c.target_ratio;
      // The result goes in front of any note already there, as in "ok  per call".
      verdict = (met ? "ok" : "MISS") + (verdict.empty() ? "" : "  " + verdict);
      if (!met) ++misses;
    }
    std::snprintf(line, sizeof line, "%-*s  %10.3f  %18.3f  %7.2f  %6s  %s\n",
                  static_cast<int>(label_width), c.label.c_str(), module_ns, baseline_ns, ratio,
                  target.c_str(), verdict.c_str());
    out << line;
  }
  for (const std::string& error : m_errors) out << "error: " << error << "\n";
  return misses;
}

int RatioTableReporter::PrintFitTable(const std::vector<CallCostFit>& fits,
                                      std::ostream& out) const {
  if (fits.empty()) return 0;
  // The case is built just to derive the name under which the times were stored, so the label must
  // equal the registered one exactly. If that benchmark did not run, the value is -1.
  const double empty_call_ns = MedianNanoseconds(BenchCase{kEmptyProcessCallLabel, 1, 0.0, true}.ModuleName());
  std::size_t label_width = 4;
  for (const CallCostFit& fit : fits) label_width = std::max(label_width, fit.label.size());

  char line[320];
  out << "\ncost per call fitted over calls of";
  for (const std::int32_t frames : kFitCallLengths) out << " " << frames;
  out << " samples (ns = per call + n x per sample)";
  if (empty_call_ns >= 0.0) out << "; empty process call " << Format("%.2f", empty_call_ns) << " ns";
  out << "\n";
  std::snprintf(line, sizeof line, "%-*s  %9s  %10s  %9s  %10s  %9s  %6s  %s\n",
                static_cast<int>(label_width), "case", "ns/call", "ns/sample", "base/call",
                "base/sample", "own/call", "target", "");
  out << line << std::string(label_width + 76, '-') << "\n";
  int misses = 0;
  for (const CallCostFit& fit : fits) {
    std::vector<double> frames, module_costs, baseline_costs;
    for (const std::int32_t n : kFitCallLengths) {
      const double module_ns = MedianNanoseconds(fit.ModuleName(n));
      const double baseline_ns = MedianNanoseconds(fit.BaselineName(n));
      // Drops the length for both sides, so the two lines are fitted over the same points and no
      // zero cost reaches the weights.
      if (module_ns <= 0.0 || baseline_ns <= 0.0) continue;
      frames.push_back(n);
      module_costs.push_back(module_ns);
      baseline_costs.push_back(baseline_ns);
    }
    // A line needs at least two points; with fewer, the row is left out and cannot count as a
    // miss.
    if (frames.size() < 2) continue;
    const LinearFit module = FitCallCost(frames, module_costs);
    const LinearFit baseline = FitCallCost(frames, baseline_costs);
    std::string own = "-";
    std::string verdict;
    if (empty_call_ns >= 0.0) {
      // What the module adds per call beyond the host's fixed cost: a fitted 30 ns with an empty
      // call of 12 ns leaves 18 ns. Without the empty call's time the column shows a dash and no
      // target is judged.
      const double own_ns = module.per_call - empty_call_ns;
      own = Format("%.2f", own_ns);
      const bool met = own_ns <= kOwnCallCostTargetNanoseconds;
      verdict = met ? "ok" : "MISS";
      if (!met) ++misses;
    }
    std::snprintf(line, sizeof line, "%-*s  %9.2f  %10.3f  %9.2f  %10.3f  %9s  %6.1f  %s\n",
                  static_cast<int>(label_width), fit.label.c_str(), module.per_call,
                  module.per_sample, baseline.per_call, baseline.per_sample, own.c_str(),
                  kOwnCallCostTargetNanoseconds, verdict.c_str());
    out << line;
  }
  return misses;
}

}  // namespace kestrel::bench
