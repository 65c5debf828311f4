/*
 * Starts a program with its output on an inherited pipe, which a reader thread drains while the
 * calling thread waits for the process with the time limit. The thread is joined before the
 * outcome is returned, so the output is complete by then. A command is passed as one line of text
 * here, so each argument is quoted for the child to split it back. In the child, a vectored
 * handler reports an access violation and ends the process with that exception's code.
 */
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "host/guarded_memory.h"
#include "tools/validate/child_process.h"

namespace kestrel::validate {
namespace {

constexpr std::size_t kKeptOutputBytes = 64 * 1024;

std::string Quoted(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string quoted = "\"";
  int backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') quoted.append(static_cast<std::size_t>(2 * backslashes + 1), '\\');
    else quoted.append(static_cast<std::size_t>(backslashes), '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(static_cast<std::size_t>(2 * backslashes), '\\');
  return quoted + "\"";
}

LONG CALLBACK FaultHandler(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  if (record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION) return EXCEPTION_CONTINUE_SEARCH;
  // For an access violation, element 0 tells the kind of access and element 1 the address.
  const auto address = static_cast<std::uintptr_t>(record->ExceptionInformation[1]);
  char where[200] = "";
  const bool guarded = host::DescribeGuardedAddress(address, where, sizeof where);
  char line[320];
  const int length = std::snprintf(line, sizeof line, "@@fault invalid memory access at 0x%08lx%s%s\n",
                                   static_cast<unsigned long>(address), guarded ? ", " : "", where);
  DWORD written = 0;
  if (length > 0) WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(length), &written, nullptr);
  // Ending here keeps later handlers from swallowing the fault. The parent reads the code
  // 0xC0000005 as the int -1073741819.
  TerminateProcess(GetCurrentProcess(), EXCEPTION_ACCESS_VIOLATION);
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

ChildOutcome RunChild(const std::vector<std::string>& command, double timeout_seconds) {
  ChildOutcome outcome;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
    outcome.start_error = "CreatePipe failed";
    return outcome;
  }
  // The child inherits every inheritable handle, and the read end must stay with the parent alone.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  HANDLE no_input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  std::string line;
  for (const std::string& argument : command) line += (line.empty() ? "" : " ") + Quoted(argument);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = no_input;
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  PROCESS_INFORMATION process{};
  const auto started = std::chrono::steady_clock::now();
  const BOOL created = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  // With the parent's copy closed, ReadFile fails once the child's copies are gone, which is what
  // ends the reader thread.
  CloseHandle(write_end);
  if (no_input != INVALID_HANDLE_VALUE) CloseHandle(no_input);
  if (!created) {
    CloseHandle(read_end);
    outcome.start_error = command[0] + ": CreateProcess failed with error " + std::to_string(GetLastError());
    return outcome;
  }
  outcome.started = true;
  // Reading has to go on during the wait: a child that fills the pipe would block in its write and
  // never exit. Only this thread touches outcome.output until the join.
  std::thread reader([&] {
    char buffer[4096];
    DWORD count = 0;
    while (ReadFile(read_end, buffer, sizeof buffer, &count, nullptr) && count > 0) {
      outcome.output.append(buffer, count);
      if (outcome.output.size() > 2 * kKeptOutputBytes) outcome.output.erase(0, outcome.output.size() - kKeptOutputBytes);
    }
  });
  const DWORD limit = static_cast<DWORD>(timeout_seconds * 1000.0);
  if (WaitForSingleObject(process.hProcess, limit) == WAIT_TIMEOUT) {
    outcome.timed_out = true;
    TerminateProcess(process.hProcess, 1);
    // TerminateProcess does not wait for the end, and the exit code is final only after it.
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  reader.join();
  CloseHandle(read_end);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // Set after a timeout or a fault as well, so callers have to look at timed_out and the exit code
  // to tell these apart; signal_number stays 0.
  outcome.exited = true;
  outcome.exit_code = static_cast<int>(code);
  return outcome;
}

std::string OwnExecutablePath() {
  char path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  return std::string(path, length);
}

std::string OwnCommandForShell(const std::string& program_path) {
  // Wine's ntdll exports this function and the Windows one does not. Drive Z: is by default the
  // Unix root there, so Z:\opt\tool.exe becomes "wine /opt/tool.exe"; other drive letters are
  // kept.
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  const bool under_wine = ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  if (!under_wine) return program_path;
  std::string unix_path = program_path;
  if (unix_path.size() > 2 && (unix_path[0] == 'Z' || unix_path[0] == 'z') && unix_path[1] == ':') unix_path.erase(0, 2);
  for (char& c : unix_path) {
    if (c == '\\') c = '/';
  }
  return "wine " + unix_path;
}

void InstallFaultReport() {
  // An error dialog would hold the dying process until someone closes it. The 1 below puts the
  // handler first in the list, ahead of vectored handlers already added.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  AddVectoredExceptionHandler(1, &FaultHandler);
}

}  // namespace kestrel::validate
