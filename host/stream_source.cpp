/*
 * Builds input signals as closures that capture their parameters by value. Each value is worked
 * out from its own clock, with nothing kept between calls, so a block may be split, repeated or
 * requested out of order with the same result. The ramp and the sample list hold their end values
 * outside their span, while the sine repeats with its period.
 */
#include "host/stream_source.h"

#include <cmath>
#include <cstddef>
#include <utility>

namespace kestrel::host {
namespace {

constexpr double kTwoPi = 6.283185307179586476925;

// Samples before start_clock count as negative, so a source may start in the future.
std::int64_t FramesSince(std::uint32_t start_clock, std::uint32_t clock) {
  // The unsigned subtraction wraps before the signed cast, so counting continues when the clock
  // rolls over: start 0xFFFFFFF0 and clock 0x10 give 32. The two clocks must lie within 2^31
  // frames of each other.
  return static_cast<std::int32_t>(clock - start_clock);
}

// sin(2 pi phase) for phase in [0, 1) by folding to [-pi/2, pi/2] and a Taylor
// series to z^15 (error below 1e-10); plain double arithmetic only.
double SineOfTurns(double phase) {
  // Phase 0.7 becomes -0.3 here and -0.2 below, which has the same sine.
  double y = phase - std::floor(phase + 0.5);
  if (y > 0.25) y = 0.5 - y;
  if (y < -0.25) y = -0.5 - y;
  const double z = kTwoPi * y;
  const double z2 = z * z;
  double term = z;
  double sum = z;
  for (int n = 1; n <= 7; ++n) {
    // Each term is made from the last: n = 1 gives -z^3/3!, n = 7 gives -z^15/15!.
    term *= -z2 / static_cast<double>((2 * n) * (2 * n + 1));
    sum += term;
  }
  return sum;
}

}  // namespace

StreamSource RampSource(std::uint32_t start_clock, float from_value, float to_value,
                        std::uint32_t duration_frames) {
  return [=](std::uint32_t first_clock, float* destination, std::int32_t frames) {
    for (std::int32_t i = 0; i < frames; ++i) {
      const std::int64_t elapsed = FramesSince(start_clock, first_clock + static_cast<std::uint32_t>(i));
      // Tested first, so start_clock itself yields from_value even with a zero duration, and the
      // division below never sees zero.
      if (elapsed <= 0) {
        destination[i] = from_value;
      } else if (elapsed >= static_cast<std::int64_t>(duration_frames)) {
        destination[i] = to_value;
      } else {
        const double fraction = static_cast<double>(elapsed) / static_cast<double>(duration_frames);
        destination[i] = static_cast<float>(from_value + (static_cast<double>(to_value) - from_value) * fraction);
      }
    }
  };
}

StreamSource SineLfoSource(std::uint32_t start_clock, double period_frames, float amplitude,
                           float offset) {
  return [=](std::uint32_t first_clock, float* destination, std::int32_t frames) {
    for (std::int32_t i = 0; i < frames; ++i) {
      const std::uint32_t elapsed = first_clock + static_cast<std::uint32_t>(i) - start_clock;
      // A period of 8 with 10 frames elapsed leaves 2, so phase 0.25 and the peak. A period that
      // is not positive holds the output at offset.
      const double phase = period_frames > 0.0
                               ? std::fmod(static_cast<double>(elapsed), period_frames) / period_frames
                               : 0.0;
      destination[i] = static_cast<float>(offset + amplitude * SineOfTurns(phase));
    }
  };
}

StreamSource SamplesSource(std::uint32_t start_clock, std::vector<float> samples) {
  return [start_clock, samples = std::move(samples)](std::uint32_t first_clock, float* destination,
                                                     std::int32_t frames) {
    const std::int64_t count = static_cast<std::int64_t>(samples.size());
    for (std::int32_t i = 0; i < frames; ++i) {
      // Must come before the clamping, where count - 1 would be -1.
      if (count == 0) {
        destination[i] = 0.0f;
        continue;
      }
      std::int64_t index = FramesSince(start_clock, first_clock + static_cast<std::uint32_t>(i));
      if (index < 0) index = 0;
      if (index >= count) index = count - 1;
      destination[i] = samples[static_cast<std::size_t>(index)];
    }
  };
}

}  // namespace kestrel::host
