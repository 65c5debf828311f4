#pragma once
// The floating-point control that module code runs under. A host's audio
// thread may come in with the x87 unit at 24- or 53-bit precision, with
// either unit rounding another way, or with exceptions unmasked. Every call
// the host makes into a DSP object holds a HostCallScope: module code then
// runs with the x87 unit at 64-bit precision, rounding to nearest with every
// exception masked, and with SSE arithmetic rounding to nearest. The SSE
// unit's exception masks, flush-to-zero and denormals-are-zero stay as the
// host set them. The scope looks at both units once, on entry, and writes a
// control word only where it differs; the host's words as they were at entry
// are back on return and during every call back into the host.
#include <cstdint>
#include <emmintrin.h>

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

// An MXCSR value made from base: flags clear (bits 0 to 5) and the given
// rounding (bits 13 and 14); denormals-are-zero (bit 6), the exception masks
// (bits 7 to 12) and flush-to-zero (bit 15) as in base.
constexpr std::uint32_t SseControlWord(std::uint32_t base, Rounding rounding) {
  return (base & ~0x603Fu) | (static_cast<std::uint32_t>(rounding) << 13);
}

// MXCSR without its sticky exception flags.
constexpr std::uint32_t SseControlBits(std::uint32_t csr) { return csr & ~0x3Fu; }

inline std::uint16_t ReadX87Control() {
  std::uint16_t control;
  __asm__ __volatile__("fnstcw %0" : "=m"(control));
  return control;
}

inline void WriteX87Control(std::uint16_t control) {
  __asm__ __volatile__("fldcw %0" : : "m"(control) : "memory");
}

inline std::uint32_t ReadSseControl() { return _mm_getcsr(); }
inline void WriteSseControl(std::uint32_t csr) { _mm_setcsr(csr); }

// Whether SSE arithmetic rounds to nearest: 1.5 and -1.5 convert to 2 and
// -2 only then, so the two results lie 4 apart (3 rounding down or up, 2
// toward zero). Reading the MXCSR costs several times as much on some
// processors. The values are made from immediates, so the probe needs no
// constant from memory.
inline bool SseRoundsToNearest() {
  std::int32_t from_plus;
  std::int32_t from_minus;
  __m128 scratch;
  __asm__ __volatile__(
      "movd %3, %2\n\t"
      "cvtss2si %2, %0\n\t"
      "movd %4, %2\n\t"
      "cvtss2si %2, %1"
      : "=&r"(from_plus), "=&r"(from_minus), "=&x"(scratch)
      : "r"(0x3FC00000u), "r"(0xBFC00000u));
  return from_plus - from_minus == 4;
}

// One call from the host into a module object, from entry to return. The
// object points to the scope while module code runs (innermost). Module code
// that calls one of its own entries (a process function through its
// reference) is already under a scope, and the nested one does nothing. Where
// the words differ, a call back into the host hands the host its own words
// and clears the pointer meanwhile, so that the host calling into the object
// from inside the call back gets a scope of its own. Where they agree (the
// usual case) the scope stores only the pointer and a clear mask.
class HostCallScope {
 public:
  explicit HostCallScope(HostCallScope*& innermost) {
    if (innermost != nullptr) return;
    m_slot = &innermost;
    innermost = this;
    const std::uint16_t host_x87 = ReadX87Control();
    const std::uint16_t module_x87 = X87ControlWord(host_x87, X87Precision::k64Bits, Rounding::kNearest);
    const bool x87_differs = module_x87 != host_x87;
    const bool csr_differs = !SseRoundsToNearest();
    if (__builtin_expect(x87_differs || csr_differs, 0)) {
      TakeOver(x87_differs, host_x87, module_x87, csr_differs);
    }
  }
  ~HostCallScope() {
    if (__builtin_expect(m_differs != 0, 0)) HandBack();
    if (m_slot != nullptr) *m_slot = nullptr;
  }
  HostCallScope(const HostCallScope&) = delete;
  HostCallScope& operator=(const HostCallScope&) = delete;

  // Whether the host's words differ from the module's in either unit: only
  // then does a call back into the host need HandBack and Resume.
  bool WordsDiffer() const { return m_differs != 0; }

  // Before a call back into the host: the host's words where the module's differ.
  void HandBack() const {
    if ((m_differs & kX87Differs) != 0) WriteX87Control(m_host_x87);
    if ((m_differs & kCsrDiffers) != 0) WriteSseControl(m_host_csr);
  }

  // On entry and when a call back into the host returns: the module's words
  // where the host's differ.
  void Resume() const {
    if ((m_differs & kX87Differs) != 0) WriteX87Control(m_module_x87);
    if ((m_differs & kCsrDiffers) != 0) WriteSseControl(m_module_csr);
  }

  // The object that points to the scope is deleted within the call (the close
  // request): the scope must not write to it any more.
  void Detach() { m_slot = nullptr; }

 private:
  static constexpr std::uint8_t kX87Differs = 1;
  static constexpr std::uint8_t kCsrDiffers = 2;

  // Keeps the words that differ and puts the module's in place.
  void TakeOver(bool x87_differs, std::uint16_t host_x87, std::uint16_t module_x87,
                bool csr_differs) {
    m_host_x87 = host_x87;
    m_module_x87 = module_x87;
    if (csr_differs) {
      m_host_csr = ReadSseControl();
      m_module_csr = SseControlWord(m_host_csr, Rounding::kNearest);
    }
    m_differs = static_cast<std::uint8_t>((x87_differs ? kX87Differs : 0) |
                                          (csr_differs ? kCsrDiffers : 0));
    Resume();
  }

  HostCallScope** m_slot = nullptr;
  // Set by TakeOver, and read only for a unit whose bit m_differs holds.
  std::uint32_t m_host_csr;
  std::uint32_t m_module_csr;
  std::uint16_t m_host_x87;
  std::uint16_t m_module_x87;
  std::uint8_t m_differs = 0;
};

}  // namespace kestrel
