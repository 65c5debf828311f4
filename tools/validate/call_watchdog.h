#pragma once
// Guards the process calls of a test: a call that does not return within the
// limit ends the test process with a message naming the call, so an endless
// loop inside a module shows as that call and not as a silent time-out.
#include <cstdint>

namespace kestrel::validate {

// Starts the watchdog thread once per process; limit_seconds applies to every later call.
void StartCallWatchdog(double limit_seconds);
enum class WatchedCall { kProcess, kEvent };
// Marks the start and end of a module call; cheap and allocation-free. For a process call
// first and second are the buffer offset and frame count, for an event its kind and pin.
void EnterWatchedCall(WatchedCall call, std::uint32_t clock, std::int32_t first, std::int32_t second);
void LeaveWatchedCall();

// CPU time of the calling thread in nanoseconds where the platform gives it precisely
// (Linux); elsewhere a monotonic wall clock.
std::int64_t CallTimeNanoseconds();

}  // namespace kestrel::validate
