#include "tools/kestrel/interruption.h"

#include <signal.h>
#include <unistd.h>

namespace kestrel::tool {

namespace {

volatile sig_atomic_t g_signal = 0;

void NoteSignal(int signal) { g_signal = signal; }

}  // namespace

void CatchTerminationSignals() {
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signal, &action, nullptr);
  // A file that passes the size limit fails its write (EFBIG) like a full
  // disk, so the batch is cleaned up instead of the process being killed.
  signal(SIGXFSZ, SIG_IGN);
}

void ThrowIfInterrupted() {
  if (g_signal != 0) throw Interrupted(g_signal);
}

void EndBySignal(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);
}

}  // namespace kestrel::tool
