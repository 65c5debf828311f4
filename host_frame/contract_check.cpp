/*
 * Ends the process on a failed check, flushing stderr first because abort need not flush streams.
 */
#include "contract_check.h"

#include <cstdio>
#include <cstdlib>

namespace kestrel {

void ContractFailed(const char* check_text, const char* frame_source, int line) {
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", check_text, frame_source, line);
  std::fflush(stderr);
  std::abort();
}

}  // namespace kestrel
