/*
 * Builds patches, mostly of probe instances, and checks how Connect, SetStartFeed and Queue shape
 * what an instance reads. Starting a patch sorts the instances by their connections, rejects
 * cycles and lets a connected input read the producer's buffer directly. Processing then runs each
 * block in that order and forwards output statuses to the connected inputs at their clock.
 * Expected samples follow from the probe's arithmetic, in which Out is In plus Aux by default.
 */
#include "host/patch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/allocation_counter.h"
#include "host/host_error.h"
#include "host/module_library.h"
#include "probe_fixture.h"

namespace kestrel::host {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace host_probe;

PatchOptions Options(std::int32_t block_size_frames) {
  PatchOptions options;
  options.block_size_frames = block_size_frames;
  return options;
}

// An empty result means that the patch started, which fails the checks on the message.
std::string StartErrorOf(Patch& patch) {
  try {
    patch.Start();
  } catch (const HostError& error) {
    return error.what();
  }
  return "";
}

TEST(Patch, AConnectedInputReadsTheProducersBufferInTheSameBlock) {
  Patch patch(Options(32));
  // The consumer is added first, so only the dependency order puts the producer before it.
  const InstanceId consumer = patch.Add(ProbeLibrary());
  const InstanceId producer = patch.Add(ProbeLibrary());
  patch.Connect(producer, PIN_OUT, consumer, PIN_IN);
  patch.SetStartFeed(producer, PIN_MODE, PinFeed::Integer(MODE_CLOCK));
  patch.Start();
  EXPECT_THAT(patch.RunOrder(), ElementsAre(producer, consumer));
  // Equal addresses mean that nothing is copied between the two, so the consumer is right only
  // when it runs after the producer.
  EXPECT_EQ(patch.At(consumer).Buffer(PIN_IN), patch.At(producer).Buffer(PIN_OUT));

  for (std::uint32_t block = 0; block < 3; ++block) {
    patch.ProcessBlock();
    const auto out = OutputOf(patch.At(consumer), PIN_OUT);
    // The producer writes the clock and the consumer adds its Aux default of -0.25: frame 5 of
    // block 2 is 2 * 32 + 5 - 0.25 = 68.75.
    for (std::uint32_t i = 0; i < 32; ++i) ASSERT_EQ(out[i], static_cast<float>(block * 32 + i) - 0.25f);
  }
  EXPECT_EQ(patch.Clock(), 96u);
}

TEST(Patch, AChainRunsInDependencyOrder) {
  Patch patch(Options(16));
  const InstanceId last = patch.Add(ProbeLibrary());
  const InstanceId middle = patch.Add(ProbeLibrary());
  const InstanceId first = patch.Add(ProbeLibrary());
  patch.Connect(middle, "Out", last, "In");
  patch.Connect(first, "Out", middle, "Aux");
  patch.SetStartFeed(first, PIN_MODE, PinFeed::Integer(MODE_CLOCK));
  // Start is not called here, so the first ProcessBlock has to start the patch and settle the
  // order.
  patch.ProcessBlock();
  EXPECT_THAT(patch.RunOrder(), ElementsAre(first, middle, last));
  // middle: 0.5 + clock; last: that - 0.25.
  EXPECT_EQ(OutputOf(patch.At(last), PIN_OUT)[7], 7.25f);
}

TEST(Patch, ACycleIsRejectedNamingItsInstances) {
  Patch patch(Options(16));
  const InstanceId a = patch.Add(ProbeLibrary());
  const InstanceId b = patch.Add(ProbeLibrary());
  const InstanceId outside = patch.Add(ProbeLibrary());
  patch.Connect(a, PIN_OUT, b, PIN_IN);
  patch.Connect(b, PIN_OUT, a, PIN_IN);
  // This instance hangs on the cycle without being part of it.
  patch.Connect(b, PIN_OUT, outside, PIN_AUX);
  const std::string message = StartErrorOf(patch);
  EXPECT_THAT(message, HasSubstr("cycle"));
  EXPECT_THAT(message, HasSubstr("0 ("));
  EXPECT_THAT(message, HasSubstr("1 ("));
  EXPECT_FALSE(patch.Started());

  Patch self(Options(16));
  const InstanceId alone = self.Add(ProbeLibrary());
  self.Connect(alone, PIN_OUT, alone, PIN_AUX);
  EXPECT_THAT(StartErrorOf(self), HasSubstr("cycle"));
}

TEST(Patch, ConnectionsNeedAFloatOutputAndAFreeFloatInput) {
  Patch patch(Options(16));
  const InstanceId a = patch.Add(ProbeLibrary());
  const InstanceId b = patch.Add(ProbeLibrary());
  EXPECT_THROW(patch.Connect(a, PIN_IN, b, PIN_IN), HostError);
  EXPECT_THROW(patch.Connect(a, PIN_OUT, b, PIN_MODE), HostError);
  EXPECT_THROW(patch.Connect(a, PIN_OUT, b, PIN_OUT), HostError);
  EXPECT_THROW(patch.Connect(a, PIN_OUT, 7, PIN_IN), HostError);
  // The refused attempts above must leave this input free, or the valid connection would fail.
  // Once made, it bars a second producer and a start feed.
  patch.Connect(a, PIN_OUT, b, PIN_IN);
  EXPECT_THROW(patch.Connect(a, PIN_OUT, b, PIN_IN), HostError);
  EXPECT_THROW(patch.SetStartFeed(b, PIN_IN, PinFeed::Float(1.0f)), HostError);
}

TEST(Patch, NoModuleOutputDrivesASampleLinkInput) {
  Patch patch(Options(16));
  const InstanceId envelope = patch.Add(ModuleLibrary::Load(ModulePath("stage_envelope", KESTREL_MODULE_DIR)));
  const InstanceId player = patch.Add(ModuleLibrary::Load(ModulePath("sample_player", KESTREL_MODULE_DIR)));
  try {
    patch.Connect(envelope, "Env.Out", player, kSampleLinkPinName);
    FAIL() << "connected";
  } catch (const HostError& error) {
    EXPECT_THAT(error.what(), HasSubstr("carries a sample bank's table address; only a bank drives it"));
  }
  // The same output fits an ordinary input, so the refusal above comes from the sample link pin.
  patch.Connect(envelope, "Env.Out", player, "Gate/Trigger");
}

struct ForwardCase {
  std::int32_t block_size_frames;
  std::uint32_t blocks;
  std::vector<ProcessCall> consumer_calls;
};

class PatchForwardTest : public ::testing::TestWithParam<ForwardCase> {};

// The producer sends STATUS_STREAMING for clock 3 in its first call; every
// connected input gets it at clock 3, inside whichever block holds that clock.
TEST_P(PatchForwardTest, AnOutputStatusReachesEveryConnectedInputAtItsClock) {
  const ForwardCase& c = GetParam();
  Patch patch(Options(c.block_size_frames));
  const InstanceId producer = patch.Add(ProbeLibrary());
  const InstanceId first = patch.Add(ProbeLibrary());
  const InstanceId second = patch.Add(ProbeLibrary());
  patch.Connect(producer, PIN_OUT, first, PIN_IN);
  patch.Connect(producer, PIN_OUT, second, PIN_AUX);
  patch.SetStartFeed(producer, PIN_MODE, PinFeed::Integer(MODE_STATUS));
  patch.Start();
  // Drops the defaults delivered by Start, so the logs hold just what the blocks bring.
  patch.At(first).Log().Clear();
  patch.At(second).Log().Clear();
  // Counting begins after Start, so the check covers block processing alone.
  ResetAudioPathAllocationCount();
  patch.ProcessBlocks(c.blocks);
  EXPECT_EQ(AudioPathAllocationCount(), 0u);

  EXPECT_THAT(PinChanges(patch.At(first)), ElementsAre(PinChange{PIN_IN, STATUS_STREAMING, 3, 1.0f}));
  EXPECT_THAT(PinChanges(patch.At(second)), ElementsAre(PinChange{PIN_AUX, STATUS_STREAMING, 3, 1.0f}));
  EXPECT_EQ(ProcessCalls(patch.At(first)), c.consumer_calls);
}

// Each call lists offset in the block, frame count and clock. A block is cut where the status
// falls: 64 frames become 3 from clock 0 and 61 from clock 3. With blocks of 2, clock 3 is the
// second frame of the second block, which splits into 1 and 1. With blocks of 1 it falls on a
// block's start and nothing is cut.
INSTANTIATE_TEST_SUITE_P(
    BlockSizes, PatchForwardTest,
    ::testing::Values(ForwardCase{64, 1, {{0, 3, 0}, {3, 61, 3}}},
                      ForwardCase{2, 2, {{0, 2, 0}, {0, 1, 2}, {1, 1, 3}}},
                      ForwardCase{1, 4, {{0, 1, 0}, {0, 1, 1}, {0, 1, 2}, {0, 1, 3}}}));

TEST(Patch, UnconnectedInputsTakeConstantsTimedValuesAndStreams) {
  Patch patch(Options(16));
  const InstanceId id = patch.Add(ProbeLibrary());
  // With Aux at 0 the output equals In.
  patch.SetStartFeed(id, PIN_AUX, PinFeed::Float(0.0f));
  patch.SetStartFeed(id, PIN_IN, PinFeed::Float(1.0f));
  patch.Start();
  patch.Queue(id, 4, PIN_IN, PinFeed::Float(2.0f));
  // The ramp's first value lands on frame 8 and it climbs by 1 per frame, so this block ends at 7;
  // the next block stays at the ramp's end value of 8.
  patch.Queue(id, 8, PIN_IN, PinFeed::Stream(RampSource(8, 0.0f, 8.0f, 8)));
  patch.ProcessBlock();
  EXPECT_THAT(OutputOf(patch.At(id), PIN_OUT),
              ElementsAre(1, 1, 1, 1, 2, 2, 2, 2, 0, 1, 2, 3, 4, 5, 6, 7));
  patch.ProcessBlock();
  EXPECT_THAT(OutputOf(patch.At(id), PIN_OUT), ::testing::Each(8.0f));
}

}  // namespace
}  // namespace kestrel::host
