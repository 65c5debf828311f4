#pragma once
// Contract checks between the frame, its host and module code. A failed check
// prints "Assertion failed: <text>, file <source>, line <n>" and aborts.

namespace kestrel {

[[noreturn]] void ContractFailed(const char* check_text, const char* frame_source, int line);

}  // namespace kestrel

#define KESTREL_CHECK(condition, check_text, frame_source)                   \
  do {                                                                       \
    if (!(condition)) ::kestrel::ContractFailed(check_text, frame_source, __LINE__); \
  } while (0)
