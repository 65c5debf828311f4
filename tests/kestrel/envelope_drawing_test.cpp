/*
 * Checks the arithmetic behind the envelope picture: the contour of each shape from 0 to 1, the
 * length of a segment in seconds, and the curve that joins them. The first two tests fix contour
 * and time on their own, and the third relies on both when it works out where the points of a
 * whole envelope must lie.
 */
#include <gtest/gtest.h>

#include "tools/kestrel/envelope_drawing.h"

namespace kestrel::tool {
namespace {

TEST(EnvelopeDrawing, ContoursMatchTheNormalisedShapeValues) {
  struct Case {
    int shape;
    double at_quarter, at_half, at_three_quarters;
  };
  // Shapes 2, 4, 6 and 8 are the shape before them turned half round, so shape 2 at 0.25 is 1 -
  // 0.5625 = 0.4375. The roots are rounded to seven decimals, which the tolerance of 1e-7 allows
  // for.
  const Case cases[] = {
      {0, 0.25, 0.5, 0.75},          {1, 0.0625, 0.25, 0.5625},         {2, 0.4375, 0.75, 0.9375},
      {3, 0.00390625, 0.0625, 0.31640625}, {4, 0.68359375, 0.9375, 0.99609375}, {5, 0.1339746, 0.2928932, 0.5},
      {6, 0.5, 0.7071068, 0.8660254}, {7, 0.0179492, 0.0857864, 0.25},  {8, 0.75, 0.9142136, 0.9820508},
      {9, 0.375, 0.5, 0.625},        {10, 0.125, 0.5, 0.875},           {11, 0.4375, 0.5, 0.5625},
      {12, 0.03125, 0.5, 0.96875},   {13, 1.0, 1.0, 1.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(ShapeContour(c.shape, 0.25), c.at_quarter, 1e-7) << "shape " << c.shape;
    EXPECT_NEAR(ShapeContour(c.shape, 0.5), c.at_half, 1e-7) << "shape " << c.shape;
    EXPECT_NEAR(ShapeContour(c.shape, 0.75), c.at_three_quarters, 1e-7) << "shape " << c.shape;
    // Shape 13 is at 1 at all three inner points, so it isn't asked to start from 0.
    if (c.shape != 13) {
      EXPECT_NEAR(ShapeContour(c.shape, 0.0), 0.0, 1e-12) << "shape " << c.shape;
      EXPECT_NEAR(ShapeContour(c.shape, 1.0), 1.0, 1e-12) << "shape " << c.shape;
    }
  }
}

TEST(EnvelopeDrawing, SegmentTimesFollowTimeModeAndRatio) {
  // Buffer values: time 0.1 (shown 1.00), ratio 0.1 (shown 1.00).
  EXPECT_NEAR(SegmentSeconds(0.1f, 0.1f, 0), 1.0, 1e-6);
  // The same product as above, now 1.00 ms instead of 1.00 s.
  EXPECT_NEAR(SegmentSeconds(0.1f, 0.1f, 1), 0.001, 1e-9);
  EXPECT_NEAR(SegmentSeconds(0.1f, 0.2f, 0), 2.0, 1e-6);
}

TEST(EnvelopeDrawing, CurvePassesThroughEveryLevelPointAndMarksSustainAndRepeat) {
  EnvelopeSnapshot envelope;
  envelope.start_level = 0.1f;
  envelope.levels = {0.5f, 0.2f, 0.8f, 0.0f, 0, 0, 0, 0, 0, 0, 0, 0};
  envelope.times = {0.01f, 0.02f, 0.0f, 0.03f, 0, 0, 0, 0, 0, 0, 0, 0};  // 0.1 s, 0.2 s, 0, 0.3 s
  envelope.shapes = {1, 9, 0, 13, 0, 0, 0, 0, 0, 0, 0, 0};
  envelope.sustain_stage = 2;
  envelope.repeat_stage = 1;
  envelope.time_ratio = 0.1f;
  // Starting at 0.5 s, the segments end at 0.6, 0.8, 0.8 and 1.1 s.
  const EnvelopeDrawing drawing = DrawEnvelope(envelope, 0.5, 4);

  ASSERT_FALSE(drawing.curve.empty());
  EXPECT_DOUBLE_EQ(drawing.curve.front().seconds, 0.5);
  EXPECT_FLOAT_EQ(drawing.curve.front().value, 0.1f);
  // Returns the first point at that time, so it can't tell apart the several points at 0.8 s.
  auto value_at = [&](double seconds) {
    for (const CurvePoint& point : drawing.curve) {
      if (std::abs(point.seconds - seconds) < 1e-6) return point.value;
    }
    ADD_FAILURE() << "no point at " << seconds;
    return 0.0;
  };
  EXPECT_NEAR(value_at(0.6), 0.5, 1e-6);
  EXPECT_NEAR(value_at(0.525), 0.1 + 0.4 * 0.0625, 1e-6);  // Exp at p = 0.25
  EXPECT_NEAR(value_at(0.7), 0.5 - 0.3 * 0.5, 1e-6);        // S_Crv at p = 0.5
  ASSERT_TRUE(drawing.sustain_seconds);
  // Stage 2 ends at 0.5 + 0.1 + 0.2 s.
  EXPECT_NEAR(*drawing.sustain_seconds, 0.8, 1e-6);
  ASSERT_TRUE(drawing.repeat_seconds);
  EXPECT_NEAR(*drawing.repeat_seconds, 0.6, 1e-6);
  // The zero-length segment 3 jumps to 0.8; the Step segment 4 jumps to its target at its start.
  EXPECT_NEAR(drawing.curve.back().seconds, 1.1, 1e-6);
  EXPECT_NEAR(drawing.curve.back().value, 0.0, 1e-6);
  bool jumped_to_step_target = false;
  for (std::size_t i = 1; i < drawing.curve.size(); ++i) {
    // Looks for neighbouring points that drop from 0.8 to 0 at 0.8 s, where segment 4 starts. The
    // end value alone wouldn't show this, since a slope would reach 0 at 1.1 s as well.
    if (std::abs(drawing.curve[i].seconds - 0.8) < 1e-6 && drawing.curve[i].value == 0.0 &&
        drawing.curve[i - 1].value > 0.79) {
      jumped_to_step_target = true;
    }
  }
  EXPECT_TRUE(jumped_to_step_target);
}

}  // namespace
}  // namespace kestrel::tool
