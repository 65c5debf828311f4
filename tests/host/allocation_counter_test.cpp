/*
 * Runs modules through an Instance and checks that heap allocations made during its process calls
 * are counted, while work outside them adds nothing. The counter is read through free functions
 * and not through an instance, so each test resets it just before the part it measures.
 */
#include "host/allocation_counter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "host/instance.h"
#include "probe_fixture.h"
#include "probe_protocol.h"

namespace kestrel::host {
namespace {

using namespace host_probe;

TEST(AllocationCounter, CountsAnAllocationInsideAProcessCall) {
  Instance instance(ProbeLibrary(), ProbeOptions(32));
  instance.SetList(0, PIN_MODE, MODE_ALLOCATE);
  ResetAudioPathAllocationCount();
  instance.ProcessBlocks(4);
  // One allocation per process call gives at least 4 for four blocks; the check is a lower bound.
  EXPECT_GE(AudioPathAllocationCount(), 4u);
}

TEST(AllocationCounter, CountsTheFrameProbesAllocatingProcessFunction) {
  InstanceOptions options;
  options.host_word = probe::LAYOUT_GUI_PIN_LAST;
  Instance instance(LoadTestModule("frame_probe"), options);
  instance.SetList(0, instance.DspNumberOf("Mode"), probe::MODE_ALLOCATE);
  ResetAudioPathAllocationCount();
  instance.ProcessBlocks(3);
  EXPECT_GE(AudioPathAllocationCount(), 3u);
}

TEST(AllocationCounter, CountsNothingForAModuleThatDoesNotAllocate) {
  Instance instance(ProbeLibrary(), ProbeOptions(32));
  instance.Stream(3, PIN_IN, RampSource(3, 0.0f, 1.0f, 100));
  instance.SetFloat(40, PIN_AUX, 1.0f);
  instance.SetList(50, PIN_MODE, MODE_GUI);
  instance.SetList(70, PIN_MODE, MODE_STATUS);
  instance.SetList(90, PIN_MODE, MODE_SLEEP);
  instance.SetList(120, PIN_MODE, MODE_COPY);
  ResetAudioPathAllocationCount();
  instance.ProcessBlocks(6);
  EXPECT_EQ(AudioPathAllocationCount(), 0u);
  // Three defaults delivered at construction plus the six queued events, all before clock 6 * 32 =
  // 192. This shows that the zero count covers real deliveries and mode changes.
  EXPECT_EQ(PinChanges(instance).size(), 3u + 6u);
}

TEST(AllocationCounter, AllocationsOutsideTheAudioPathAreNotCounted) {
  ResetAudioPathAllocationCount();
  auto outside = std::make_unique<std::vector<int>>(100);
  EXPECT_EQ(AudioPathAllocationCount(), 0u);
}

}  // namespace
}  // namespace kestrel::host
