// Life cycle: many short lives, many instances at once, and new sample rates
// and block sizes between runs.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "host_frame/opcodes.h"
#include "tools/validate/scenario_rounds.h"
#include "tools/validate/validate_host.h"

namespace kestrel::validate {
namespace {

// Compares raw bytes, which is stricter than ==: 0.0 and -0.0 count as different, while two NaNs
// with the same bits count as equal. Both buffers must hold at least frames floats.
bool SameBits(const float* a, const float* b, std::int32_t frames) {
  return std::memcmp(a, b, static_cast<std::size_t>(frames) * sizeof(float)) == 0;
}

// Pins without a buffer are left out, so callers read Buffer(dsp) for a returned number without a
// null check. The entries are DSP pin numbers, not positions among the outputs.
std::vector<std::int32_t> AudioOutputs(const host::Instance& instance) {
  std::vector<std::int32_t> outputs;
  for (std::int32_t dsp = 0; dsp < instance.DspPinCount(); ++dsp) {
    const host::PinInfo& pin = instance.DspPin(dsp);
    if (!pin.IsInput() && pin.datatype == DT_FSAMPLE && instance.Buffer(dsp) != nullptr) outputs.push_back(dsp);
  }
  return outputs;
}

// Each instance is destroyed at the end of its loop pass, so no two of these lives overlap.
// Nothing is compared here: the test fails only if one of the calls fails.
void CreateOpenCloseCycles(TestContext& context) {
  const int cycles = context.Scaled(100, 1000);
  RandomSource random(context.Seed());
  for (int cycle = 0; cycle < cycles; ++cycle) {
    host::InstanceOptions options;
    options.log_capacity = 16;
    options.block_size_frames = random.Between(1, 256);
    options.create_gui = random.Chance(0.8f);
    auto instance = MakeInstance(context, options);
    // Below(3) gives 0, 1 or 2, so about a third of the instances are asked for no block at all
    // and go straight from opening to closing.
    instance->ProcessBlocks(random.Below(3));
  }
}

// Instance 0 is the reference for all the others, so count has to be at least 1. All instances are
// built before any of them processes, which keeps them all alive through the eight blocks.
void ManyInstancesAlike(TestContext& context) {
  const int count = context.Scaled(64, 256);
  constexpr std::int32_t kBlock = 32;
  host::InstanceOptions options;
  options.log_capacity = 16;
  options.block_size_frames = kBlock;
  std::vector<std::unique_ptr<host::Instance>> instances;
  for (int i = 0; i < count; ++i) instances.push_back(MakeInstance(context, options));
  // Pin numbers taken from instance 0 are used on every instance, which relies on all of them
  // having the same pin layout.
  const std::vector<std::int32_t> outputs = AudioOutputs(*instances[0]);
  for (int block = 0; block < 8; ++block) {
    // The whole round is processed before anything is compared, so an instance that disturbs the
    // buffers of an earlier one shows up as well.
    for (auto& instance : instances) instance->ProcessBlock();
    for (int i = 1; i < count; ++i) {
      for (const std::int32_t dsp : outputs) {
        if (!SameBits(instances[0]->Buffer(dsp), instances[static_cast<std::size_t>(i)]->Buffer(dsp), kBlock)) {
          throw TestFailure("with " + std::to_string(count) + " instances alive and the same inputs, instance " +
                            std::to_string(i) + " gives output \"" + instances[0]->DspPin(dsp).name +
                            "\" different from instance 0 in block " + std::to_string(block));
        }
      }
    }
  }
}

void NewRateAndBlockSize(TestContext& context) {
  const auto library = LibraryUnderTest(context);
  // Every pairing of the extreme and common rates and block sizes, each a fresh instance
  // through a scenario of ordinary values.
  RandomSource random(context.Seed());
  for (const float rate : {8000.0f, 22050.0f, 44100.0f, 96000.0f, 192000.0f}) {
    for (const std::int32_t block : {1, 7, 64, 4096}) {
      ScenarioSpec spec;
      spec.seed = random.Next64();
      spec.sample_rate = rate;
      spec.block_size_frames = block;
      // At least two whole blocks are run: if Scaled gives 2000, a block size of 4096 raises the
      // duration to 8192 frames.
      spec.duration_frames = std::max<std::uint32_t>(static_cast<std::uint32_t>(context.Scaled(2000, 20000)), 2 * block);
      spec.values = ValueMix::kOrdinary;
      spec.random_start = true;
      spec.hang_limit_seconds = 5.0;
      const ScenarioOutcome outcome = RunScenario(library, spec);
      // Only the finite-output rule is judged here; breaks of other rules stay in the outcome
      // unread.
      if (!outcome.Break(Rule::kFiniteOutput).empty()) throw TestFailure(outcome.Break(Rule::kFiniteOutput));
    }
  }
  // A running instance told of new rates (and again of the block size it runs at) keeps
  // producing finite output.
  host::InstanceOptions instance_options;
  instance_options.block_size_frames = 256;
  auto instance = MakeInstance(context, instance_options);
  const std::vector<std::int32_t> outputs = AudioOutputs(*instance);
  // The order makes large jumps in both directions: 8000 to 192000 Hz is a factor of 24, then the
  // rate drops again.
  const float rates[] = {8000.0f, 192000.0f, 44100.0f, 96000.0f};
  for (const float rate : rates) {
    instance->Dispatch(MOD_SET_SAMPLE_RATE, 0, 0, nullptr, rate);
    // The size is repeated unchanged, so the 256-frame loop below still covers exactly one buffer.
    instance->Dispatch(MOD_SET_BLOCK_SIZE, 0, instance_options.block_size_frames);
    for (int block = 0; block < 4; ++block) {
      instance->ProcessBlock();
      for (const std::int32_t dsp : outputs) {
        const float* buffer = instance->Buffer(dsp);
        for (std::int32_t i = 0; i < 256; ++i) {
          if (!std::isfinite(buffer[i])) {
            throw TestFailure("after MOD_SET_SAMPLE_RATE " + std::to_string(rate) + " on a running instance, output \"" +
                              instance->DspPin(dsp).name + "\" frame " + std::to_string(i) + " is not finite");
          }
        }
      }
    }
  }
}

}  // namespace

std::vector<ValidateTest> LifecycleTests() {
  return {
      {"lifecycle.cycles", "1,000 create, open, process and close cycles (at strictness 10) run cleanly", 1,
       &CreateOpenCloseCycles},
      {"lifecycle.many_instances",
       "256 instances alive at once (at strictness 10) with the same inputs give the same outputs", 1,
       &ManyInstancesAlike},
      {"lifecycle.rates_and_block_sizes",
       "finite output from ordinary inputs at every pairing of sample rates from 8 kHz to 192 kHz and block sizes "
       "from 1 to 4096, and on a running instance that hears new sample rates",
       1, &NewRateAndBlockSize},
  };
}

}  // namespace kestrel::validate
