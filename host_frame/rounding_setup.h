#pragma once
// The floating-point control a library keeps for its floor conversions: the
// caller's x87 and SSE control words, and a variant of both with every
// exception masked that rounds toward minus infinity. Refreshed by every
// module Open. The control words are handled directly: MinGW's fesetenv
// leaves the SSE rounding mode alone, and a full environment switch costs far
// more than the two words that matter here.
#include <cstdint>
#include <xmmintrin.h>

namespace kestrel {

class RoundingSetup {
 public:
  // Saves the current control words and prepares the round-down variant;
  // leaves the current state as it found it.
  void Capture();
  // Switches to the round-down variant.
  void EnterRoundDown() const {
    SetX87Control(m_round_down_x87);
    _mm_setcsr(m_round_down_csr);
  }
  // Restores the control words saved by Capture; writes only what differs.
  void Restore() const {
    if (X87Control() != m_saved_x87) SetX87Control(m_saved_x87);
    if ((_mm_getcsr() & kCsrControlBits) != (m_saved_csr & kCsrControlBits)) _mm_setcsr(m_saved_csr);
  }

  static std::uint16_t X87Control() {
    std::uint16_t control;
    __asm__ __volatile__("fnstcw %0" : "=m"(control));
    return control;
  }
  static void SetX87Control(std::uint16_t control) { __asm__ __volatile__("fldcw %0" : : "m"(control)); }

 private:
  // MXCSR without its sticky exception flags (bits 0 to 5).
  static constexpr unsigned int kCsrControlBits = ~0x3Fu;

  std::uint16_t m_saved_x87 = 0x037F;
  std::uint16_t m_round_down_x87 = 0x077F;
  unsigned int m_saved_csr = 0x1F80u;
  unsigned int m_round_down_csr = 0x3F80u;
};

// Rounds toward minus infinity for its lifetime, then restores the saved control words.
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
