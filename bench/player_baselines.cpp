/*
 * Renders a block of samples into a left and a right buffer in one of three ways: a plain copy, a
 * fixed step through 32.32 positions, or a step that changes per sample in extended precision. The
 * stepping loops keep no state; they return the position after the block and the caller passes it
 * to the next call. Frame indices go unchecked, so the caller must leave room for the frame after
 * the last one reached.
 */
#include "player_baselines.h"

#include <cstring>

#include "host_frame/rounding_setup.h"

namespace kestrel::bench {
namespace {

// Places the bits in the mantissa of a float with exponent zero, which gives 1.0 to just under
// 2.0, then subtracts 1. A fraction of 0x80000000 becomes 0x3FC00000, which is 1.5, so the weight
// is 0.5.
float InterpolationWeight(std::uint32_t fraction) {
  const std::uint32_t bits = (fraction >> 9) | 0x3F800000u;
  float one_to_two;
  std::memcpy(&one_to_two, &bits, sizeof one_to_two);
  return one_to_two - 1.0f;
}

// The sum is formed in double and rounded to float once, at the end.
float Interpolate(float a, float b, double weight) {
  const double da = a;
  return static_cast<float>(da + (static_cast<double>(b) - da) * weight);
}

// Rounds x87 arithmetic toward minus infinity for its lifetime.
class X87RoundDown {
 public:
  // The old control word must be read first: the new word is built from it and the destructor
  // writes it back.
  X87RoundDown() : m_saved(ReadX87Control()) {
    WriteX87Control(X87ControlWord(m_saved, X87Precision::k64Bits, Rounding::kDown));
  }
  ~X87RoundDown() { WriteX87Control(m_saved); }
  X87RoundDown(const X87RoundDown&) = delete;
  X87RoundDown& operator=(const X87RoundDown&) = delete;

 private:
  std::uint16_t m_saved;
};

// Integer conversion in the current x87 rounding mode: floor inside X87RoundDown.
std::int32_t X87ToInt(long double x) {
  std::int32_t result;
  // Stores the top of the x87 stack without popping it. Rounding down turns 2.75 into 2 and -0.25
  // into -1; the value must fit 32 bits.
  __asm__("fistl %0" : "=m"(result) : "t"(x));
  return result;
}

}  // namespace

void CopyMonoFrames(const float* frames, float* left_out, float* right_out, std::int32_t n) {
  const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(float);
  std::memcpy(left_out, frames, bytes);
  std::memcpy(right_out, frames, bytes);
}

void CopyStereoFrames(const float* left_frames, const float* right_frames, float* left_out,
                      float* right_out, std::int32_t n) {
  const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(float);
  std::memcpy(left_out, left_frames, bytes);
  std::memcpy(right_out, right_frames, bytes);
}

std::uint64_t StepMonoFrames(const float* frames, std::uint64_t position, std::uint64_t step,
                             float* left_out, float* right_out, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) {
    const std::uint32_t frame = static_cast<std::uint32_t>(position >> 32);
    const float out = Interpolate(frames[frame], frames[frame + 1],
                                  InterpolationWeight(static_cast<std::uint32_t>(position)));
    left_out[i] = out;
    right_out[i] = out;
    // Unsigned wraparound makes negative steps work: adding 0xFFFFFFFF00000000 moves back one
    // frame.
    position += step;
  }
  return position;
}

std::uint64_t StepStereoFrames(const float* frames, std::int32_t right_offset,
                               std::uint64_t position, std::uint64_t step, float* left_out,
                               float* right_out, std::int32_t n) {
  const float* right_frames = frames + right_offset;
  for (std::int32_t i = 0; i < n; ++i) {
    const std::uint32_t frame = static_cast<std::uint32_t>(position >> 32);
    const float weight = InterpolationWeight(static_cast<std::uint32_t>(position));
    left_out[i] = Interpolate(frames[frame], frames[frame + 1], weight);
    right_out[i] = Interpolate(right_frames[frame], right_frames[frame + 1], weight);
    position += step;
  }
  return position;
}

long double ModMonoFrames(const float* frames, long double position, long double step_factor,
                          const float* rate_in, float* left_out, float* right_out,
                          std::int32_t n) {
  const X87RoundDown round_down;
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t frame = X87ToInt(position);
    // The frame is the floor, so the difference is never negative, and the narrowing to double
    // rounds down too, which keeps it below 1.
    const double weight = static_cast<double>(position - frame);
    const float out = Interpolate(frames[frame], frames[frame + 1], weight);
    left_out[i] = out;
    right_out[i] = out;
    // The rate is applied after the output, so rate_in[i] first affects sample i + 1.
    position += rate_in[i] * step_factor;
  }
  return position;
}

long double ModStereoFrames(const float* frames, std::int32_t right_offset, long double position,
                            long double step_factor, const float* rate_in, float* left_out,
                            float* right_out, std::int32_t n) {
  const float* right_frames = frames + right_offset;
  const X87RoundDown round_down;
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t frame = X87ToInt(position);
    const double weight = static_cast<double>(position - frame);
    left_out[i] = Interpolate(frames[frame], frames[frame + 1], weight);
    right_out[i] = Interpolate(right_frames[frame], right_frames[frame + 1], weight);
    position += rate_in[i] * step_factor;
  }
  return position;
}

}  // namespace kestrel::bench
