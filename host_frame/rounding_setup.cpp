#include "rounding_setup.h"

namespace kestrel {

void RoundingSetup::Capture() {
  m_saved_x87 = X87Control();
  m_saved_csr = _mm_getcsr() & kCsrControlBits;
  // x87: exception masks are bits 0 to 5, rounding control bits 10 and 11 (01 = down).
  m_round_down_x87 = static_cast<std::uint16_t>((m_saved_x87 & ~0x0C00u) | 0x003Fu | 0x0400u);
  // SSE: exception masks are bits 7 to 12, rounding control bits 13 and 14 (01 = down).
  m_round_down_csr = (m_saved_csr & ~0x6000u) | 0x1F80u | 0x2000u;
}

}  // namespace kestrel
