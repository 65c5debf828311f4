/*
 * A detached thread wakes every 50 ms and compares the start time of the call in progress with the
 * limit; once that is exceeded, it prints the call's details and ends the process.
 * EnterWatchedCall and LeaveWatchedCall speak to it only through one set of atomics, so one call
 * can be watched at a time: a nested or parallel one would overwrite the first.
 */
#include "tools/validate/call_watchdog.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#include <unistd.h>
#endif

namespace kestrel::validate {
namespace {

// Zero means that no call is in progress.
std::atomic<std::int64_t> g_call_started_ns{0};
std::atomic<WatchedCall> g_call_kind{WatchedCall::kProcess};
std::atomic<std::uint32_t> g_call_clock{0};
std::atomic<std::int32_t> g_call_first{0};
std::atomic<std::int32_t> g_call_second{0};
std::atomic<bool> g_started{false};

std::int64_t WallNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

[[noreturn]] void ReportHangAndExit(double limit_seconds) {
  const bool process = g_call_kind.load() == WatchedCall::kProcess;
  std::printf(process ? "@@result fail\n@@seen the process call at clock %u (offset %d, %d frames) did not return within %.1f s\n"
                      : "@@result fail\n@@seen the event delivery at clock %u (event kind %d, DSP pin %d) did not return within %.1f s\n",
              static_cast<unsigned>(g_call_clock.load()), static_cast<int>(g_call_first.load()),
              static_cast<int>(g_call_second.load()), limit_seconds);
  // Neither TerminateProcess nor _Exit flushes stdio, so without this the report could be lost.
  std::fflush(stdout);
#if defined(_WIN32)
  TerminateProcess(GetCurrentProcess(), 1);
#endif
  std::_Exit(1);
}

}  // namespace

void StartCallWatchdog(double limit_seconds) {
  // The first caller's limit stays in force; later calls have no effect.
  if (g_started.exchange(true)) return;
  std::thread([limit_seconds] {
    const auto limit_ns = static_cast<std::int64_t>(limit_seconds * 1e9);
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const std::int64_t started = g_call_started_ns.load(std::memory_order_acquire);
      if (started != 0 && WallNanoseconds() - started > limit_ns) ReportHangAndExit(limit_seconds);
    }
  }).detach();
}

void EnterWatchedCall(WatchedCall call, std::uint32_t clock, std::int32_t first, std::int32_t second) {
  g_call_kind.store(call, std::memory_order_relaxed);
  g_call_clock.store(clock, std::memory_order_relaxed);
  g_call_first.store(first, std::memory_order_relaxed);
  g_call_second.store(second, std::memory_order_relaxed);
  // Stored last with release, paired with the acquire load in the thread, so a start time seen
  // there comes with this call's details.
  g_call_started_ns.store(WallNanoseconds(), std::memory_order_release);
}

void LeaveWatchedCall() { g_call_started_ns.store(0, std::memory_order_release); }

std::int64_t CallTimeNanoseconds() {
#if defined(_WIN32)
  return WallNanoseconds();
#else
  // Time spent waiting does not count, and a difference makes sense only between two readings on
  // the same thread.
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
#endif
}

}  // namespace kestrel::validate
