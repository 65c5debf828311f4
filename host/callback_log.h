#pragma once
// Every call a module object makes to the host, in order, with the host's
// sample clock at that moment. Capacity is reserved up front, so recording
// never allocates on the audio path; calls beyond it are counted, not kept.
#include <cstddef>
#include <cstdint>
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

class CallbackLog {
 public:
  static constexpr std::size_t kDefaultCapacity = 1u << 16;

  explicit CallbackLog(std::size_t capacity = kDefaultCapacity);

  // Appends a record if there is room; otherwise only counts it as dropped.
  void Record(const CallbackRecord& record) {
    if (m_room == 0) {
      ++m_dropped;
      return;
    }
    --m_room;
    m_records.push_back(record);
  }
  // Forgets every record and the dropped count; keeps the capacity.
  void Clear();

  const std::vector<CallbackRecord>& Records() const { return m_records; }
  std::size_t DroppedCount() const { return m_dropped; }
  // Records of one side and opcode, in order (allocates: for tests and tools, not the audio path).
  std::vector<CallbackRecord> WithOpcode(std::int32_t opcode, CallerSide side = CallerSide::kDsp) const;
  std::size_t CountOf(std::int32_t opcode, CallerSide side = CallerSide::kDsp) const;

 private:
  std::vector<CallbackRecord> m_records;
  std::size_t m_room;  // records that still fit in the capacity reserved at construction
  std::size_t m_dropped = 0;
};

}  // namespace kestrel::host
