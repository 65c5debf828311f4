#pragma once
// Tick spacing for plot axes.
#include <cmath>

namespace kestrel::tool {

// A step of 1, 2 or 5 times a power of ten giving about `count` ticks over span.
inline double TickStep(double span, int count) {
  if (!(span > 0.0) || count < 1) return 1.0;
  const double raw = span / count;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double factor : {1.0, 2.0, 5.0}) {
    if (raw <= factor * power) return factor * power;
  }
  return 10.0 * power;
}

}  // namespace kestrel::tool
