/*
 * Reads, sets and compares the thread's x87 and SSE control state around calls into a module.
 * Constructing a Call saves the thread's state and applies the monitor's; callbacks made during
 * the call check it, and destroying the Call checks once more before restoring what was saved.
 * Failed checks add to a count, and the first is kept for the report.
 */
#include "host/thread_float_state.h"

#include <cstdio>

namespace kestrel::host {

ThreadFloatState ThreadFloatState::Current() {
  return {ReadX87Control(), SseControlBits(ReadSseControl())};
}

void ThreadFloatState::Apply() const {
  WriteX87Control(x87_control);
  WriteSseControl(SseControlBits(sse_control));
}

bool ThreadFloatState::operator==(const ThreadFloatState& other) const {
  // SseControlBits filters both sides, so bits it drops cannot cause a mismatch, even when
  // sse_control was filled in by hand.
  return x87_control == other.x87_control &&
         SseControlBits(sse_control) == SseControlBits(other.sse_control);
}

std::string ThreadFloatState::Text() const {
  // The longest text, with eight MXCSR digits, takes 28 characters and the terminator.
  char text[40];
  std::snprintf(text, sizeof text, "x87 0x%04X, MXCSR 0x%04X", static_cast<unsigned>(x87_control),
                static_cast<unsigned>(SseControlBits(sse_control)));
  return text;
}

ThreadFloatState MakeThreadFloatState(X87Precision precision, Rounding x87_rounding,
                                      Rounding sse_rounding, bool flush_to_zero,
                                      bool denormals_are_zero) {
  // Bit 6 of the x87 word is reserved and reads as set.
  constexpr std::uint16_t kX87Reserved = 0x0040;
  constexpr std::uint32_t kSseExceptionMasks = 0x1F80;
  // Flush-to-zero is bit 15 and denormals-are-zero bit 6; with both, the base is 0x9FC0. Its
  // rounding bits stay clear for SseControlWord.
  const std::uint32_t sse_base = kSseExceptionMasks | (flush_to_zero ? 0x8000u : 0u) |
                                 (denormals_are_zero ? 0x0040u : 0u);
  return {X87ControlWord(kX87Reserved, precision, x87_rounding),
          SseControlWord(sse_base, sse_rounding)};
}

const std::vector<NamedThreadFloatState>& HostThreadFloatStates() {
  using P = X87Precision;
  using R = Rounding;
  // Built on the first call and then shared, so the returned reference stays valid. Every entry
  // leaves flush-to-zero and denormals-are-zero off.
  static const std::vector<NamedThreadFloatState> states = {
      {"default", MakeThreadFloatState(P::k64Bits, R::kNearest, R::kNearest)},
      {"x87_24_bits", MakeThreadFloatState(P::k24Bits, R::kNearest, R::kNearest)},
      {"x87_53_bits", MakeThreadFloatState(P::k53Bits, R::kNearest, R::kNearest)},
      {"x87_round_down", MakeThreadFloatState(P::k64Bits, R::kDown, R::kNearest)},
      {"x87_round_up", MakeThreadFloatState(P::k64Bits, R::kUp, R::kNearest)},
      {"x87_round_toward_zero", MakeThreadFloatState(P::k64Bits, R::kTowardZero, R::kNearest)},
      {"sse_round_down", MakeThreadFloatState(P::k64Bits, R::kNearest, R::kDown)},
      {"sse_round_up", MakeThreadFloatState(P::k64Bits, R::kNearest, R::kUp)},
      {"sse_round_toward_zero", MakeThreadFloatState(P::k64Bits, R::kNearest, R::kTowardZero)},
      {"x87_24_bits_both_round_down", MakeThreadFloatState(P::k24Bits, R::kDown, R::kDown)},
  };
  return states;
}

void FloatStateMonitor::Call::Enter() {
  // Saved before Apply overwrites it; Leave needs it to restore the thread.
  m_previous = ThreadFloatState::Current();
  m_monitor.m_state->Apply();
}

void FloatStateMonitor::Call::Leave() {
  // The check has to precede the restore, or it would see the host's own state instead of the one
  // the module left.
  m_monitor.Check(m_where_after);
  m_previous.Apply();
}

void FloatStateMonitor::CheckInCallbackNow() { Check("in callback"); }

// Needs m_state to be set, which the callers in the header test first. A mismatch is counted but
// not corrected, so one change followed by two callbacks and the return counts three times.
void FloatStateMonitor::Check(const char* where) {
  const ThreadFloatState found = ThreadFloatState::Current();
  if (found == *m_state) return;
  // Only the pointer to where is stored, so the text must outlive the monitor, as a string literal
  // does.
  if (m_mismatch_count++ == 0) m_first_mismatch = FloatStateMismatch{where, found};
}

std::string FloatStateMonitor::Report() const {
  // Past this line both optionals hold values, since the first counted mismatch also fills
  // m_first_mismatch.
  if (m_mismatch_count == 0 || !m_state) return "";
  return std::to_string(m_mismatch_count) + " calls left the thread's floating-point state changed; first " +
         m_first_mismatch->where + ": " + m_first_mismatch->found.Text() + " instead of " + m_state->Text();
}

}  // namespace kestrel::host
