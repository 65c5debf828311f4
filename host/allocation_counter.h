#pragma once
// Counts heap allocations made while the host is inside a process call or an
// event delivery. Linux: the host's own malloc family (sanitizer build: the
// sanitizer's allocation hooks); Windows: the module DLL's imports of the C
// runtime's allocation functions, patched when the library is loaded.
#include <atomic>
#include <cstdint>

namespace kestrel::host {

// Allocations counted since the last reset, over every instance and thread.
std::uint64_t AudioPathAllocationCount();
void ResetAudioPathAllocationCount();

namespace allocation_detail {
#if defined(_WIN32)
// The depth is process-wide: Windows builds drive modules from one thread.
inline std::atomic<int> g_audio_path_depth{0};
inline void EnterAudioPath() { g_audio_path_depth.fetch_add(1, std::memory_order_relaxed); }
inline void LeaveAudioPath() { g_audio_path_depth.fetch_sub(1, std::memory_order_relaxed); }
inline bool OnAudioPath() { return g_audio_path_depth.load(std::memory_order_relaxed) > 0; }
#else
// The depth on the calling thread. A plain thread variable of the program
// (not a C++ thread_local, which other files reach through a wrapper call),
// so that a scope is an increment and a decrement in place.
extern __thread int t_audio_path_depth __attribute__((tls_model("initial-exec")));
inline void EnterAudioPath() { ++t_audio_path_depth; }
inline void LeaveAudioPath() { --t_audio_path_depth; }
inline bool OnAudioPath() { return t_audio_path_depth > 0; }
#endif
}  // namespace allocation_detail

// Counting is on for this thread while at least one scope is alive.
class AudioPathScope {
 public:
  AudioPathScope() { allocation_detail::EnterAudioPath(); }
  ~AudioPathScope() { allocation_detail::LeaveAudioPath(); }
  AudioPathScope(const AudioPathScope&) = delete;
  AudioPathScope& operator=(const AudioPathScope&) = delete;
};

// Prepares counting for a freshly loaded library (Windows: patches its import table).
void PrepareAllocationCounting(void* native_library_handle);

}  // namespace kestrel::host
