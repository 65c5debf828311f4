#pragma once
// The floating-point environment a library keeps for its floor conversions:
// the caller's environment, and a variant with every exception masked that
// rounds toward minus infinity. Refreshed by every module Open.
#include <cfenv>
#include <xmmintrin.h>

namespace kestrel {

class RoundingSetup {
 public:
  // Saves the current environment and prepares the round-down variant; leaves
  // the current environment as it found it.
  void Capture();
  // Switches to the round-down variant.
  void EnterRoundDown() const {
    std::fesetenv(&m_round_down);
    _mm_setcsr(m_round_down_csr);
  }
  // Restores the environment saved by Capture.
  void Restore() const {
    std::fesetenv(&m_saved);
    _mm_setcsr(m_saved_csr);
  }

 private:
  // The SSE control word is kept apart: MinGW's fesetenv restores only its
  // exception flags, not its rounding mode.
  std::fenv_t m_saved{};
  std::fenv_t m_round_down{};
  unsigned int m_saved_csr = 0x1F80u;
  unsigned int m_round_down_csr = 0x3F80u;
};

// Rounds toward minus infinity for its lifetime, then restores the saved environment.
class RoundDownScope {
 public:
  explicit RoundDownScope(const RoundingSetup& setup) : m_setup(setup) { m_setup.EnterRoundDown(); }
  ~RoundDownScope() { m_setup.Restore(); }
  RoundDownScope(const RoundDownScope&) = delete;
  RoundDownScope& operator=(const RoundDownScope&) = delete;

 private:
  const RoundingSetup& m_setup;
};

}  // namespace kestrel
