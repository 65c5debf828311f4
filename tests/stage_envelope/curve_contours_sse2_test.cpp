// The four-wide loops that WriteShape runs for the contours must write exactly
// the bits of the scalar loops and return the same progress: every shape but
// Step, rising, falling, flat and NaN segments, runs that cross the middle of
// the S-curves and pass p = 1, and every run length around the four-sample
// groups.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "stage_envelope/curve_shapes.h"
#include "support/float_bits.h"

namespace kestrel::stage_envelope {
namespace {

using namespace curve_detail;

std::uint64_t Bits(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

std::uint32_t Bits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The plain scalar loop of each shape.
double ScalarCurve(std::int16_t shape, float start, float delta, float* out, std::int32_t frames,
                   double p, float step_float) {
  const double s = start, d = delta, step = step_float;
  switch (shape) {
    case SHAPE_LINEAR: return WriteCurve(Linear{s, d}, out, frames, p, step);
    case SHAPE_EXP: return WriteCurve(Exp{s, d}, out, frames, p, step);
    case SHAPE_INV_EXP: return WriteCurve(InvExp{s, d}, out, frames, p, step);
    case SHAPE_EXP2: return WriteCurve(Exp2{s, d}, out, frames, p, step);
    case SHAPE_INV_EXP2: return WriteCurve(InvExp2{s, d}, out, frames, p, step);
    case SHAPE_ROOT: return WriteCurve(Root{s, d}, out, frames, p, step);
    case SHAPE_INV_ROOT: return WriteCurve(InvRoot{s, d}, out, frames, p, step);
    case SHAPE_EXP_ROOT: return WriteCurve(ExpRoot{s, d}, out, frames, p, step);
    case SHAPE_INV_EXP_ROOT: return WriteCurve(InvExpRoot{s, d}, out, frames, p, step);
    case SHAPE_S_CRV: return WriteCurve(SCrv{s + 0.5 * d, 2.0 * d}, out, frames, p, step);
    case SHAPE_INV_S_CRV: return WriteCurve(InvSCrv{s, d}, out, frames, p, step);
    case SHAPE_S_CRV2: return WriteCurve(SCrv2{s + 0.5 * d, 4.0 * d}, out, frames, p, step);
    case SHAPE_INV_S_CRV2: return WriteCurve(InvSCrv2{s, d}, out, frames, p, step);
    default: return p;
  }
}

struct Segment {
  float start;
  float delta;
};

const Segment kSegments[] = {
    {0.0f, 0.5f},
    {1.0f, -1.0f},
    {-0.3f, 2.5f},
    {0.7f, 0.0f},
    {test::FloatFromBits(0x7FC12345u), 0.25f},  // a NaN start level
    {0.25f, test::FloatFromBits(0x7FC12345u)},  // a NaN delta
    {1e30f, -3e30f},
};

struct ProgressRun {
  double first_progress;
  float step;
};

// From the start, across the middle, across p = 1, a one-sample segment, and
// a long one whose progress changes in the last bits only.
const ProgressRun kRuns[] = {{0.0, 1.0f / 3.0f}, {0.45, 0.0125f}, {0.5, 0.0625f},
                     {0.96, 0.01f},      {0.0, 1.0f},     {0.0, 1.0f / 9.6e8f}};

const std::int32_t kRunLengths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 37};

const std::int16_t kFourWideShapes[] = {
    SHAPE_LINEAR,   SHAPE_EXP,       SHAPE_INV_EXP,     SHAPE_EXP2,         SHAPE_INV_EXP2,
    SHAPE_ROOT,     SHAPE_INV_ROOT,  SHAPE_EXP_ROOT,    SHAPE_INV_EXP_ROOT, SHAPE_S_CRV,
    SHAPE_INV_S_CRV, SHAPE_S_CRV2,   SHAPE_INV_S_CRV2};

TEST(CurveShapesFourWide, WriteTheScalarBitsAndReturnTheSameProgress) {
  for (const std::int16_t shape : kFourWideShapes) {
    for (const Segment& segment : kSegments) {
      for (const ProgressRun& run : kRuns) {
        for (const std::int32_t frames : kRunLengths) {
          std::vector<float> out(frames + 1, -7.0f), expected(frames + 1, -7.0f);
          const double p = WriteShape(shape, segment.start, segment.delta, out.data(), frames,
                                      run.first_progress, run.step);
          const double expected_p = ScalarCurve(shape, segment.start, segment.delta,
                                                expected.data(), frames, run.first_progress,
                                                run.step);
          const std::string where = "shape " + std::to_string(shape) + ", start " +
                                    std::to_string(segment.start) + ", delta " +
                                    std::to_string(segment.delta) + ", p " +
                                    std::to_string(run.first_progress) + ", " +
                                    std::to_string(frames) + " samples";
          ASSERT_EQ(Bits(p), Bits(expected_p)) << where;
          // One element past the run too: the groups must not write beyond it.
          for (std::int32_t i = 0; i <= frames; ++i) {
            ASSERT_EQ(Bits(out[i]), Bits(expected[i])) << where << ", sample " << i;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace kestrel::stage_envelope
