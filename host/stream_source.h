#pragma once
// Per-sample input signals: a source fills a run of samples starting at a
// given sample clock, so one call covers a whole block or part of one.
#include <cstdint>
#include <functional>
#include <vector>

namespace kestrel::host {

// Writes frames values for the clocks first_clock, first_clock + 1, ... into destination.
using StreamSource =
    std::function<void(std::uint32_t first_clock, float* destination, std::int32_t frames)>;

// From start_clock, goes linearly from from_value to to_value over duration_frames, then holds
// to_value; before start_clock holds from_value.
StreamSource RampSource(std::uint32_t start_clock, float from_value, float to_value,
                        std::uint32_t duration_frames);

// offset + amplitude * sin(2 pi * (clock - start_clock) / period_frames), computed with a
// polynomial of our own so that every platform gives the same bits.
StreamSource SineLfoSource(std::uint32_t start_clock, double period_frames, float amplitude,
                           float offset);

// samples[clock - start_clock]; before the first sample the first, after the last the last
// (0 when empty).
StreamSource SamplesSource(std::uint32_t start_clock, std::vector<float> samples);

}  // namespace kestrel::host
