#pragma once
// The per-sample rate renderer's position chain over a chunk of samples, in
// x87 code written out: for each sample it stores the frame and the weight
// (the fraction rounded to double) that the sample reads with, then adds the
// sample's step, rate times the step factor, to the extended position and
// finds the new floor and fraction from the nearest integer:
//   nearest = round(position)           (ties to even)
//   below   = position < nearest        (fcomi)
//   floor   = nearest - below           (from fistl's int32)
//   fraction = (position - nearest) + below
// position - nearest is exact, so adding 1 rounds once, as position - floor
// does. Outside the int32 range and for NaN fistl gives INT32_MIN, and the
// floor is INT32_MIN or, one below it, INT32_MAX: far outside any window.
// The compiler's own code for this loop changes with what surrounds it, up
// to a register spill per sample; written out, it is the same wherever it is
// used.
#include <cstddef>
#include <cstdint>

namespace kestrel::sample_player {

inline constexpr std::uint32_t kChainChunkSamples = 64;
// Up to this many samples, the chain takes nearest from frndint rather than
// by loading fistl's integer back: more work per sample, but fewer cycles
// from the position a call starts from to the one it stores, which is what
// a short call waits for.
inline constexpr std::uint32_t kLatencyBoundSamples = 16;

// What the chain writes for a chunk, with the two values it adds to
// position - nearest in front, so that one register addresses all three.
struct ChainChunk {
  double floor_correction[2];  // {0, 1}, set by RunPositionChain
  double weights[kChainChunkSamples];
  std::int32_t frames[kChainChunkSamples];
};

struct ChainState {
  long double position;
  long double fraction;       // position - floor
  std::int32_t frame;         // the floor, in frames from where the position counts
};

// The chain's loop over count samples, 1 or more. With kNearestInRegister,
// nearest comes onto the stack from frndint, otherwise from loading fistl's
// integer back; inside the int32 range both give the same value. Without
// kFloorAfterLastStep the loop ends on the last sample's step: state.frame
// and state.fraction are then left as that sample read them, and only the
// position moves past it, so nothing after the call waits for a floor that
// it does not use.
template <bool kNearestInRegister, bool kFloorAfterLastStep>
__attribute__((always_inline)) inline void RunPositionChainLoop(ChainState& state,
                                                                const float* rate_in,
                                                                std::uint32_t count,
                                                                long double step_factor,
                                                                ChainChunk& chunk) {
  long double fraction = state.fraction;
  long double position = state.position;
  std::int32_t frame = state.frame;
  std::uint32_t k = 0;
  std::int32_t nearest;
  std::uint32_t below;
  // Stack at the top of each step: fraction, position (the step factor
  // somewhere below); one register more is used inside.
  __asm__(
      "1:\n\t"
      "fld %[factor]\n\t"                           // factor, fraction, position
      "fmuls (%[rate],%[k],4)\n\t"                  // step, fraction, position
      "faddp %%st, %%st(2)\n\t"                     // fraction, position + step
      "fstpl %c[weights](%[chunk],%[k],8)\n\t"      // position
      "movl %[frame], %c[frames](%[chunk],%[k],4)\n\t"
      "addl $1, %[k]\n\t"
      ".if %c[floor_last] == 0\n\t"
      "cmpl %[count], %[k]\n\t"
      "jae 3f\n\t"
      ".endif\n\t"
      "fistl %[nearest]\n\t"
      ".if %c[in_register]\n\t"
      "fld %%st(0)\n\t"
      "frndint\n\t"
      ".else\n\t"
      "fildl %[nearest]\n\t"
      ".endif\n\t"                                  // nearest, position
      "movl %[nearest], %[frame]\n\t"
      "xorl %[below], %[below]\n\t"
      "fcomi %%st(1), %%st\n\t"
      "seta %b[below]\n\t"
      "fsubr %%st(1), %%st\n\t"                     // position - nearest, position
      "subl %[below], %[frame]\n\t"
      "faddl (%[chunk],%[below],8)\n\t"             // fraction, position
      ".if %c[floor_last]\n\t"
      "cmpl %[count], %[k]\n\t"
      "jb 1b\n\t"
      ".else\n\t"
      "jmp 1b\n\t"
      "3:\n\t"
      "fldz\n\t"                                    // (no fraction), position
      ".endif\n\t"
      : "+&t"(fraction), "+&u"(position), [frame] "+&r"(frame), [k] "+&r"(k),
        [nearest] "=&m"(nearest), [below] "=&q"(below)
      : [factor] "f"(step_factor), [rate] "r"(rate_in), [chunk] "r"(&chunk),
        [count] "g"(count), [weights] "i"(offsetof(ChainChunk, weights)),
        [frames] "i"(offsetof(ChainChunk, frames)), [in_register] "i"(kNearestInRegister ? 1 : 0),
        [floor_last] "i"(kFloorAfterLastStep ? 1 : 0)
      : "cc", "memory", "st(7)");
  state.position = position;
  state.fraction = fraction;
  state.frame = frame;
}

// Runs the chain over count samples, 1 to kChainChunkSamples: chunk.frames[k]
// and chunk.weights[k] are sample k's frame and weight, state holds the
// position after the last step and, with kFloorAfterLastStep, its frame and
// fraction. Needs the x87 unit at 64-bit precision,
// rounding to nearest.
template <bool kFloorAfterLastStep>
__attribute__((always_inline)) inline void RunPositionChain(ChainState& state,
                                                            const float* rate_in,
                                                            std::uint32_t count,
                                                            long double step_factor,
                                                            ChainChunk& chunk) {
  chunk.floor_correction[0] = 0.0;
  chunk.floor_correction[1] = 1.0;
  if (count <= kLatencyBoundSamples) {
    RunPositionChainLoop<true, kFloorAfterLastStep>(state, rate_in, count, step_factor, chunk);
  } else {
    RunPositionChainLoop<false, kFloorAfterLastStep>(state, rate_in, count, step_factor, chunk);
  }
}

}  // namespace kestrel::sample_player
