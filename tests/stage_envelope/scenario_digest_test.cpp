// Scenarios whose rendered bits must be the same from the Linux and the
// Windows library: both compare against scenario_digests.txt, written from
// the Linux build with KESTREL_WRITE_DIGESTS=1.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "envelope_rig.h"
#include "host/instance.h"
#include "host/module_library.h"
#include "host/thread_float_state.h"
#include "support/render_digest.h"

namespace kestrel::test {
namespace {

// Renders a fixed set of scenarios and compares a digest of each output with the committed file,
// so that a change in a single output bit shows up. Scenarios builds the list afresh for each run;
// RenderScenarios makes a rig for each entry, lets its queue function schedule the input, renders,
// and files the digest under the scenario's name. That name is the key in the map, so two
// scenarios with one name would leave only the later digest. Changing a patch, an event clock or a
// frame count changes the digest, and the file must then be written again.
struct Scenario {
  const char* name;
  RigOptions options;
  int frames;
  EnvelopePatch patch;
  std::function<void(EnvelopeRig&)> queue;
};

EnvelopePatch Mixed() {
  EnvelopePatch patch;
  patch.start_level = 0.05f;
  patch.levels = {0.9f, 0.35f, 0.7f, -0.2f, 0.6f, 0.15f, 0.8f, -0.6f, 0.45f, 0.3f, 0.95f, 0.0f};
  patch.times = {1.3f, 2.7f, 0.9f, 4.1f, 1.7f, 3.3f, 0.7f, 2.9f, 1.1f, 3.7f, 2.3f, 5.0f};
  patch.shapes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  return patch;
}

std::vector<Scenario> Scenarios() {
  std::vector<Scenario> scenarios;
  {
    EnvelopePatch patch = Mixed();
    scenarios.push_back({"one_shot_every_shape_44100_block64", {64, 44100.0f}, 40000, patch,
                         [](EnvelopeRig& rig) {
                           rig.SetFloatAt(100, kGatePin, 1.0f);
                           rig.SetFloatAt(20000, kGatePin, 0.0f);
                           rig.SetFloatAt(21111, kGatePin, 1.0f);
                         }});
  }
  {
    EnvelopePatch patch = Mixed();
    // With the gate high the envelope loops from point 2 up to point 6. The rise at 7 falls inside
    // a 100-sample block, while the fall at 45000 starts one.
    patch.sustain_stage = 6;
    patch.repeat_from_stage = 2;
    patch.retrigger_mode = kPickUp;
    patch.repeat_mode = kPickUp;
    patch.shapes = {5, 7, 9, 11, 12, 6, 8, 10, 0, 1, 2, 3};
    scenarios.push_back({"sustain_repeat_lfo_level_48000_block100", {100, 48000.0f}, 60000, patch,
                         [](EnvelopeRig& rig) {
                           rig.StreamFrom(0, kLevel1Pin + 1, host::SineLfoSource(0, 3777.0, 0.3f, 0.4f));
                           rig.SetFloatAt(7, kGatePin, 1.0f);
                           rig.SetFloatAt(45000, kGatePin, 0.0f);
                         }});
  }
  {
    EnvelopePatch patch = Mixed();
    patch.time_mode = 1;
    patch.times.fill(0.013f);
    patch.fast_gate = 1;
    patch.retrigger_mode = kPickUp;
    std::vector<float> gate(30000);
    // A square wave that begins high: samples 0 to 732 are 0.8, 733 to 1465 are 0. Since 733 is no
    // multiple of the 512-sample block, the edges land at changing offsets.
    for (std::size_t i = 0; i < gate.size(); ++i) gate[i] = (i / 733) % 2 == 0 ? 0.8f : 0.0f;
    // The gate vector is captured by value because the function runs after this scope has ended.
    scenarios.push_back({"fast_gate_square_192000_block512", {512, 192000.0f}, 30000, patch,
                         [gate](EnvelopeRig& rig) { rig.StreamSamples(kGatePin, gate); }});
  }
  {
    EnvelopePatch patch = Mixed();
    patch.gate = 1.0f;
    patch.repeat_from_stage = 0;
    patch.times.fill(0.02f);
    scenarios.push_back({"repeat_start_streaming_ratio_8000_block1", {1, 8000.0f}, 20000, patch,
                         [](EnvelopeRig& rig) {
                           // A pin value of 0.1 means ratio 1.00, so the ramp's end values stand
                           // for ratios 0.50 and 3.00.
                           rig.StreamFrom(0, kTimeScalerPin, host::RampSource(0, 0.05f, 0.3f, 15000));
                         }});
  }
  return scenarios;
}

std::string DigestFilePath() {
  return host::NativeLibraryPath(std::string(KESTREL_SOURCE_DIR) +
                                 "/tests/stage_envelope/scenario_digests.txt");
}

std::map<std::string, std::uint64_t> RenderScenarios(
    const std::optional<host::ThreadFloatState>& thread_state = std::nullopt) {
  std::map<std::string, std::uint64_t> rendered;
  for (Scenario& scenario : Scenarios()) {
    // The state has to be in the options before the rig is built from them. Without an argument it
    // stays empty.
    scenario.options.thread_float_state = thread_state;
    EnvelopeRig rig(scenario.patch, scenario.options);
    scenario.queue(rig);
    const std::vector<float>& out = rig.Render(scenario.frames);
    // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and do
    // not compile in a function that returns a map.
    EXPECT_EQ(rig.AudioPathAllocations(), 0u) << scenario.name;
    EXPECT_EQ(rig.Instance().FloatState().MismatchCount(), 0u)
        << scenario.name << ": " << rig.Instance().FloatState().Report();
    RenderDigest digest;
    digest.Add(out.data(), static_cast<std::size_t>(scenario.frames));
    rendered[scenario.name] = digest.Value();
  }
  return rendered;
}

TEST(EnvelopeScenarios, EveryScenarioRendersTheCommittedBits) {
  const std::map<std::string, std::uint64_t> rendered = RenderScenarios();
  // A writing run stores what it rendered and returns without comparing, so it says nothing about
  // whether the bits changed.
  if (ShouldWriteDigests()) {
    ASSERT_TRUE(WriteDigestFile(DigestFilePath(), rendered)) << DigestFilePath();
    return;
  }
  EXPECT_EQ(DigestFileDifferences(DigestFilePath(), rendered), "");
}

// Whatever precision and rounding the host's thread runs at, the envelope
// renders the same bits, and every call leaves the thread as it found it.
class EnvelopeScenariosUnderHostThreadState
    : public ::testing::TestWithParam<host::NamedThreadFloatState> {};

// There is no writing branch here, so digests are never recorded under a host thread state chosen
// by a parameter.
TEST_P(EnvelopeScenariosUnderHostThreadState, RenderTheCommittedBits) {
  EXPECT_EQ(DigestFileDifferences(DigestFilePath(), RenderScenarios(GetParam().state)), "");
}

INSTANTIATE_TEST_SUITE_P(States, EnvelopeScenariosUnderHostThreadState,
                         ::testing::ValuesIn(host::HostThreadFloatStates()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrel::test
