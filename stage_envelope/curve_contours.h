#pragma once
// The 14 segment contours. Each is output = S + D c(p) with c(0) = 0 and
// c(1) = 1 (Step excepted), evaluated in double and stored as float, and the
// plain loop that writes a run of one of them.
#include <cmath>
#include <cstdint>

#include "host_frame/sample_fill.h"

namespace kestrel::stage_envelope {

enum Shape : std::int16_t {
  SHAPE_LINEAR = 0,
  SHAPE_EXP = 1,
  SHAPE_INV_EXP = 2,
  SHAPE_EXP2 = 3,
  SHAPE_INV_EXP2 = 4,
  SHAPE_ROOT = 5,
  SHAPE_INV_ROOT = 6,
  SHAPE_EXP_ROOT = 7,
  SHAPE_INV_EXP_ROOT = 8,
  SHAPE_S_CRV = 9,
  SHAPE_INV_S_CRV = 10,
  SHAPE_S_CRV2 = 11,
  SHAPE_INV_S_CRV2 = 12,
  SHAPE_STEP = 13,
};

namespace curve_detail {

// p can pass 1 by a few ulps when it is carried over many calls as a float;
// the root of 1 - p then reads as the root of 0 instead of NaN.
inline double RootOfRemaining(double p) {
  const double remaining = 1.0 - p;
  return std::sqrt(remaining > 0.0 ? remaining : 0.0);
}

struct Linear {
  double s, d;
  double operator()(double p) const { return s + d * p; }
};
struct Exp {
  double s, d;
  double operator()(double p) const { return s + d * (p * p); }
};
struct InvExp {
  double s, d;
  double operator()(double p) const {
    const double q = 1.0 - p;
    return s + d * (1.0 - q * q);
  }
};
struct Exp2 {
  double s, d;
  double operator()(double p) const {
    const double p2 = p * p;
    return s + d * (p2 * p2);
  }
};
struct InvExp2 {
  double s, d;
  double operator()(double p) const {
    const double q = 1.0 - p;
    const double q2 = q * q;
    return s + d * (1.0 - q2 * q2);
  }
};
struct Root {
  double s, d;
  double operator()(double p) const { return s + d * (1.0 - RootOfRemaining(p)); }
};
struct InvRoot {
  double s, d;
  double operator()(double p) const { return s + d * std::sqrt(p); }
};
struct ExpRoot {
  double s, d;
  double operator()(double p) const {
    const double r = 1.0 - RootOfRemaining(p);
    return s + d * (r * r);
  }
};
struct InvExpRoot {
  double s, d;
  double operator()(double p) const {
    const double r = 1.0 - std::sqrt(p);
    return s + d * (1.0 - r * r);
  }
};
struct SCrv {
  double middle, twice_d;  // S + D/2 and 2 D, once per run
  double operator()(double p) const {
    const double x = p - 0.5;
    return middle + twice_d * (x * std::fabs(x));
  }
};
struct InvSCrv {
  double s, d;
  double operator()(double p) const {
    const double x = p - 0.5;
    return s + d * (p + x - 2.0 * x * std::fabs(x));
  }
};
struct SCrv2 {
  double middle, four_d;  // S + D/2 and 4 D, once per run
  double operator()(double p) const {
    const double x = p - 0.5;
    return middle + four_d * (x * x * x);
  }
};
struct InvSCrv2 {
  double s, d;
  // The lower quartic half while y is below 0, so p = 0.5 takes the upper half.
  double operator()(double p) const {
    const double y = 2.0 * (p - 0.5);
    if (y < 0.0) {
      const double a = y + 1.0;
      const double a2 = a * a;
      return s + d * (0.5 * (a2 * a2));
    }
    const double b = 1.0 - y;
    const double b2 = b * b;
    return s + d * (1.0 - 0.5 * (b2 * b2));
  }
};

template <class Curve>
inline double WriteCurve(Curve curve, float* out, std::int32_t frames, double p, double step) {
  for (std::int32_t i = 0; i < frames; ++i) {
    out[i] = static_cast<float>(curve(p));
    p += step;
  }
  return p;
}

// Every sample is S. p still advances, so the segment leaves the point it
// started from like any other segment.
inline double WriteStep(float level, float* out, std::int32_t frames, double p, double step) {
  FillSamples(out, frames, level);
  return p + step * frames;
}

}  // namespace curve_detail

}  // namespace kestrel::stage_envelope
