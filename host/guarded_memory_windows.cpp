/*
 * Backs the guarded runs with VirtualAlloc pages, committed at once but without access until
 * MakeReadWrite.
 */
#include <windows.h>

#include "host/guarded_memory.h"

namespace kestrel::host::guarded_detail {

std::size_t PageSize() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
}

void* MapUnreadable(std::size_t bytes) {
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
}

bool MakeReadWrite(void* address, std::size_t bytes) {
  DWORD previous;
  return VirtualProtect(address, bytes, PAGE_READWRITE, &previous) != 0;
}

// MEM_RELEASE frees the whole allocation and requires a size of 0, hence the ignored length.
void Unmap(void* address, std::size_t) { VirtualFree(address, 0, MEM_RELEASE); }

}  // namespace kestrel::host::guarded_detail
