// A module DLL links its C++ runtime statically, and that runtime allocates
// through the DLL's imports of msvcrt's malloc family. Loading a library
// points those import slots at counting wrappers around msvcrt's functions.
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstring>

#include "host/allocation_counter.h"

namespace kestrel::host {
namespace {

// Relaxed order is enough for a plain total: no other data is published through it.
std::atomic<std::uint64_t> g_audio_path_allocations{0};

// Counts calls, not successes, so a request that returns null still adds one.
inline void CountIfOnAudioPath() {
  if (allocation_detail::OnAudioPath()) g_audio_path_allocations.fetch_add(1, std::memory_order_relaxed);
}

using MallocFn = void*(__cdecl*)(std::size_t);
using CallocFn = void*(__cdecl*)(std::size_t, std::size_t);
using ReallocFn = void*(__cdecl*)(void*, std::size_t);
using AlignedMallocFn = void*(__cdecl*)(std::size_t, std::size_t);

// A null entry means the function wasn't found; WrapperFor then leaves that import alone.
struct RuntimeAllocators {
  MallocFn malloc_fn = nullptr;
  CallocFn calloc_fn = nullptr;
  ReallocFn realloc_fn = nullptr;
  AlignedMallocFn aligned_malloc_fn = nullptr;
};

template <class Function>
Function ExportAs(HMODULE library, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

// Filled once, on first use. The pointers come from msvcrt's own exports, not from the patched
// slots, so a wrapper can't end up calling itself. The library is never freed, which keeps them
// valid.
const RuntimeAllocators& Runtime() {
  static const RuntimeAllocators runtime = [] {
    RuntimeAllocators found;
    HMODULE msvcrt = LoadLibraryA("msvcrt.dll");
    found.malloc_fn = ExportAs<MallocFn>(msvcrt, "malloc");
    found.calloc_fn = ExportAs<CallocFn>(msvcrt, "calloc");
    found.realloc_fn = ExportAs<ReallocFn>(msvcrt, "realloc");
    found.aligned_malloc_fn = ExportAs<AlignedMallocFn>(msvcrt, "_aligned_malloc");
    return found;
  }();
  return runtime;
}

void* __cdecl CountingMalloc(std::size_t size) {
  CountIfOnAudioPath();
  return Runtime().malloc_fn(size);
}

void* __cdecl CountingCalloc(std::size_t count, std::size_t size) {
  CountIfOnAudioPath();
  return Runtime().calloc_fn(count, size);
}

void* __cdecl CountingRealloc(void* pointer, std::size_t size) {
  CountIfOnAudioPath();
  return Runtime().realloc_fn(pointer, size);
}

// The size comes first and the alignment second, the reverse of aligned_alloc.
void* __cdecl CountingAlignedMalloc(std::size_t size, std::size_t alignment) {
  CountIfOnAudioPath();
  return Runtime().aligned_malloc_fn(size, alignment);
}

// Returns null for names it doesn't count, such as "free", whose slot stays as it was. That works
// because the wrappers hand out msvcrt's own blocks.
void* WrapperFor(const char* import_name) {
  const RuntimeAllocators& runtime = Runtime();
  if (std::strcmp(import_name, "malloc") == 0 && runtime.malloc_fn != nullptr) {
    return reinterpret_cast<void*>(&CountingMalloc);
  }
  if (std::strcmp(import_name, "calloc") == 0 && runtime.calloc_fn != nullptr) {
    return reinterpret_cast<void*>(&CountingCalloc);
  }
  if (std::strcmp(import_name, "realloc") == 0 && runtime.realloc_fn != nullptr) {
    return reinterpret_cast<void*>(&CountingRealloc);
  }
  if (std::strcmp(import_name, "_aligned_malloc") == 0 && runtime.aligned_malloc_fn != nullptr) {
    return reinterpret_cast<void*>(&CountingAlignedMalloc);
  }
  return nullptr;
}

void PatchSlot(IMAGE_THUNK_DATA* slot, void* wrapper) {
  DWORD old_protection = 0;
  // Import slots may be read-only once loaded. If the page can't be made writable, the slot keeps
  // its target and its calls go uncounted.
  if (!VirtualProtect(&slot->u1.Function, sizeof(slot->u1.Function), PAGE_READWRITE, &old_protection)) return;
  slot->u1.Function = reinterpret_cast<ULONG_PTR>(wrapper);
  // The call fails without somewhere to store the previous protection, so the variable is reused
  // for that.
  VirtualProtect(&slot->u1.Function, sizeof(slot->u1.Function), old_protection, &old_protection);
}

}  // namespace

std::uint64_t AudioPathAllocationCount() { return g_audio_path_allocations.load(std::memory_order_relaxed); }
void ResetAudioPathAllocationCount() { g_audio_path_allocations.store(0, std::memory_order_relaxed); }

void PrepareAllocationCounting(void* native_library_handle) {
  // On Windows a module handle is the address the library is loaded at, so each relative address
  // below is added to it.
  auto* base = static_cast<BYTE*>(native_library_handle);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  // A library without an import table has nothing to patch.
  if (imports.VirtualAddress == 0) return;
  // The descriptors have no count; an entry with a zero Name ends them.
  for (auto* library = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       library->Name != 0; ++library) {
    if (_stricmp(reinterpret_cast<const char*>(base + library->Name), "msvcrt.dll") != 0) continue;
    const DWORD names_rva = library->OriginalFirstThunk != 0 ? library->OriginalFirstThunk : library->FirstThunk;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + names_rva);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
    // Entry i of the names describes slot i, so both pointers advance together, even past skipped
    // entries. A zero entry ends the list.
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      // An import by ordinal carries no name to compare, and its value must not be used as an
      // address.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      void* wrapper = WrapperFor(reinterpret_cast<const char*>(by_name->Name));
      if (wrapper != nullptr) PatchSlot(slots, wrapper);
    }
  }
}

}  // namespace kestrel::host
