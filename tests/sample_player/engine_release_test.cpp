// Release tails through the reference host: where the far bound moves when the
// gate goes off, for the Sample and the User points, forward and backward.
#include <gtest/gtest.h>

#include "sample_player/player_fixture.h"

namespace kestrel::test {
namespace {

using namespace player_pin;

class EngineRelease : public PlayerTest {
 protected:
  void PlayAndRelease(std::uint32_t release_clock) {
    QueueGate(0, true);
    QueueGate(release_clock, false);
  }
};

TEST_P(EngineRelease, TheReleaseMovesTheFarBoundToTheEndPointOfTheSelectedSource) {
  // A 32-frame sample whose record loops 8..15 and ends at 24, or the same
  // loop as User percentages (3.2 frames per pin unit) with the User start
  // and end of the case. Loop/Rel, released at sample 30.
  struct Case {
    const char* name;
    bool user_points;
    float ratio;
    float user_start_percent;
    float user_end_percent;
    FrameSequence frames;
  };
  const Case cases[] = {
      {"Sample points forward play on to the end point", false, 1.0f, 0, 0,
       FrameSequence().Run(0, 15).Run(8, 15).Run(8, 13).Run(14, 22)},
      {"User points forward play on to the User end", true, 1.0f, 0, 75,
       FrameSequence().Run(0, 15).Run(8, 15).Run(8, 13).Run(14, 22)},
      // User end 25 % is frame 8, so its last frame (7) lies behind the loop.
      {"User points released past the User end play to the last frame", true, 1.0f, 0, 25,
       FrameSequence().Run(0, 15).Run(8, 15).Run(8, 13).Run(14, 30)},
      // Backward play starts one frame below the end point (23) and loops 15..8.
      {"Sample points backward play on down to the start point", false, -1.0f, 0, 0,
       FrameSequence().Run(22, 8).Run(15, 8).Run(15, 8).Run(7, 0)},
      {"User points backward play on down to the User start", true, -1.0f, 12.5f, 75,
       FrameSequence().Run(22, 8).Run(15, 8).Run(15, 8).Run(7, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    if (c.user_points) {
      Bank().SetMono(0, NumberedFrames(32), Points(kPlayModeEnd, 0, 32, 0, 32));
      StartList(kPlayParams, 1);
      StartList(kUserPlayMode, kPlayModeLoopRelease);
      StartFloat(kUserStart, Percent(c.user_start_percent));
      StartFloat(kUserEnd, Percent(c.user_end_percent));
      StartFloat(kUserLoopStart, Percent(25));
      StartFloat(kUserLoopEnd, Percent(50));
    } else {
      Bank().SetMono(0, NumberedFrames(32), Points(kPlayModeLoopRelease, 0, 24, 8, 16));
    }
    StartFloat(kRate, Ratio(c.ratio));
    Start();
    PlayAndRelease(30);
    const FrameSequence expected = FrameSequence(c.frames).SilenceTo(64);
    EXPECT_TRUE(SameSamples(FrameNumbers(Render(64).left), expected.Frames()));
  }
}

TEST_P(EngineRelease, AReleaseDuringABackwardPassOfAnAlternateLoopFinishesThePass) {
  // The alternate loop bounces on 16 and 8. The gate goes off at sample 20 on
  // the way down; the bounce on the loop start turns the note forward, and
  // that bounce applies the release region, so the note plays on to the end
  // point at every block size (the note's end must not depend on where the
  // host starts its calls).
  Bank().SetMono(0, NumberedFrames(32),
                 Points(kPlayModeLoopRelease, 0, 24, 8, 16, SampleLoopMode::kAlternate));
  Start();
  PlayAndRelease(20);
  FrameSequence expected;
  expected.Run(0, 16).Run(15, 8).Run(9, 22);
  expected.SilenceTo(64);
  EXPECT_TRUE(SameSamples(FrameNumbers(Render(64).left), expected.Frames()));
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, EngineRelease, ::testing::ValuesIn(kPlayerBlockSizes),
                         BlockSizeName);

}  // namespace
}  // namespace kestrel::test
