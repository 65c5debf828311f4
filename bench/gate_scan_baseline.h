#pragma once
// The plain edge scan over a streaming gate: one pass over the gate samples,
// calling render_run(first, count, gate_on, starts_at_edge) once per run of
// constant gate. starts_at_edge is false only for a first run that continues
// the previous call's gate.
#include <cstdint>

namespace kestrel::bench {

template <class RenderRun>
void ScanGateRuns(const float* gate, std::int32_t n, bool& previous_on, RenderRun&& render_run) {
  std::int32_t run_start = 0;
  bool run_on = previous_on;
  bool run_starts_at_edge = false;
  for (std::int32_t i = 0; i < n; ++i) {
    const bool on = gate[i] > 0.0f;
    if (on != run_on) {
      if (i > run_start) render_run(run_start, i - run_start, run_on, run_starts_at_edge);
      run_start = i;
      run_on = on;
      run_starts_at_edge = true;
    }
  }
  if (n > run_start) render_run(run_start, n - run_start, run_on, run_starts_at_edge);
  previous_on = run_on;
}

// A square gate with an edge every 64 samples, the first at sample 32, laid out
// so that calls alternating between offsets 0 and n of a 2n-sample block see an
// edge every 64 samples across call boundaries too.
inline float AlternatingGateSample(std::int32_t index) {
  return ((index + 32) / 64) % 2 == 0 ? 1.0f : 0.0f;
}

}  // namespace kestrel::bench
