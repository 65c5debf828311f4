/*
 * Starts a program with both output streams on one pipe, reads that pipe until end of file or the
 * deadline, then reaps the child and reports how it ended. On a timeout the child is killed first,
 * so that the wait can finish. The fault handler belongs to the child's side: it writes its line
 * to standard output, which is the parent's pipe, and then lets the signal end the process so that
 * the parent sees it.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>

#include "host/guarded_memory.h"
#include "tools/validate/child_process.h"

extern char** environ;

namespace kestrel::validate {
namespace {

constexpr std::size_t kKeptOutputBytes = 64 * 1024;

void FaultHandler(int signal_number, siginfo_t* info, void*) {
  char where[200] = "";
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  const bool guarded = host::DescribeGuardedAddress(address, where, sizeof where);
  char line[320];
  const int length = std::snprintf(line, sizeof line, "@@fault invalid memory access at 0x%08lx%s%s\n",
                                   static_cast<unsigned long>(address), guarded ? ", " : "", where);
  if (length > 0) {
    // Written straight to the descriptor, since text in a stdio buffer would be lost when the
    // signal ends the process. The longest line is 35 + 16 + 2 + 199 + 1 = 253 characters, so it
    // fits and length counts real bytes.
    const ssize_t ignored = write(STDOUT_FILENO, line, static_cast<std::size_t>(length));
    (void)ignored;
  }
  // The signal is blocked while its handler runs, so the raised one arrives on return and, with
  // the default action back, ends the process.
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

}  // namespace

ChildOutcome RunChild(const std::vector<std::string>& command, double timeout_seconds) {
  ChildOutcome outcome;
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) {
    outcome.start_error = std::strerror(errno);
    return outcome;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child performs these in order: its write end may be closed only after both copies exist.
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> arguments;
  for (const std::string& argument : command) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  const auto started = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawn_error = posix_spawn(&pid, command[0].c_str(), &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent holds a write end of its own, read never reports end of file.
  close(pipe_ends[1]);
  if (spawn_error != 0) {
    close(pipe_ends[0]);
    outcome.start_error = command[0] + ": " + std::strerror(spawn_error);
    return outcome;
  }
  outcome.started = true;
  const auto deadline = started + std::chrono::duration<double>(timeout_seconds);
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      outcome.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd poll_entry{pipe_ends[0], POLLIN, 0};
    // When poll runs out or is interrupted, the loop works out the time left afresh, so the
    // deadline does not move.
    const int ready = poll(&poll_entry, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    const ssize_t count = read(pipe_ends[0], buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    outcome.output.append(buffer, static_cast<std::size_t>(count));
    // Cutting only above 128 KiB saves moving the text on each read; the result may thus hold up
    // to 128 KiB.
    if (outcome.output.size() > 2 * kKeptOutputBytes) outcome.output.erase(0, outcome.output.size() - kKeptOutputBytes);
  }
  close(pipe_ends[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (WIFEXITED(status)) {
    outcome.exited = true;
    outcome.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.signal_number = WTERMSIG(status);
  }
  return outcome;
}

std::string OwnExecutablePath() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "/proc/self/exe";
  return std::string(path, static_cast<std::size_t>(length));
}

std::string OwnCommandForShell(const std::string& program_path) { return program_path; }

void InstallFaultReport() {
  struct sigaction action {};
  action.sa_sigaction = &FaultHandler;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, nullptr);
  sigaction(SIGBUS, &action, nullptr);
}

}  // namespace kestrel::validate
