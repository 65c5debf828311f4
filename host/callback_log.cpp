#include "host/callback_log.h"

namespace kestrel::host {

CallbackLog::CallbackLog(std::size_t capacity) : m_room(capacity) { m_records.reserve(capacity); }

void CallbackLog::Clear() {
  m_room += m_records.size();
  m_records.clear();
  m_dropped = 0;
}

std::vector<CallbackRecord> CallbackLog::WithOpcode(std::int32_t opcode, CallerSide side) const {
  std::vector<CallbackRecord> found;
  for (const CallbackRecord& record : m_records) {
    if (record.opcode == opcode && record.side == side) found.push_back(record);
  }
  return found;
}

std::size_t CallbackLog::CountOf(std::int32_t opcode, CallerSide side) const {
  std::size_t count = 0;
  for (const CallbackRecord& record : m_records) {
    if (record.opcode == opcode && record.side == side) ++count;
  }
  return count;
}

}  // namespace kestrel::host
