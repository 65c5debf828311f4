#pragma once
// Writing a run of a segment: the shape is chosen once per run, and its loop
// holds only its formula and the step of p. Every contour but Step runs its
// four-wide loop, which writes the plain loop's bits.
#include <cstdint>

#include "curve_contours.h"
#include "curve_contours_sse2.h"

namespace kestrel::stage_envelope {

// Writes frames samples of shape from progress p; returns the progress after
// them, or p unchanged and writes nothing for a value outside the list.
__attribute__((always_inline)) inline double WriteShape(std::int16_t shape, float start, float delta, float* out,
                         std::int32_t frames, double p, float step_float) {
  using namespace curve_detail;
  if (shape == SHAPE_STEP) return WriteStep(start, out, frames, p, step_float);
  const double s = start;
  const double d = delta;
  const double step = step_float;
  switch (shape) {
    case SHAPE_LINEAR: return WriteCurveFourWide(LinearFourWide{{s, d}}, out, frames, p, step);
    case SHAPE_EXP: return WriteCurveFourWide(ExpFourWide{{s, d}}, out, frames, p, step);
    case SHAPE_INV_EXP: return WriteCurveFourWide(InvExpFourWide{{s, d}}, out, frames, p, step);
    case SHAPE_EXP2: return WriteCurveFourWide(Exp2FourWide{{s, d}}, out, frames, p, step);
    case SHAPE_INV_EXP2: return WriteCurveFourWide(InvExp2FourWide{{s, d}}, out, frames, p, step);
    case SHAPE_ROOT: return WriteCurveFourWide(RootFourWide{{s, d}}, out, frames, p, step);
    case SHAPE_INV_ROOT: return WriteCurveFourWide(InvRootFourWide{{s, d}}, out, frames, p, step);
    case SHAPE_EXP_ROOT: return WriteCurveFourWide(ExpRootFourWide{{s, d}}, out, frames, p, step);
    case SHAPE_INV_EXP_ROOT:
      return WriteCurveFourWide(InvExpRootFourWide{{s, d}}, out, frames, p, step);
    case SHAPE_S_CRV:
      return WriteCurveFourWide(SCrvFourWide{{s + 0.5 * d, 2.0 * d}}, out, frames, p, step);
    case SHAPE_INV_S_CRV: return WriteCurveFourWide(InvSCrvFourWide{{s, d}}, out, frames, p, step);
    case SHAPE_S_CRV2:
      return WriteCurveFourWide(SCrv2FourWide{{s + 0.5 * d, 4.0 * d}}, out, frames, p, step);
    case SHAPE_INV_S_CRV2:
      return WriteCurveFourWide(InvSCrv2FourWide{{s, d}}, out, frames, p, step);
    default: return p;
  }
}

inline bool IsShape(std::int16_t shape) { return shape >= SHAPE_LINEAR && shape <= SHAPE_STEP; }

}  // namespace kestrel::stage_envelope
