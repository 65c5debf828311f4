/*
 * Backs the guarded runs with POSIX anonymous private mappings, whose access mprotect changes
 * later.
 */
#include <sys/mman.h>
#include <unistd.h>

#include "host/guarded_memory.h"

namespace kestrel::host::guarded_detail {

std::size_t PageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

void* MapUnreadable(std::size_t bytes) {
  void* address = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap reports failure as MAP_FAILED, not null, so the result is translated for callers that
  // test for null.
  return address == MAP_FAILED ? nullptr : address;
}

bool MakeReadWrite(void* address, std::size_t bytes) {
  return mprotect(address, bytes, PROT_READ | PROT_WRITE) == 0;
}

void Unmap(void* address, std::size_t bytes) { munmap(address, bytes); }

}  // namespace kestrel::host::guarded_detail
