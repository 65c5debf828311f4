/*
 * Rewrites one line on standard error with the percentage, redrawing only when the rounded value
 * changes; the destructor ends that line only if something was drawn.
 */
#include "tools/kestrel/progress.h"

#include <unistd.h>

#include <cstdio>

namespace kestrel::tool {

TerminalProgress::TerminalProgress(std::string label)
    : m_label(std::move(label)), m_enabled(isatty(STDERR_FILENO) == 1) {}

TerminalProgress::~TerminalProgress() {
  if (m_enabled && m_last_percent >= 0) std::fputs("\n", stderr);
}

void TerminalProgress::Update(double fraction_done) {
  if (!m_enabled) return;
  const int percent = static_cast<int>(fraction_done * 100.0 + 0.5);
  if (percent == m_last_percent) return;
  m_last_percent = percent;
  std::fprintf(stderr, "\r%s %3d%%", m_label.c_str(), percent);
  std::fflush(stderr);
}

}  // namespace kestrel::tool
