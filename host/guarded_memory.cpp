/*
 * Maps each run of floats with an unreadable page on either side and keeps a fixed table that
 * turns a faulting address back into a description. The constructor maps the pages, opens the data
 * pages, zeroes the floats and publishes the range; the destructor retires it before unmapping.
 * Writers of the table share a mutex, while the reader relies on the live flag alone.
 */
#include "host/guarded_memory.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <new>

namespace kestrel::host {
namespace {

// Read by the fault handler without a lock: every field is set before the
// slot is published and cleared only after it is retired.
struct GuardRecord {
  std::atomic<bool> live{false};
  std::uintptr_t data_begin = 0;
  std::uintptr_t data_end = 0;
  std::uintptr_t mapping_begin = 0;
  std::uintptr_t mapping_end = 0;
};

constexpr int kRegistrySlots = 8192;
GuardRecord g_registry[kRegistrySlots];
std::mutex g_registry_mutex;

// Takes the first free slot, or answers -1 when all 8192 are live; the run then works but is not
// described.
int Publish(std::uintptr_t data_begin, std::uintptr_t data_end, std::uintptr_t mapping_begin,
            std::uintptr_t mapping_end) {
  std::lock_guard<std::mutex> lock(g_registry_mutex);
  for (int slot = 0; slot < kRegistrySlots; ++slot) {
    GuardRecord& record = g_registry[slot];
    if (record.live.load(std::memory_order_relaxed)) continue;
    record.data_begin = data_begin;
    record.data_end = data_end;
    record.mapping_begin = mapping_begin;
    record.mapping_end = mapping_end;
    // The release store pairs with the reader's acquire load, so a slot seen live has its four
    // bounds in place.
    record.live.store(true, std::memory_order_release);
    return slot;
  }
  return -1;
}

void Retire(int slot) {
  if (slot < 0) return;
  std::lock_guard<std::mutex> lock(g_registry_mutex);
  g_registry[slot].live.store(false, std::memory_order_release);
}

}  // namespace

GuardedFloats::GuardedFloats(std::size_t count, GuardedEdge edge) : m_count(count) {
  // At most 2^28 floats, 1 GiB of data, which keeps the byte arithmetic below from overflowing a
  // 32-bit size.
  if (count == 0 || count > (std::size_t{1} << 28)) throw std::bad_alloc();
  const std::size_t page = guarded_detail::PageSize();
  const std::size_t data_bytes = count * sizeof(float);
  const std::size_t data_pages = (data_bytes + page - 1) / page;
  m_mapping_bytes = (data_pages + 2) * page;
  m_mapping = guarded_detail::MapUnreadable(m_mapping_bytes);
  if (m_mapping == nullptr) throw std::bad_alloc();
  auto* first_data_page = static_cast<unsigned char*>(m_mapping) + page;
  if (!guarded_detail::MakeReadWrite(first_data_page, data_pages * page)) {
    guarded_detail::Unmap(m_mapping, m_mapping_bytes);
    throw std::bad_alloc();
  }
  // With 4096-byte pages, 1000 floats take 4000 bytes in one page: kStart begins at the page's
  // first byte, kEnd 96 bytes in, so that the run ends at the guard page.
  unsigned char* begin =
      edge == GuardedEdge::kStart ? first_data_page : first_data_page + data_pages * page - data_bytes;
  m_data = reinterpret_cast<float*>(begin);
  for (std::size_t i = 0; i < count; ++i) m_data[i] = 0.0f;
  const auto mapping_begin = reinterpret_cast<std::uintptr_t>(m_mapping);
  m_registry_slot = Publish(reinterpret_cast<std::uintptr_t>(begin), reinterpret_cast<std::uintptr_t>(begin) + data_bytes,
                            mapping_begin, mapping_begin + m_mapping_bytes);
}

GuardedFloats::~GuardedFloats() {
  // Retired first, since the address range may be mapped for something else once it is released.
  Retire(m_registry_slot);
  guarded_detail::Unmap(m_mapping, m_mapping_bytes);
}

bool DescribeGuardedAddress(std::uintptr_t address, char* text, std::size_t capacity) {
  for (const GuardRecord& record : g_registry) {
    if (!record.live.load(std::memory_order_acquire)) continue;
    if (address < record.mapping_begin || address >= record.mapping_end) continue;
    const unsigned long frames = static_cast<unsigned long>((record.data_end - record.data_begin) / sizeof(float));
    if (address >= record.data_end) {
      std::snprintf(text, capacity, "%lu bytes past the end of a run of %lu frames at 0x%08lx",
                    static_cast<unsigned long>(address - record.data_end) , frames,
                    static_cast<unsigned long>(record.data_begin));
    } else if (address < record.data_begin) {
      std::snprintf(text, capacity, "%lu bytes before the start of a run of %lu frames at 0x%08lx",
                    static_cast<unsigned long>(record.data_begin - address), frames,
                    static_cast<unsigned long>(record.data_begin));
    } else {
      // An address inside the data is no guard hit, so the scan goes on and can end with false.
      continue;
    }
    return true;
  }
  return false;
}

}  // namespace kestrel::host
