#pragma once
// The contours four samples per pass with SSE2, each sample with the bits of
// the plain loop. The contour is evaluated two lanes at a time, with the
// scalar formula's operations in its order. The progress is the plain loop's
// chain of sums p + step; where every sum of the run is exact (the usual
// case: p and the step are floats and p stays below 2^28 steps), the chain
// rounds nowhere, and two lanes of sums four steps apart give the same values
// without waiting on each other. Elsewhere the sums follow the chain.
#include <emmintrin.h>

#include <cstdint>

#include "curve_contours.h"

namespace kestrel::stage_envelope {

namespace curve_detail {

struct Lanes {
  static __m128d Splat(double value) { return _mm_set1_pd(value); }
  static __m128d One() { return _mm_set1_pd(1.0); }
  static __m128d Half() { return _mm_set1_pd(0.5); }
  static __m128d Abs(__m128d x) { return _mm_andnot_pd(_mm_set1_pd(-0.0), x); }
  // The root of 1 - p, reading a remainder that is not above 0 (or NaN) as 0,
  // as RootOfRemaining does: maxpd answers its second operand in both cases.
  static __m128d RootOfRemaining(__m128d p) {
    return _mm_sqrt_pd(_mm_max_pd(_mm_sub_pd(One(), p), _mm_setzero_pd()));
  }
};

struct LinearFourWide : Linear {
  __m128d Pair(__m128d p) const {
    return _mm_add_pd(Lanes::Splat(s), _mm_mul_pd(Lanes::Splat(d), p));
  }
};
struct ExpFourWide : Exp {
  __m128d Pair(__m128d p) const {
    return _mm_add_pd(Lanes::Splat(s), _mm_mul_pd(Lanes::Splat(d), _mm_mul_pd(p, p)));
  }
};
struct InvExpFourWide : InvExp {
  __m128d Pair(__m128d p) const {
    const __m128d q = _mm_sub_pd(Lanes::One(), p);
    const __m128d curve = _mm_sub_pd(Lanes::One(), _mm_mul_pd(q, q));
    return _mm_add_pd(Lanes::Splat(s), _mm_mul_pd(Lanes::Splat(d), curve));
  }
};
struct Exp2FourWide : Exp2 {
  __m128d Pair(__m128d p) const {
    const __m128d p2 = _mm_mul_pd(p, p);
    return _mm_add_pd(Lanes::Splat(s), _mm_mul_pd(Lanes::Splat(d), _mm_mul_pd(p2, p2)));
  }
};
struct InvExp2FourWide : InvExp2 {
  __m128d Pair(__m128d p) const {
    const __m128d q = _mm_sub_pd(Lanes::One(), p);
    const __m128d q2 = _mm_mul_pd(q, q);
    const __m128d curve = _mm_sub_pd(Lanes::One(), _mm_mul_pd(q2, q2));
    return _mm_add_pd(Lanes::Splat(s), _mm_mul_pd(Lanes::Splat(d), curve));
  }
};
struct RootFourWide : Root {
  __m128d Pair(__m128d p) const {
    const __m128d curve = _mm_sub_pd(Lanes::One(), Lanes::RootOfRemaining(p));
    return _mm_add_pd(Lanes::Splat(s), _mm_mul_pd(Lanes::Splat(d), curve));
  }
};
struct InvRootFourWide : InvRoot {
  __m128d Pair(__m128d p) const {
    return _mm_add_pd(Lanes::Splat(s), _mm_mul_pd(Lanes::Splat(d), _mm_sqrt_pd(p)));
  }
};
struct ExpRootFourWide : ExpRoot {
  __m128d Pair(__m128d p) const {
    const __m128d r = _mm_sub_pd(Lanes::One(), Lanes::RootOfRemaining(p));
    return _mm_add_pd(Lanes::Splat(s), _mm_mul_pd(Lanes::Splat(d), _mm_mul_pd(r, r)));
  }
};
struct InvExpRootFourWide : InvExpRoot {
  __m128d Pair(__m128d p) const {
    const __m128d r = _mm_sub_pd(Lanes::One(), _mm_sqrt_pd(p));
    const __m128d curve = _mm_sub_pd(Lanes::One(), _mm_mul_pd(r, r));
    return _mm_add_pd(Lanes::Splat(s), _mm_mul_pd(Lanes::Splat(d), curve));
  }
};
struct SCrvFourWide : SCrv {
  __m128d Pair(__m128d p) const {
    const __m128d x = _mm_sub_pd(p, Lanes::Half());
    return _mm_add_pd(Lanes::Splat(middle),
                      _mm_mul_pd(Lanes::Splat(twice_d), _mm_mul_pd(x, Lanes::Abs(x))));
  }
};
struct InvSCrvFourWide : InvSCrv {
  __m128d Pair(__m128d p) const {
    const __m128d x = _mm_sub_pd(p, Lanes::Half());
    const __m128d bend = _mm_mul_pd(_mm_mul_pd(_mm_set1_pd(2.0), x), Lanes::Abs(x));
    const __m128d curve = _mm_sub_pd(_mm_add_pd(p, x), bend);
    return _mm_add_pd(Lanes::Splat(s), _mm_mul_pd(Lanes::Splat(d), curve));
  }
};
struct SCrv2FourWide : SCrv2 {
  __m128d Pair(__m128d p) const {
    const __m128d x = _mm_sub_pd(p, Lanes::Half());
    return _mm_add_pd(Lanes::Splat(middle),
                      _mm_mul_pd(Lanes::Splat(four_d), _mm_mul_pd(_mm_mul_pd(x, x), x)));
  }
};
struct InvSCrv2FourWide : InvSCrv2 {
  // The lower quartic half where y is below 0 (never for NaN), the upper one
  // elsewhere; a pair on one side of the middle computes only its half.
  __m128d Pair(__m128d p) const {
    const __m128d y = _mm_mul_pd(_mm_set1_pd(2.0), _mm_sub_pd(p, Lanes::Half()));
    const __m128d below = _mm_cmplt_pd(y, _mm_setzero_pd());
    const int below_lanes = _mm_movemask_pd(below);
    __m128d curve;
    if (below_lanes == 3) {
      curve = Lower(y);
    } else if (below_lanes == 0) {
      curve = Upper(y);
    } else {
      curve = _mm_or_pd(_mm_and_pd(below, Lower(y)), _mm_andnot_pd(below, Upper(y)));
    }
    return _mm_add_pd(Lanes::Splat(s), _mm_mul_pd(Lanes::Splat(d), curve));
  }
  static __m128d Lower(__m128d y) {
    const __m128d a = _mm_add_pd(y, Lanes::One());
    const __m128d a2 = _mm_mul_pd(a, a);
    return _mm_mul_pd(Lanes::Half(), _mm_mul_pd(a2, a2));
  }
  static __m128d Upper(__m128d y) {
    const __m128d b = _mm_sub_pd(Lanes::One(), y);
    const __m128d b2 = _mm_mul_pd(b, b);
    return _mm_sub_pd(Lanes::One(), _mm_mul_pd(Lanes::Half(), _mm_mul_pd(b2, b2)));
  }
};

// Whether p + k step is an exact double for every k from 0 to frames, tested
// where p and the step are floats (as the engine keeps them): both are then
// multiples of 2^-23 times the smaller nonzero one's power of two, and so is
// every sum, which is exact while below 2^29 times that smaller one. The sums
// run straight from p to p + frames step, so the ends bound them; the end is
// tested against half the bound, which its own rounding cannot cross. A NaN
// or an infinity fails the test.
inline bool ProgressSumsAreExact(double p, double step, std::int32_t frames) {
  const double p_magnitude = p < 0.0 ? -p : p;
  const double step_magnitude = step < 0.0 ? -step : step;
  const double end = p + step * frames;
  const double end_magnitude = end < 0.0 ? -end : end;
  const double smaller =
      p_magnitude != 0.0 && p_magnitude < step_magnitude ? p_magnitude : step_magnitude;
  const double reach = p_magnitude > end_magnitude ? p_magnitude : end_magnitude;
  return static_cast<double>(static_cast<float>(p)) == p &&
         static_cast<double>(static_cast<float>(step)) == step &&
         reach < smaller * 268435456.0;
}

// Where the run's sums are exact: lanes (p_i, p_i+1) and (p_i+2, p_i+3)
// step on by 4 step each, which is exact too.
template <class Curve>
inline double WriteCurveExactSums(Curve curve, float* out, std::int32_t frames, double p,
                                  double step) {
  const double p1 = p + step;
  const double p2 = p1 + step;
  __m128d low_pair = _mm_set_pd(p1, p);
  __m128d high_pair = _mm_set_pd(p2 + step, p2);
  const __m128d four_steps = _mm_set1_pd(4.0 * step);
  std::int32_t i = 0;
  for (; i + 4 <= frames; i += 4) {
    const __m128 low = _mm_cvtpd_ps(curve.Pair(low_pair));
    const __m128 high = _mm_cvtpd_ps(curve.Pair(high_pair));
    _mm_storeu_ps(out + i, _mm_movelh_ps(low, high));
    low_pair = _mm_add_pd(low_pair, four_steps);
    high_pair = _mm_add_pd(high_pair, four_steps);
  }
  p = _mm_cvtsd_f64(low_pair);
  for (; i < frames; ++i) {
    out[i] = static_cast<float>(curve(p));
    p += step;
  }
  return p;
}

// Shorter runs are not worth the test: their chain is short.
inline constexpr std::int32_t kExactSumsMinFrames = 16;

// WriteCurve's output and returned progress, the contour four samples at a time.
template <class Curve>
inline double WriteCurveFourWide(Curve curve, float* out, std::int32_t frames, double p,
                                 double step) {
  if (frames >= kExactSumsMinFrames && ProgressSumsAreExact(p, step, frames)) {
    return WriteCurveExactSums(curve, out, frames, p, step);
  }
  std::int32_t i = 0;
  for (; i + 4 <= frames; i += 4) {
    const double p0 = p;
    const double p1 = p0 + step;
    const double p2 = p1 + step;
    const double p3 = p2 + step;
    p = p3 + step;
    const __m128 low = _mm_cvtpd_ps(curve.Pair(_mm_set_pd(p1, p0)));
    const __m128 high = _mm_cvtpd_ps(curve.Pair(_mm_set_pd(p3, p2)));
    _mm_storeu_ps(out + i, _mm_movelh_ps(low, high));
  }
  for (; i < frames; ++i) {
    out[i] = static_cast<float>(curve(p));
    p += step;
  }
  return p;
}

}  // namespace curve_detail

}  // namespace kestrel::stage_envelope
