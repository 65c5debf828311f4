#pragma once
// Random values for a module's inputs and random sample-bank contents: the
// ordinary values a patch gives and the extremes a careless neighbour sends.
#include <cstdint>
#include <vector>

#include "host/pin_info.h"
#include "host/sample_bank.h"
#include "host/stream_source.h"
#include "tools/validate/random_source.h"

namespace kestrel::validate {

// kOrdinary: values inside the pin's range; kFinite: also huge, tiny and denormal values;
// kAny: also NaN and infinities.
enum class ValueMix { kOrdinary, kFinite, kAny };

const char* ValueMixName(ValueMix mix);

// A value for a DT_FSAMPLE input (as the pin carries it, a tenth of the shown value).
float DrawFloat(RandomSource& random, const host::PinInfo& pin, ValueMix mix);
// An item value of a list pin.
std::int16_t DrawListValue(RandomSource& random, const host::PinInfo& pin);
// A value for a DT_INTEGER, DT_WORD or DT_BYTE pin.
std::int32_t DrawInteger(RandomSource& random, ValueMix mix);
// A per-sample signal from start_clock on: a ramp, a sine, or a run of drawn values.
host::StreamSource DrawStream(RandomSource& random, const host::PinInfo& pin, ValueMix mix,
                              std::uint32_t start_clock);

struct RandomSample {
  std::vector<float> left;
  std::vector<float> right;  // empty for a mono sample
  SampleSettings settings;
};

// A sample that meets every record requirement: 1 to a few thousand frames (some exactly a
// whole number of pages), any play and loop mode, points anywhere valid.
RandomSample DrawSample(RandomSource& random);
void StoreSample(SampleBank& bank, int slot, const RandomSample& sample);

}  // namespace kestrel::validate
