// The program's own malloc family: every call goes to glibc's allocator, and
// allocations made while an AudioPathScope is alive on the calling thread are
// counted. The module libraries link their C++ runtime statically, so their
// operator new reaches these definitions through the dynamic linker.
#include <atomic>
#include <cerrno>
#include <cstddef>

#include "host/allocation_counter.h"

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void __libc_free(void* pointer);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace kestrel::host {

__thread int allocation_detail::t_audio_path_depth = 0;

namespace {

std::atomic<std::uint64_t> g_audio_path_allocations{0};

inline void CountIfOnAudioPath() {
  if (allocation_detail::OnAudioPath()) g_audio_path_allocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

std::uint64_t AudioPathAllocationCount() { return g_audio_path_allocations.load(std::memory_order_relaxed); }
void ResetAudioPathAllocationCount() { g_audio_path_allocations.store(0, std::memory_order_relaxed); }
void PrepareAllocationCounting(void*) {}

}  // namespace kestrel::host

extern "C" {

void* malloc(std::size_t size) {
  kestrel::host::CountIfOnAudioPath();
  return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
  kestrel::host::CountIfOnAudioPath();
  return __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size) {
  kestrel::host::CountIfOnAudioPath();
  return __libc_realloc(pointer, size);
}

void free(void* pointer) { __libc_free(pointer); }

void* memalign(std::size_t alignment, std::size_t size) {
  kestrel::host::CountIfOnAudioPath();
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
  kestrel::host::CountIfOnAudioPath();
  return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
  kestrel::host::CountIfOnAudioPath();
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* pointer = __libc_memalign(alignment, size);
  if (pointer == nullptr) return ENOMEM;
  *result = pointer;
  return 0;
}

}  // extern "C"
