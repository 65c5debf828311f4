#pragma once
// Progress of a long render on the terminal: shown only when standard error
// is a terminal, silent otherwise.
#include <string>

namespace kestrel::tool {

class TerminalProgress {
 public:
  explicit TerminalProgress(std::string label);
  ~TerminalProgress();
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  bool Enabled() const { return m_enabled; }
  void Update(double fraction_done);

 private:
  std::string m_label;
  bool m_enabled;
  int m_last_percent = -1;
};

}  // namespace kestrel::tool
