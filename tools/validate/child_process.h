#pragma once
// Runs one program as a child process with a time limit and keeps what it
// wrote to standard output and standard error (merged, the last 64 KiB).
#include <string>
#include <vector>

namespace kestrel::validate {

struct ChildOutcome {
  bool started = false;
  std::string start_error;
  bool timed_out = false;
  // Set when the child ended normally; otherwise signal_number (POSIX) tells what ended it.
  bool exited = false;
  int exit_code = -1;
  int signal_number = 0;
  std::string output;
  double seconds = 0.0;
};

// command[0] is the program's path; the rest are its arguments, passed as they are.
ChildOutcome RunChild(const std::vector<std::string>& command, double timeout_seconds);

// The running program's own file, to start copies of it.
std::string OwnExecutablePath();

// How a user types the running program's path at a shell: under Wine "wine /unix/path".
std::string OwnCommandForShell(const std::string& program_path);

// In a child: reports a fault (with the sample run it hit, if any) on standard output before
// the process dies of it.
void InstallFaultReport();

}  // namespace kestrel::validate
