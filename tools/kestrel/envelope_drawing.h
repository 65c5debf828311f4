#pragma once
// The envelope as a display draws it from the record behind GUI pin 48: the
// curve through the 13 level points with each segment's shape, and where the
// sustain and repeat points lie.
#include <optional>
#include <vector>

#include "tools/kestrel/render_session.h"

namespace kestrel::tool {

// The normalised contour c(p) of a shape (0..13) at progress p in [0, 1];
// Step is 1 from its first sample on. Unknown shapes draw as Linear.
double ShapeContour(int shape, double p);

struct CurvePoint {
  double seconds;
  double value;  // as the buffer carries it
};

struct EnvelopeDrawing {
  std::vector<CurvePoint> curve;
  // Level points 0 ("Start Level") to 12, where the segments meet.
  std::vector<CurvePoint> level_points;
  std::optional<double> sustain_seconds;
  std::optional<double> repeat_seconds;
};

// One segment's length in seconds: time value x time ratio x 100 in seconds
// mode, a thousandth of that in milliseconds mode (buffer values).
double SegmentSeconds(float time_value, float time_ratio, int time_mode);

// The curve from start_seconds on, points_per_segment points per segment.
EnvelopeDrawing DrawEnvelope(const EnvelopeSnapshot& envelope, double start_seconds, int points_per_segment = 48);

}  // namespace kestrel::tool
