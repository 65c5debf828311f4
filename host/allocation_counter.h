#pragma once
// Counts heap allocations made while the host is inside a process call or an
// event delivery. Linux: the host's own malloc family (sanitizer build: the
// sanitizer's allocation hooks); Windows: the module DLL's imports of the C
// runtime's allocation functions, patched when the library is loaded.
#include <cstdint>

namespace kestrel::host {

// Allocations counted since the last reset, over every instance and thread.
std::uint64_t AudioPathAllocationCount();
void ResetAudioPathAllocationCount();

// Counting is on for this thread while at least one scope is alive.
class AudioPathScope {
 public:
  AudioPathScope();
  ~AudioPathScope();
  AudioPathScope(const AudioPathScope&) = delete;
  AudioPathScope& operator=(const AudioPathScope&) = delete;
};

// Prepares counting for a freshly loaded library (Windows: patches its import table).
void PrepareAllocationCounting(void* native_library_handle);

}  // namespace kestrel::host
