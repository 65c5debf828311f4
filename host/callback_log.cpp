/*
 * Rewinds the log's fixed storage and answers queries by scanning the kept records from oldest to
 * newest.
 */
#include "host/callback_log.h"

namespace kestrel::host {

// Left uninitialised: a slot is written whole before Records() shows it.
CallbackLog::CallbackLog(std::size_t capacity)
    : m_storage(new CallbackRecord[capacity]), m_next(m_storage.get()), m_end(m_storage.get() + capacity) {}

// Old records stay in memory but fall outside Records(), and new ones overwrite them.
void CallbackLog::Clear() {
  m_next = m_storage.get();
  m_dropped = 0;
}

std::vector<CallbackRecord> CallbackLog::WithOpcode(std::int32_t opcode, CallerSide side) const {
  std::vector<CallbackRecord> found;
  for (const CallbackRecord& record : Records()) {
    if (record.opcode == opcode && record.side == side) found.push_back(record);
  }
  return found;
}

// Counts without building a list, so it allocates nothing; dropped calls aren't included.
std::size_t CallbackLog::CountOf(std::int32_t opcode, CallerSide side) const {
  std::size_t count = 0;
  for (const CallbackRecord& record : Records()) {
    if (record.opcode == opcode && record.side == side) ++count;
  }
  return count;
}

}  // namespace kestrel::host
