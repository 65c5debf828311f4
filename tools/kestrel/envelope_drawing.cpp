/*
 * Turns an envelope snapshot into points in seconds and buffer values. DrawEnvelope walks the 12
 * segments in order, carrying the time and level reached from each into the next; SegmentSeconds
 * gives a segment's length and ShapeContour its path between two levels.
 */
#include "tools/kestrel/envelope_drawing.h"

#include <cmath>

namespace kestrel::tool {

// Shapes 2, 4, 6 and 8 are the shape before them turned half round, 1 - c(1 - p). The square roots
// need p within [0, 1].
double ShapeContour(int shape, double p) {
  const double x = p - 0.5;
  const double q = 1.0 - p;
  switch (shape) {
    case 1: return p * p;
    case 2: return 1.0 - q * q;
    case 3: return p * p * p * p;
    case 4: return 1.0 - q * q * q * q;
    case 5: return 1.0 - std::sqrt(q);
    case 6: return std::sqrt(p);
    case 7: { const double r = 1.0 - std::sqrt(q); return r * r; }
    case 8: { const double r = 1.0 - std::sqrt(p); return 1.0 - r * r; }
    case 9: return 0.5 + 2.0 * x * std::fabs(x);
    // Mirrors shape 9 across the diagonal, so the two sum to 2p: at p = 0.25 they give 0.375 and
    // 0.125.
    case 10: return p + x - 2.0 * x * std::fabs(x);
    case 11: return 0.5 + 4.0 * x * x * x;
    // Two quartic halves meet at 0.5: p = 0.25 gives y = -0.5 and 0.03125.
    case 12: {
      const double y = 2.0 * x;
      if (y < 0.0) return 0.5 * std::pow(y + 1.0, 4);
      return 1.0 - 0.5 * std::pow(1.0 - y, 4);
    }
    case 13: return 1.0;
    default: return p;
  }
}

double SegmentSeconds(float time_value, float time_ratio, int time_mode) {
  const double seconds = static_cast<double>(time_value) * time_ratio * 100.0;
  return time_mode == 1 ? seconds / 1000.0 : seconds;
}

EnvelopeDrawing DrawEnvelope(const EnvelopeSnapshot& envelope, double start_seconds, int points_per_segment) {
  EnvelopeDrawing drawing;
  double t = start_seconds;
  double level = envelope.start_level;
  drawing.curve.push_back({t, level});
  drawing.level_points.push_back({t, level});
  if (envelope.repeat_stage == 0) drawing.repeat_seconds = t;
  for (int j = 0; j < 12; ++j) {
    const double target = envelope.levels[j];
    // A negative length counts as 0, so time never runs backwards.
    const double length = std::max(0.0, SegmentSeconds(envelope.times[j], envelope.time_ratio, envelope.time_mode));
    const int shape = envelope.shapes[j];
    if (shape == 13) {
      drawing.curve.push_back({t, target});
      drawing.curve.push_back({t + length, target});
    } else if (length > 0.0) {
      // Starts at 1 because the previous point already stands at p = 0.
      for (int i = 1; i <= points_per_segment; ++i) {
        const double p = static_cast<double>(i) / points_per_segment;
        drawing.curve.push_back({t + p * length, level + (target - level) * ShapeContour(shape, p)});
      }
    } else {
      drawing.curve.push_back({t, target});
    }
    t += length;
    level = target;
    drawing.level_points.push_back({t, level});
    // Stage n means the end of segment n, counted from 1; a stage that matches none leaves the
    // optional empty.
    if (envelope.sustain_stage == j + 1) drawing.sustain_seconds = t;
    if (envelope.repeat_stage == j + 1) drawing.repeat_seconds = t;
  }
  return drawing;
}

}  // namespace kestrel::tool
