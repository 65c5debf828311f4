// The 14 contours, seen as the first segment of an envelope.
#include <cmath>
#include <limits>

#include "envelope_fixture.h"

namespace kestrel::test {
namespace {

using CurveShapes = EnvelopeTest;

// Segment 1 with the given shape over n samples from start to target; the
// rest of the envelope is a flat 100-sample segment at the target.
EnvelopePatch FirstSegment(int shape, int frames, float start, float target) {
  EnvelopePatch patch;
  patch.gate = 1.0f;
  patch.start_level = start;
  patch.levels.fill(target);
  patch.times.fill(TimeForFrames(100));
  patch.times[0] = TimeForFrames(frames);
  patch.shapes[0] = shape;
  return patch;
}

TEST_P(CurveShapes, EveryContourMeetsItsNormalisedValuesAndJoinsTheNextSegment) {
  struct Row {
    int shape;
    double c25, c50, c75;  // c(p) at p = 0.25, 0.5, 0.75
  };
  const Row rows[] = {
      {kLinear, 0.25, 0.5, 0.75},
      {kExp, 0.0625, 0.25, 0.5625},
      {kInvExp, 0.4375, 0.75, 0.9375},
      {kExp2, 0.00390625, 0.0625, 0.31640625},
      {kInvExp2, 0.68359375, 0.9375, 0.99609375},
      {kRoot, 0.1339746, 0.2928932, 0.5},
      {kInvRoot, 0.5, 0.7071068, 0.8660254},
      {kExpRoot, 0.0179492, 0.0857864, 0.25},
      {kInvExpRoot, 0.75, 0.9142136, 0.9820508},
      {kSCrv, 0.375, 0.5, 0.625},
      {kInvSCrv, 0.125, 0.5, 0.875},
      {kSCrv2, 0.4375, 0.5, 0.5625},
      {kInvSCrv2, 0.03125, 0.5, 0.96875},
  };
  // S = -0.5, D = 1: the output is c(p) - 0.5.
  for (const Row& row : rows) {
    const auto& out = MakeRig(FirstSegment(row.shape, 4, -0.5f, 0.5f)).Render(8);
    SCOPED_TRACE("shape " + std::to_string(row.shape));
    EXPECT_EQ(out[0], -0.5f);
    EXPECT_NEAR(out[1], row.c25 - 0.5, 1e-7);
    EXPECT_NEAR(out[2], row.c50 - 0.5, 1e-7);
    EXPECT_NEAR(out[3], row.c75 - 0.5, 1e-7);
    EXPECT_EQ(out[4], 0.5f);
  }
}

TEST_P(CurveShapes, AFallingContourMirrorsTheRisingOne) {
  const auto& out = MakeRig(FirstSegment(kExp, 4, 1.0f, 0.0f)).Render(8);
  ExpectCheckpoints(out, {{0, 1.0f}, {1, 0.9375f}, {2, 0.75f}, {3, 0.4375f}, {4, 0.0f}}, 0.0f);
}

TEST_P(CurveShapes, WithNoDeltaEveryShapeHoldsItsStart) {
  for (int shape = kLinear; shape <= kStep; ++shape) {
    const auto& out = MakeRig(FirstSegment(shape, 40, 0.3f, 0.3f)).Render(60);
    for (int i = 0; i < 60; ++i) ASSERT_EQ(out[i], 0.3f) << "shape " << shape << " sample " << i;
  }
}

TEST_P(CurveShapes, AStepSegmentOutputsItsTargetFromItsFirstSample) {
  EnvelopePatch patch = FirstSegment(kStep, 3, 0.2f, 0.8f);
  patch.levels[1] = 0.3f;
  patch.times[1] = TimeForFrames(10);
  ExpectCheckpoints(MakeRig(patch).Render(16),
                    {{0, 0.8f}, {1, 0.8f}, {2, 0.8f}, {3, 0.8f}, {4, Linear(0.8f, 0.3f, 1, 10)}});
}

// After the sustain point a Step segment must still end after its samples,
// even when it is longer than one call.
TEST_P(CurveShapes, AStepReleaseLongerThanACallEndsAfterItsLength) {
  EnvelopePatch patch = FirstSegment(kLinear, 10, 0.0f, 0.6f);
  patch.sustain_stage = 1;
  patch.shapes[1] = kStep;
  patch.levels[1] = 0.2f;
  patch.times[1] = TimeForFrames(5000);
  patch.levels[2] = 0.9f;
  patch.times[2] = TimeForFrames(10);
  EnvelopeRig& rig = MakeRig(patch);
  rig.SetFloatAt(20, kGatePin, 0.0f);
  ExpectCheckpoints(rig.Render(5100), {{19, 0.6f},
                                       {20, 0.2f},
                                       {5019, 0.2f},
                                       {5020, 0.2f},
                                       {5025, Linear(0.2f, 0.9f, 5, 10)},
                                       {5030, 0.9f}});
}

// Progress carried between calls as a float can pass 1 by a few ulps at the
// end of a long segment (at one sample per call, 20000 samples are enough);
// the root contours must not turn that into NaN.
TEST_P(CurveShapes, LongRootSegmentsStayFiniteAndWithinTheirLevels) {
  for (int shape : {kRoot, kExpRoot, kInvRoot, kInvExpRoot}) {
    const int frames = 20000;
    const auto& out = MakeRig(FirstSegment(shape, frames, 0.0f, 1.0f)).Render(frames + 10);
    float previous = 0.0f;
    for (int i = 0; i < frames; ++i) {
      ASSERT_TRUE(std::isfinite(out[i])) << "shape " << shape << " sample " << i;
      ASSERT_GE(out[i], previous) << "shape " << shape << " sample " << i;
      ASSERT_LE(out[i], 1.0f + 1e-4f) << "shape " << shape << " sample " << i;
      previous = out[i];
    }
  }
}

// Finite levels further apart than the largest float: every contour stays
// finite instead of starting at infinity x 0.
TEST_P(CurveShapes, LevelsFurtherApartThanTheLargestFloatGiveAFiniteContour) {
  constexpr float kMax = std::numeric_limits<float>::max();
  for (const float sign : {1.0f, -1.0f}) {
    for (int shape = kLinear; shape <= kStep; ++shape) {
      const float start = -sign * kMax, target = sign * kMax;
      const auto& out = MakeRig(FirstSegment(shape, 40, start, target)).Render(60);
      for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(std::isfinite(out[i])) << "shape " << shape << " sample " << i << ": " << out[i];
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, CurveShapes, ::testing::Values(1, 64, 4096), BlockSizeName);

}  // namespace
}  // namespace kestrel::test
