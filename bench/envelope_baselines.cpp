/*
 * Computes envelope curves as tight loops that serve both as the timed baseline and as the
 * expected output of the module. RenderCurve widens its arguments to double once, picks a loop by
 * shape number, and the loop narrows each sample to float. Most shapes plug a static Curve
 * function into one template, so the choice of shape costs nothing per sample. Progress goes back
 * to the caller as a float and must be passed in again to continue a segment.
 */
#include "envelope_baselines.h"

#include <cmath>

namespace kestrel::bench {
namespace {

struct Linear {
  static double Curve(double p) { return p; }
};
struct Exp {
  static double Curve(double p) { return p * p; }
};
struct InvExp {
  static double Curve(double p) { return 1.0 - (1.0 - p) * (1.0 - p); }
};
struct Exp2 {
  static double Curve(double p) {
    const double p2 = p * p;
    return p2 * p2;
  }
};
struct InvExp2 {
  static double Curve(double p) {
    const double q = 1.0 - p;
    const double q2 = q * q;
    return 1.0 - q2 * q2;
  }
};
// Needs p no greater than 1, or the square root yields NaN. At p = 0.75 the result is 1 - 0.5 =
// 0.5.
struct Root {
  static double Curve(double p) { return 1.0 - std::sqrt(1.0 - p); }
};
struct InvRoot {
  static double Curve(double p) { return std::sqrt(p); }
};
struct ExpRoot {
  static double Curve(double p) {
    const double r = 1.0 - std::sqrt(1.0 - p);
    return r * r;
  }
};
struct InvExpRoot {
  static double Curve(double p) {
    const double r = 1.0 - std::sqrt(p);
    return 1.0 - r * r;
  }
};
struct InvSCurve {
  static double Curve(double p) {
    const double x = p - 0.5;
    // At p = 0.25, x is -0.25 and the sum is 0.25 - 0.25 + 0.125 = 0.125; at p = 0.75 it is 0.875,
    // the mirror image.
    return p + x - 2.0 * x * std::fabs(x);
  }
};
struct InvSCurve2 {
  static double Curve(double p) {
    // Maps p to -1..1 and bends each half separately: p = 0.25 gives u = 0.5 and 0.03125, p = 0.75
    // gives 0.96875.
    const double y = 2.0 * (p - 0.5);
    if (y < 0.0) {
      const double u = y + 1.0;
      const double u2 = u * u;
      return 0.5 * (u2 * u2);
    }
    const double u = 1.0 - y;
    const double u2 = u * u;
    return 1.0 - 0.5 * (u2 * u2);
  }
};

template <class Shape>
float CurveLoop(double start_level, double delta, double progress, double step, float* out,
                std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) {
    out[i] = static_cast<float>(start_level + delta * Shape::Curve(progress));
    progress += step;
  }
  // Progress accumulates in double but is rounded to float here, so where a segment is split into
  // calls can change the last bits of later samples.
  return static_cast<float>(progress);
}

// S_Crv and S_Crv2 add a term to the segment's middle level.
float SCurveLoop(double start_level, double delta, double progress, double step, float* out,
                 std::int32_t n) {
  // With start 0 and delta 1, p = 0.25 gives 0.5 + 2 x (-0.0625) = 0.375, and p = 0 and 1 give
  // exactly 0 and 1.
  const double middle = start_level + 0.5 * delta;
  const double scale = 2.0 * delta;
  for (std::int32_t i = 0; i < n; ++i) {
    const double x = progress - 0.5;
    out[i] = static_cast<float>(middle + scale * x * std::fabs(x));
    progress += step;
  }
  return static_cast<float>(progress);
}

float SCurve2Loop(double start_level, double delta, double progress, double step, float* out,
                  std::int32_t n) {
  const double middle = start_level + 0.5 * delta;
  const double scale = 4.0 * delta;
  for (std::int32_t i = 0; i < n; ++i) {
    const double x = progress - 0.5;
    out[i] = static_cast<float>(middle + scale * (x * x * x));
    progress += step;
  }
  return static_cast<float>(progress);
}

void StepLoop(float level, float* out, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) out[i] = level;
}

}  // namespace

float RenderCurve(int shape, float start_level, float delta, float progress, float step,
                  float* out, std::int32_t n) {
  const double s = start_level, d = delta, p = progress, dp = step;
  switch (shape) {
    case 0: return CurveLoop<Linear>(s, d, p, dp, out, n);
    case 1: return CurveLoop<Exp>(s, d, p, dp, out, n);
    case 2: return CurveLoop<InvExp>(s, d, p, dp, out, n);
    case 3: return CurveLoop<Exp2>(s, d, p, dp, out, n);
    case 4: return CurveLoop<InvExp2>(s, d, p, dp, out, n);
    case 5: return CurveLoop<Root>(s, d, p, dp, out, n);
    case 6: return CurveLoop<InvRoot>(s, d, p, dp, out, n);
    case 7: return CurveLoop<ExpRoot>(s, d, p, dp, out, n);
    case 8: return CurveLoop<InvExpRoot>(s, d, p, dp, out, n);
    case 9: return SCurveLoop(s, d, p, dp, out, n);
    case 10: return CurveLoop<InvSCurve>(s, d, p, dp, out, n);
    case 11: return SCurve2Loop(s, d, p, dp, out, n);
    case 12: return CurveLoop<InvSCurve2>(s, d, p, dp, out, n);
    case kStepShape: StepLoop(start_level, out, n); return progress;
    // An unlisted shape leaves the buffer untouched and the progress as it was.
    default: return progress;
  }
}

}  // namespace kestrel::bench
