#pragma once
// Ctrl-C and termination requests while the tool works: the signal is only
// noted; the work in progress stops at its next check and cleans up after
// itself, and the tool then ends as the signal would have ended it.
#include "tools/kestrel/tool_error.h"

namespace kestrel::tool {

class Interrupted : public ToolError {
 public:
  explicit Interrupted(int signal) : ToolError("interrupted; no file was written"), m_signal(signal) {}
  int Signal() const { return m_signal; }

 private:
  int m_signal;
};

// Notes SIGINT, SIGTERM, SIGHUP and SIGQUIT from now on; ignores SIGXFSZ.
void CatchTerminationSignals();
// Throws Interrupted once one of them arrived.
void ThrowIfInterrupted();
// Ends the process by the signal, with its default action.
[[noreturn]] void EndBySignal(int signal);

}  // namespace kestrel::tool
