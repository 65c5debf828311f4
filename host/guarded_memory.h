#pragma once
// Runs of floats placed against an unreadable page, so that the first read
// past the end of a run (or before its start) faults at once. Each run has a
// page of its own on both sides; it ends exactly at the page after it, or
// starts exactly at the page before it.
#include <cstddef>
#include <cstdint>

namespace kestrel::host {

enum class GuardedEdge { kEnd, kStart };

class GuardedFloats {
 public:
  // count floats, all 0; count must be at least 1. Throws std::bad_alloc when the pages cannot
  // be mapped.
  GuardedFloats(std::size_t count, GuardedEdge edge);
  ~GuardedFloats();
  GuardedFloats(const GuardedFloats&) = delete;
  GuardedFloats& operator=(const GuardedFloats&) = delete;

  float* data() const { return m_data; }
  std::size_t size() const { return m_count; }

 private:
  void* m_mapping;
  std::size_t m_mapping_bytes;
  float* m_data;
  std::size_t m_count;
  int m_registry_slot;
};

// When address lies in a guard page of a live run, writes one line describing where (at most
// capacity bytes, zero-terminated) and answers true. Safe to call from a fault handler.
bool DescribeGuardedAddress(std::uintptr_t address, char* text, std::size_t capacity);

namespace guarded_detail {
// The platform's page size, and the pages' life: mapped unreadable, made readable, unmapped.
std::size_t PageSize();
void* MapUnreadable(std::size_t bytes);
bool MakeReadWrite(void* address, std::size_t bytes);
void Unmap(void* address, std::size_t bytes);
}  // namespace guarded_detail

}  // namespace kestrel::host
