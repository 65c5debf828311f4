#include "rounding_setup.h"

namespace kestrel {

void RoundingSetup::Capture() {
  m_saved_csr = _mm_getcsr();
  std::fegetenv(&m_saved);
  std::feholdexcept(&m_round_down);  // masks every exception in the current environment
  std::fesetround(FE_DOWNWARD);
  std::fegetenv(&m_round_down);
  // All exceptions masked (bits 7 to 12), rounding toward minus infinity (bits 13, 14 = 01).
  m_round_down_csr = (m_saved_csr & ~0x6000u) | 0x1F80u | 0x2000u;
  std::fesetenv(&m_saved);
  _mm_setcsr(m_saved_csr);
}

}  // namespace kestrel
