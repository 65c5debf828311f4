#pragma once
// The floating-point state of the host's thread as a call into a module finds
// it: the x87 control word and the MXCSR. A host can make every call into a
// module with a given state, as hosts whose threads run at another precision
// or rounding do, and check that the module leaves that state as it was: when
// each call returns and inside every call the module makes back into the host.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host_frame/rounding_setup.h"

namespace kestrel::host {

struct ThreadFloatState {
  std::uint16_t x87_control = 0x037F;
  std::uint32_t sse_control = 0x1F80;  // compared without its exception flags

  static ThreadFloatState Current();
  void Apply() const;
  bool operator==(const ThreadFloatState& other) const;
  bool operator!=(const ThreadFloatState& other) const { return !(*this == other); }
  // "x87 0x037F, MXCSR 0x1F80".
  std::string Text() const;
};

// Every exception masked in both units; the given x87 precision and the two
// rounding directions; flush-to-zero and denormals-are-zero as given.
ThreadFloatState MakeThreadFloatState(X87Precision precision, Rounding x87_rounding,
                                      Rounding sse_rounding, bool flush_to_zero = false,
                                      bool denormals_are_zero = false);

struct NamedThreadFloatState {
  const char* name;
  ThreadFloatState state;
};

// States a host's thread may be in that must not change what a module
// computes: the x87 unit at 24, 53 and 64 bits, and either unit rounding in
// each of the four directions. The first is the default state.
const std::vector<NamedThreadFloatState>& HostThreadFloatStates();

struct FloatStateMismatch {
  const char* where;  // "after dispatch", "after event", "after process", "after GUI dispatch", "in callback"
  ThreadFloatState found;
};

// Runs calls into a module with the thread in a given state and records where
// the module left another. Without a state it does nothing. Recording does
// not allocate, so it is safe on the audio path.
class FloatStateMonitor {
 public:
  explicit FloatStateMonitor(std::optional<ThreadFloatState> state = std::nullopt)
      : m_state(state) {}

  // One call into the module: the thread gets the state on construction and
  // is checked, then given its previous state back, on destruction.
  class Call {
   public:
    Call(FloatStateMonitor& monitor, const char* where_after)
        : m_monitor(monitor), m_where_after(where_after) {
      if (m_monitor.m_state) Enter();
    }
    ~Call() {
      if (m_monitor.m_state) Leave();
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

   private:
    void Enter();
    void Leave();

    FloatStateMonitor& m_monitor;
    const char* m_where_after;
    ThreadFloatState m_previous;
  };

  // In a callback from the module: the module must have handed the state back.
  void CheckInCallback() {
    if (m_state) CheckInCallbackNow();
  }

  const std::optional<ThreadFloatState>& State() const { return m_state; }
  std::uint32_t MismatchCount() const { return m_mismatch_count; }
  const std::optional<FloatStateMismatch>& FirstMismatch() const { return m_first_mismatch; }
  // "" when every check held, else the count and the first mismatch.
  std::string Report() const;

 private:
  void Check(const char* where);
  // Out of line and hidden, so that a callback without a monitor has none of
  // its set-up.
  __attribute__((noinline, visibility("hidden"))) void CheckInCallbackNow();

  std::optional<ThreadFloatState> m_state;
  std::uint32_t m_mismatch_count = 0;
  std::optional<FloatStateMismatch> m_first_mismatch;
};

}  // namespace kestrel::host
