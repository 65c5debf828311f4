#pragma once
// The floating-point control that module code runs under. A host's audio
// thread may come in with the x87 unit at 24- or 53-bit precision, with
// either unit rounding another way, or with exceptions unmasked. Every call
// the host makes into a DSP object holds a HostCallScope: module code then
// runs with the x87 unit at 64-bit precision and both units rounding to
// nearest with every exception masked. Flush-to-zero and denormals-are-zero
// stay as the host set them. The scope reads both control words and writes
// one only where it differs; the host's words are back on return and during
// every call back into the host.
#include <cstdint>
#include <xmmintrin.h>

namespace kestrel {

enum class Rounding : std::uint16_t { kNearest = 0, kDown = 1, kUp = 2, kTowardZero = 3 };
enum class X87Precision : std::uint16_t { k24Bits = 0, k53Bits = 2, k64Bits = 3 };

// An x87 control word made from base: every exception masked (bits 0 to 5),
// the given precision (bits 8 and 9) and rounding (bits 10 and 11); the other
// bits as in base.
constexpr std::uint16_t X87ControlWord(std::uint16_t base, X87Precision precision,
                                       Rounding rounding) {
  return static_cast<std::uint16_t>((base & ~0x0F3Fu) | 0x003Fu |
                                    (static_cast<unsigned int>(precision) << 8) |
                                    (static_cast<unsigned int>(rounding) << 10));
}

// An MXCSR value made from base: flags clear (bits 0 to 5), every exception
// masked (bits 7 to 12) and the given rounding (bits 13 and 14);
// denormals-are-zero (bit 6) and flush-to-zero (bit 15) as in base.
constexpr std::uint32_t SseControlWord(std::uint32_t base, Rounding rounding) {
  return (base & 0x8040u) | 0x1F80u | (static_cast<std::uint32_t>(rounding) << 13);
}

// MXCSR without its sticky exception flags.
constexpr std::uint32_t SseControlBits(std::uint32_t csr) { return csr & ~0x3Fu; }

inline std::uint16_t ReadX87Control() {
  std::uint16_t control;
  __asm__ __volatile__("fnstcw %0" : "=m"(control) : : "memory");
  return control;
}

inline void WriteX87Control(std::uint16_t control) {
  __asm__ __volatile__("fldcw %0" : : "m"(control) : "memory");
}

inline std::uint32_t ReadSseControl() { return _mm_getcsr(); }
inline void WriteSseControl(std::uint32_t csr) { _mm_setcsr(csr); }

// One call from the host into a module object, from entry to return. The
// object keeps a pointer to its innermost scope (innermost) so that calls
// back into the host can hand the host its own words meanwhile. Module code
// that calls one of its own entries (a process function through its
// reference) is already under a scope; the nested one then does nothing.
class HostCallScope {
 public:
  explicit HostCallScope(HostCallScope*& innermost) : m_innermost(&innermost), m_outer(innermost) {
    if (m_outer != nullptr && !m_outer->m_handed_back) {
      m_innermost = nullptr;
      return;
    }
    m_active = true;
    innermost = this;
    TakeOver();
  }
  ~HostCallScope() {
    if (!m_active) return;
    HandBack();
    if (m_innermost != nullptr) *m_innermost = m_outer;
  }
  HostCallScope(const HostCallScope&) = delete;
  HostCallScope& operator=(const HostCallScope&) = delete;

  // Reads the host's words and writes the module's where they differ: on
  // entry and again when a call back into the host returns.
  void TakeOver() {
    m_handed_back = false;
    m_host_x87 = ReadX87Control();
    m_host_csr = ReadSseControl();
    const std::uint16_t module_x87 =
        X87ControlWord(m_host_x87, X87Precision::k64Bits, Rounding::kNearest);
    const std::uint32_t module_csr = SseControlWord(m_host_csr, Rounding::kNearest);
    m_x87_changed = module_x87 != m_host_x87;
    m_csr_changed = module_csr != SseControlBits(m_host_csr);
    if (m_x87_changed) WriteX87Control(module_x87);
    if (m_csr_changed) WriteSseControl(module_csr);
  }

  // Puts back the host's words where TakeOver changed them: on return and
  // before a call back into the host.
  void HandBack() {
    m_handed_back = true;
    if (m_x87_changed) WriteX87Control(m_host_x87);
    if (m_csr_changed) WriteSseControl(m_host_csr);
  }

  // The object that holds the innermost pointer is deleted within the call
  // (the close request): no scope may write to it any more.
  void Detach() {
    for (HostCallScope* scope = this; scope != nullptr; scope = scope->m_outer) {
      scope->m_innermost = nullptr;
    }
  }

 private:
  HostCallScope** m_innermost;
  HostCallScope* m_outer;
  std::uint32_t m_host_csr = 0;
  std::uint16_t m_host_x87 = 0;
  bool m_active = false;
  bool m_handed_back = false;
  bool m_x87_changed = false;
  bool m_csr_changed = false;
};

}  // namespace kestrel
