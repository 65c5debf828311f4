// Under the address sanitizer the allocator is the sanitizer's own; its
// allocation hook counts what happens while an AudioPathScope is alive on the
// calling thread.
#include <atomic>
#include <cstddef>

#include "host/allocation_counter.h"

// From the sanitizer runtime's allocator interface (GCC ships no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void* pointer, std::size_t size),
    void (*free_hook)(const volatile void* pointer));

namespace kestrel::host {

__thread int allocation_detail::t_audio_path_depth = 0;

namespace {

std::atomic<std::uint64_t> g_audio_path_allocations{0};

void OnAllocation(const volatile void*, std::size_t) {
  if (allocation_detail::OnAudioPath()) g_audio_path_allocations.fetch_add(1, std::memory_order_relaxed);
}

void OnFree(const volatile void*) {}

void InstallHooksOnce() {
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnAllocation, OnFree) != 0;
  (void)installed;
}

}  // namespace

std::uint64_t AudioPathAllocationCount() { return g_audio_path_allocations.load(std::memory_order_relaxed); }
void ResetAudioPathAllocationCount() { g_audio_path_allocations.store(0, std::memory_order_relaxed); }
void PrepareAllocationCounting(void*) { InstallHooksOnce(); }

}  // namespace kestrel::host
