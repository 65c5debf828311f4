#pragma once
// Every call a module object makes to the host, in order, with the host's
// sample clock at that moment. The storage is allocated up front, so recording
// never allocates on the audio path; calls beyond it are counted, not kept.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kestrel::host {

enum class CallerSide { kDsp, kGui };

struct CallbackRecord {
  CallerSide side;
  std::int32_t opcode;
  std::int32_t index;
  std::int32_t value;
  std::intptr_t ptr;
  float opt;
  std::uint32_t clock;
};

// The records kept so far, oldest first; valid until the log records or clears.
class CallbackRecords {
 public:
  CallbackRecords(const CallbackRecord* first, const CallbackRecord* last) : m_first(first), m_last(last) {}
  const CallbackRecord* begin() const { return m_first; }
  const CallbackRecord* end() const { return m_last; }
  std::size_t size() const { return static_cast<std::size_t>(m_last - m_first); }
  bool empty() const { return m_first == m_last; }
  const CallbackRecord& operator[](std::size_t i) const { return m_first[i]; }

 private:
  const CallbackRecord* m_first;
  const CallbackRecord* m_last;
};

class CallbackLog {
 public:
  static constexpr std::size_t kDefaultCapacity = 1u << 16;

  explicit CallbackLog(std::size_t capacity = kDefaultCapacity);
  CallbackLog(const CallbackLog&) = delete;
  CallbackLog& operator=(const CallbackLog&) = delete;

  // The slot for the next record, or null (counted as dropped) when the log
  // is full. The caller fills it in place, without a copy through the stack.
  CallbackRecord* Claim() {
    if (m_next == m_end) {
      ++m_dropped;
      return nullptr;
    }
    return m_next++;
  }
  // Appends a record if there is room; otherwise only counts it as dropped.
  void Record(const CallbackRecord& record) {
    if (CallbackRecord* slot = Claim()) *slot = record;
  }
  // Forgets every record and the dropped count; keeps the storage.
  void Clear();

  CallbackRecords Records() const { return {m_storage.get(), m_next}; }
  std::size_t DroppedCount() const { return m_dropped; }
  // Records of one side and opcode, in order (allocates: for tests and tools, not the audio path).
  std::vector<CallbackRecord> WithOpcode(std::int32_t opcode, CallerSide side = CallerSide::kDsp) const;
  std::size_t CountOf(std::int32_t opcode, CallerSide side = CallerSide::kDsp) const;

 private:
  std::unique_ptr<CallbackRecord[]> m_storage;
  CallbackRecord* m_next;  // the first free slot; m_end when the log is full
  CallbackRecord* m_end;
  std::size_t m_dropped = 0;
};

}  // namespace kestrel::host
