#pragma once
// The one exception type of the reference host: set-up mistakes and loader
// failures, never thrown from inside a process call or an event delivery.
#include <stdexcept>
#include <string>

namespace kestrel::host {

class HostError : public std::runtime_error {
 public:
  explicit HostError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace kestrel::host
