#pragma once
// The floating-point environment a library keeps for its floor conversions:
// the caller's environment, and a variant with every exception masked that
// rounds toward minus infinity. Refreshed by every module Open.
#include <cfenv>

namespace kestrel {

class RoundingSetup {
 public:
  // Saves the current environment and prepares the round-down variant.
  void Capture();
  // Switches to the round-down variant.
  void EnterRoundDown() const { std::fesetenv(&m_round_down); }
  // Restores the environment saved by Capture.
  void Restore() const { std::fesetenv(&m_saved); }

 private:
  std::fenv_t m_saved{};
  std::fenv_t m_round_down{};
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
