/*
 * Draws the values that feed a module's inputs and the samples that fill a bank, taking every
 * number from the RandomSource the caller passes in. DrawFloat picks between non-finite, extreme
 * and ordinary values by the mix, and DrawStream builds ramps and sample runs on top of it. No
 * state is kept here besides the generator's, so a result depends on the seed and on how many
 * draws came before: adding or removing one draw changes the values that follow it for the same
 * seed.
 */
#include "tools/validate/random_values.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace kestrel::validate {
namespace {

float FromBits(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The shown range "low to high" of a pin, if its text gives one.
bool ShownRange(const host::PinInfo& pin, float& low, float& high) {
  // For the text "0 to 10" the separator is at index 1, strtof reads 0 from the start and 10 from
  // four characters past the separator. Text after either number is ignored. low and high may have
  // been written even when the result is false.
  const std::size_t to = pin.extra_text.find(" to ");
  if (to == std::string::npos) return false;
  char* end = nullptr;
  low = std::strtof(pin.extra_text.c_str(), &end);
  if (end == pin.extra_text.c_str()) return false;
  const char* high_text = pin.extra_text.c_str() + to + 4;
  high = std::strtof(high_text, &end);
  return end != high_text && low <= high;
}

float OrdinaryFloat(RandomSource& random, const host::PinInfo& pin) {
  float low = 0.0f, high = 0.0f;
  // With a shown range of 0 to 10, this branch gives pin values from 0 to 1, because the pin
  // carries a tenth of what is shown.
  if (ShownRange(pin, low, high) && random.Chance(0.7f)) {
    // The exact ends get a share of their own (15%), since a uniform draw would hardly ever hit
    // them.
    if (random.Chance(0.15f)) return (random.Chance(0.5f) ? low : high) / 10.0f;
    return random.Uniform(low, high) / 10.0f;
  }
  // Reached without a readable range, and in 30% of draws with one, so a value from here can lie
  // outside the pin's shown range.
  switch (random.Below(5)) {
    case 0: return random.Uniform(-1.2f, 1.2f);
    case 1: return random.Uniform(0.0f, 10.0f);
    case 2: {
      const float common[] = {0.0f, 0.1f, -0.1f, 0.05f, 1.0f, -1.0f, 0.5f};
      return common[random.Below(7)];
    }
    case 3: return random.Uniform(0.0f, 0.2f);
    default: return random.Chance(0.5f) ? 0.0f : random.Uniform(0.01f, 1.0f);
  }
}

// Besides the float limits, the list has values such as 3e9 that are beyond a 32-bit signed
// integer (2,147,483,647), which matters to a module that converts its input to an integer.
float ExtremeFinite(RandomSource& random) {
  const float values[] = {std::numeric_limits<float>::max(),
                          -std::numeric_limits<float>::max(),
                          std::numeric_limits<float>::denorm_min(),
                          -std::numeric_limits<float>::denorm_min(),
                          FromBits(0x007FFFFFu),
                          std::numeric_limits<float>::min(),
                          -0.0f,
                          1e30f,
                          -1e30f,
                          1e-30f,
                          16777217.0f,
                          -3e9f,
                          3e9f,
                          1e7f,
                          -1e7f,
                          4.2949673e9f};
  // The mask clears the exponent and keeps sign and mantissa; a mantissa of zero gives a zero of
  // either sign.
  if (random.Chance(0.2f)) return FromBits(random.Next32() & 0x807FFFFFu);  // any denormal
  return values[random.Below(sizeof values / sizeof values[0])];
}

// Built from bit patterns because a literal cannot state the sign and payload of a NaN.
float NonFinite(RandomSource& random) {
  const std::uint32_t patterns[] = {0x7F800000u, 0xFF800000u, 0x7FC00000u, 0xFFC00000u, 0x7F800001u, 0xFFFFFFFFu,
                                    0x7FFFFFFFu};
  return FromBits(patterns[random.Below(sizeof patterns / sizeof patterns[0])]);
}

}  // namespace

const char* ValueMixName(ValueMix mix) {
  switch (mix) {
    case ValueMix::kOrdinary: return "ordinary";
    case ValueMix::kFinite: return "finite";
    default: return "any";
  }
}

// The second roll happens only if the first did not return, so kAny gives 20% non-finite, 24%
// extreme (0.8 times 0.3) and 56% ordinary values; kFinite gives 30% and 70%. kOrdinary uses up no
// roll here, so one seed runs differently under different mixes.
float DrawFloat(RandomSource& random, const host::PinInfo& pin, ValueMix mix) {
  if (mix == ValueMix::kAny && random.Chance(0.2f)) return NonFinite(random);
  if (mix != ValueMix::kOrdinary && random.Chance(0.3f)) return ExtremeFinite(random);
  return OrdinaryFloat(random, pin);
}

std::int16_t DrawListValue(RandomSource& random, const host::PinInfo& pin) {
  const std::vector<host::ListItem> items = host::ParseListItems(pin.extra_text);
  if (items.empty()) return 0;
  // Long lists (slot numbers, indexes) mostly take one of their first items, where the content is.
  if (items.size() > 16 && random.Chance(0.6f)) return items[random.Below(8)].value;
  return items[random.Below(static_cast<std::uint32_t>(items.size()))].value;
}

std::int32_t DrawInteger(RandomSource& random, ValueMix mix) {
  // Any 32-bit pattern may come out, negative numbers included; kFinite and kAny act alike for
  // integers.
  if (mix != ValueMix::kOrdinary && random.Chance(0.3f)) return static_cast<std::int32_t>(random.Next32());
  return random.Between(-4, 64);
}

host::StreamSource DrawStream(RandomSource& random, const host::PinInfo& pin, ValueMix mix, std::uint32_t start_clock) {
  switch (random.Below(3)) {
    case 0: {
      const float from = DrawFloat(random, pin, mix);
      const float to = DrawFloat(random, pin, mix);
      return host::RampSource(start_clock, from, to, random.Between(1, 4000));
    }
    case 1: {
      // The offset is an ordinary value under every mix, so extremes and NaN reach a stream
      // through the ramp and the sample run only.
      const float offset = OrdinaryFloat(random, pin);
      return host::SineLfoSource(start_clock, random.Uniform(2.0f, 5000.0f), random.Uniform(0.0f, 1.0f), offset);
    }
    default: {
      std::vector<float> samples(static_cast<std::size_t>(random.Between(1, 600)));
      const bool gate_like = random.Chance(0.5f);
      for (float& sample : samples) {
        // The gate-like run is zero for about half its samples, which gives many jumps to and from
        // silence.
        sample = gate_like ? (random.Chance(0.5f) ? OrdinaryFloat(random, pin) : 0.0f) : DrawFloat(random, pin, mix);
      }
      return host::SamplesSource(start_clock, std::move(samples));
    }
  }
}

RandomSample DrawSample(RandomSource& random) {
  RandomSample sample;
  std::int32_t length = 0;
  switch (random.Below(4)) {
    case 0: length = random.Between(1, 8); break;
    // 1024 floats of 4 bytes fill 4096 bytes, so these lengths end on a page boundary when they
    // start on one.
    case 1: length = 1024 * random.Between(1, 3); break;
    default: length = random.Between(9, 5000); break;
  }
  const bool stereo = random.Chance(0.5f);
  sample.left.resize(static_cast<std::size_t>(length));
  if (stereo) sample.right.resize(static_cast<std::size_t>(length));
  const bool tone = random.Chance(0.5f);
  const float step = random.Uniform(0.001f, 0.3f);
  for (std::int32_t i = 0; i < length; ++i) {
    // A triangle keeps clear zero crossings; noise has crossings everywhere.
    const float phase = static_cast<float>(i) * step;
    // With f the fraction of the phase, the value is 4|f - 0.5| - 1: 1 at f = 0, 0 at 0.25 and -1
    // at 0.5. The cast to int works as a floor because the phase is never negative.
    const float triangle = 4.0f * std::abs(phase - static_cast<float>(static_cast<int>(phase)) - 0.5f) - 1.0f;
    sample.left[static_cast<std::size_t>(i)] = tone ? triangle : random.Uniform(-1.0f, 1.0f);
    if (stereo) sample.right[static_cast<std::size_t>(i)] = random.Uniform(-1.0f, 1.0f);
  }
  SampleSettings& settings = sample.settings;
  if (random.Chance(0.5f)) {
    settings.start_frame = random.Between(0, length - 1);
    // The end is past the start even for a one-frame sample: start 0, end 1. The loop points below
    // follow the same rule but are drawn independently, so a loop may lie outside start and end.
    settings.end_frame = random.Between(settings.start_frame + 1, length);
  }
  if (random.Chance(0.6f)) {
    settings.loop_start_frame = random.Between(0, length - 1);
    settings.loop_end_frame = random.Between(settings.loop_start_frame + 1, length);
  }
  settings.play_mode = random.Between(kPlayModeEnd, kPlayModeOsc);
  settings.zero_cross = random.Chance(0.25f);
  settings.loop_mode = random.Chance(0.5f) ? SampleLoopMode::kAlternate : SampleLoopMode::kForward;
  settings.loop_fraction = random.Chance(0.3f) ? random.Next32() : 0u;
  settings.rate_factor = random.Chance(0.7f) ? 1.0f : random.Uniform(0.25f, 4.0f);
  return sample;
}

// An empty right channel is the sign of a mono sample. Callers pass a sample with at least one
// frame in left; Begin skips the empty ones.
void StoreSample(SampleBank& bank, int slot, const RandomSample& sample) {
  if (sample.right.empty()) {
    bank.SetMono(slot, sample.left, sample.settings);
  } else {
    bank.SetStereo(slot, sample.left, sample.right, sample.settings);
  }
}

}  // namespace kestrel::validate
