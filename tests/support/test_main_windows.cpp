// The entry point of the Windows test programs.
//
// GoogleTest's per-thread values on Windows (a scoped trace, a failure
// report) start a helper thread that waits for the thread using them to end.
// Under Wine, a process that exits while another of its threads is still
// starting up dies of SIGSEGV in that thread's teardown, after every test has
// passed. So the tests run on a thread of their own; when it has ended, its
// helpers end too, and the process exits only once it has no other thread.
#include <windows.h>
#include <tlhelp32.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct TestRun {
  int argc;
  char** argv;
  // The starting thread's floating-point control, which the test thread takes over.
  std::uint16_t x87_control;
  unsigned int sse_control;
  int result;
};

DWORD WINAPI RunTests(LPVOID parameter) {
  auto* run = static_cast<TestRun*>(parameter);
  __asm__ __volatile__("fldcw %0" : : "m"(run->x87_control));
  _mm_setcsr(run->sse_control);
  testing::InitGoogleTest(&run->argc, run->argv);
  run->result = RUN_ALL_TESTS();
  return 0;
}

// Waits until every thread of this process but the calling one has ended.
void AwaitOtherThreads() {
  const DWORD process = GetCurrentProcessId();
  std::vector<DWORD> ended = {GetCurrentThreadId()};
  for (;;) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    HANDLE running = nullptr;
    DWORD running_id = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more && running == nullptr;
         more = Thread32Next(snapshot, &entry)) {
      if (entry.th32OwnerProcessID != process) continue;
      if (std::find(ended.begin(), ended.end(), entry.th32ThreadID) != ended.end()) continue;
      running_id = entry.th32ThreadID;
      running = OpenThread(SYNCHRONIZE, FALSE, running_id);
      if (running == nullptr) ended.push_back(running_id);
    }
    CloseHandle(snapshot);
    if (running == nullptr) return;
    WaitForSingleObject(running, INFINITE);
    CloseHandle(running);
    ended.push_back(running_id);
  }
}

}  // namespace

int main(int argc, char** argv) {
  TestRun run{argc, argv, 0, _mm_getcsr(), 1};
  __asm__ __volatile__("fnstcw %0" : "=m"(run.x87_control));
  HANDLE tests = CreateThread(nullptr, 0, &RunTests, &run, 0, nullptr);
  if (tests == nullptr) {
    std::fprintf(stderr, "cannot start the test thread: error %lu\n", GetLastError());
    return 1;
  }
  WaitForSingleObject(tests, INFINITE);
  CloseHandle(tests);
  AwaitOtherThreads();
  return run.result;
}
