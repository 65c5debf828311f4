#pragma once
// Events waiting for their sample clock, kept in clock order from a
// reference clock so that the order holds across the 32-bit clock's wrap.
// Storage is reserved up front; taking events from the front does not
// allocate.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrel::host {

// Event is any record with a `std::uint32_t clock` field.
template <class Event>
class ClockQueue {
 public:
  void Reserve(std::size_t capacity) { m_events.reserve(capacity); }

  // Inserts after every queued event of the same clock; every queued clock
  // and the new one lie at or after `reference`.
  void Push(const Event& event, std::uint32_t reference) {
    if (m_head == m_events.size()) {
      m_events.clear();
      m_head = 0;
    } else if (m_head > 0 && m_events.size() == m_events.capacity()) {
      m_events.erase(m_events.begin(), m_events.begin() + static_cast<std::ptrdiff_t>(m_head));
      m_head = 0;
    }
    const std::uint32_t distance = event.clock - reference;
    std::size_t position = m_events.size();
    while (position > m_head && m_events[position - 1].clock - reference > distance) --position;
    m_events.insert(m_events.begin() + static_cast<std::ptrdiff_t>(position), event);
  }

  bool Empty() const { return m_head == m_events.size(); }
  std::size_t Size() const { return m_events.size() - m_head; }
  // The earliest event; the queue must not be empty.
  const Event& Front() const { return m_events[m_head]; }
  // True when the earliest event is due at `now` (its clock at or before it).
  bool FrontDue(std::uint32_t now) const {
    return !Empty() && static_cast<std::int32_t>(m_events[m_head].clock - now) <= 0;
  }
  Event PopFront() { return m_events[m_head++]; }

 private:
  std::vector<Event> m_events;
  std::size_t m_head = 0;
};

}  // namespace kestrel::host
