// The four-wide loops that WriteShape runs for the contours must write exactly
// the bits of the scalar loops and return the same progress: every shape but
// Step, rising, falling, flat and NaN segments, runs that cross the middle of
// the S-curves and pass p = 1, every run length around the four-sample
// groups, and runs whose progress sums round, where four-apart lanes would
// drift from the scalar chain.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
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

// From the start, across the middle, across p = 1, a one-sample segment, a
// long one whose progress changes in the last bits only, progress values
// that are no floats, float ones whose sums round (a tiny p with a large
// step), and a falling one that stays above 0 (below it the root of p is a
// NaN, and which of two NaNs a sum keeps is the compiler's choice).
const ProgressRun kRuns[] = {{0.0, 1.0f / 3.0f},  {0.45, 0.0125f},       {0.5, 0.0625f},
                             {0.96, 0.01f},       {0.0, 1.0f},           {0.0, 1.0f / 9.6e8f},
                             {0.1, 0.1f},         {1.7200196128497325e-11, 0.8996782898902893f},
                             {0.75, -0.01f},      {4.5330966758072577e-10, 0.8362910151481628f}};

const std::int32_t kRunLengths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 18, 19, 37, 64};

const std::int16_t kFourWideShapes[] = {
    SHAPE_LINEAR,   SHAPE_EXP,       SHAPE_INV_EXP,     SHAPE_EXP2,         SHAPE_INV_EXP2,
    SHAPE_ROOT,     SHAPE_INV_ROOT,  SHAPE_EXP_ROOT,    SHAPE_INV_EXP_ROOT, SHAPE_S_CRV,
    SHAPE_INV_S_CRV, SHAPE_S_CRV2,   SHAPE_INV_S_CRV2};

::testing::AssertionResult WritesTheScalarBits(std::int16_t shape, float start, float delta,
                                               double first_progress, float step,
                                               std::int32_t frames) {
  std::vector<float> out(frames + 1, -7.0f), expected(frames + 1, -7.0f);
  const double p = WriteShape(shape, start, delta, out.data(), frames, first_progress, step);
  const double expected_p =
      ScalarCurve(shape, start, delta, expected.data(), frames, first_progress, step);
  const auto where = [&] {
    char text[160];
    std::snprintf(text, sizeof text,
                  "shape %d, start %.9g, delta %.9g, p %.17g, step %.9g, %d samples", shape,
                  start, delta, first_progress, step, frames);
    return std::string(text);
  };
  if (Bits(p) != Bits(expected_p)) return ::testing::AssertionFailure() << where() << ": progress";
  // One element past the run too: the groups must not write beyond it.
  for (std::int32_t i = 0; i <= frames; ++i) {
    if (Bits(out[i]) != Bits(expected[i])) {
      return ::testing::AssertionFailure() << where() << ", sample " << i;
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(CurveShapesFourWide, WriteTheScalarBitsAndReturnTheSameProgress) {
  for (const std::int16_t shape : kFourWideShapes) {
    for (const Segment& segment : kSegments) {
      for (const ProgressRun& run : kRuns) {
        for (const std::int32_t frames : kRunLengths) {
          ASSERT_TRUE(WritesTheScalarBits(shape, segment.start, segment.delta,
                                          run.first_progress, run.step, frames));
        }
      }
    }
  }
}

// Whether the progress of a run computed as two lanes of sums four steps apart
// differs anywhere from the scalar chain p += step.
bool FourApartSumsDrift(double p, double step, std::int32_t frames) {
  double lanes[4] = {p, p + step, 0.0, 0.0};
  lanes[2] = lanes[1] + step;
  lanes[3] = lanes[2] + step;
  double chain = p;
  for (std::int32_t k = 0; k <= frames; ++k) {
    if (k >= 4) lanes[k % 4] += 4.0 * step;
    if (Bits(lanes[k % 4]) != Bits(chain)) return true;
    chain += step;
  }
  return false;
}

// Float progress and steps as the engine keeps them, over many magnitudes:
// whether a run's sums stay exact is decided per run, and a run that rounds
// must still follow the scalar chain.
TEST(CurveShapesFourWide, FollowTheScalarChainForFloatProgressOfAnyMagnitude) {
  std::mt19937 random(14);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::uniform_int_distribution<std::int32_t> exponent(-36, 0);
  std::uniform_int_distribution<std::int32_t> length(16, 80);
  int drifting_runs = 0;
  for (int i = 0; i < 3000; ++i) {
    const float first_progress = std::ldexp(unit(random), exponent(random));
    const float step = std::ldexp(unit(random), exponent(random) / 3);
    const std::int32_t frames = length(random);
    if (FourApartSumsDrift(first_progress, step, frames)) ++drifting_runs;
    ASSERT_TRUE(WritesTheScalarBits(SHAPE_LINEAR, 0.0f, 1.0f, first_progress, step, frames));
    ASSERT_TRUE(WritesTheScalarBits(SHAPE_S_CRV, -0.25f, 0.75f, first_progress, step, frames));
  }
  // Runs that only the scalar chain gets right must be among them.
  EXPECT_GT(drifting_runs, 10);
}

}  // namespace
}  // namespace kestrel::stage_envelope
