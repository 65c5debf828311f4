#include "ratio_table.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace kestrel::bench {
namespace {

double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

std::string Format(const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

bool RatioTableReporter::ReportContext(const Context& context) {
  std::cerr << "running on " << context.cpu_info.num_cpus << " CPUs at "
            << context.cpu_info.cycles_per_second / 1e6 << " MHz";
  if (context.cpu_info.scaling == benchmark::CPUInfo::ENABLED) std::cerr << " (scaling on)";
  std::cerr << "\n";
  return true;
}

void RatioTableReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    if (run.run_type != Run::RT_Iteration) continue;
    const std::string& name = run.run_name.function_name;
    if (run.error_occurred) {
      m_errors.push_back(name + ": " + run.error_message);
      continue;
    }
    if (run.iterations == 0) continue;
    m_nanoseconds_per_iteration[name].push_back(run.cpu_accumulated_time * 1e9 /
                                                static_cast<double>(run.iterations));
  }
}

int RatioTableReporter::PrintTable(const std::vector<BenchCase>& cases, std::ostream& out) const {
  std::size_t label_width = 4;
  for (const BenchCase& c : cases) label_width = std::max(label_width, c.label.size());

  char line[256];
  std::snprintf(line, sizeof line, "%-*s  %10s  %18s  %7s  %6s  %s\n", static_cast<int>(label_width),
                "case", "ns/sample", "baseline ns/sample", "ratio", "target", "");
  out << line << std::string(label_width + 56, '-') << "\n";

  int misses = 0;
  for (const BenchCase& c : cases) {
    const auto module = m_nanoseconds_per_iteration.find(c.ModuleName());
    const auto baseline = m_nanoseconds_per_iteration.find(c.BaselineName());
    if (module == m_nanoseconds_per_iteration.end() ||
        baseline == m_nanoseconds_per_iteration.end()) {
      continue;
    }
    const double module_ns = Median(module->second) / c.samples_per_iteration;
    const double baseline_ns = Median(baseline->second) / c.samples_per_iteration;
    const double ratio = baseline_ns > 0.0 ? module_ns / baseline_ns : 0.0;
    std::string target = "-";
    std::string verdict = c.per_call ? "per call" : "";
    if (c.target_ratio > 0.0) {
      target = Format("%.2f", c.target_ratio);
      const bool met = ratio <= c.target_ratio;
      verdict = met ? "ok" : "MISS";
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

}  // namespace kestrel::bench
