#pragma once
// A pin status as the host received it: the status and the clock it was stamped with.
#include <cstdint>

namespace kestrel::test {

struct StatusAt {
  std::uint32_t clock;
  std::int32_t status;
  friend bool operator==(const StatusAt& a, const StatusAt& b) {
    return a.clock == b.clock && a.status == b.status;
  }
};

}  // namespace kestrel::test
