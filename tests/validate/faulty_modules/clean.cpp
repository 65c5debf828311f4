// The fixture as it is, with no fault: every validator test passes.
#include <new>

#include "fixture_module.h"

namespace kestrel::fixture {
const char* const kFixtureName = "Fixture_Clean";
ModuleBase* NewFixtureModule(HostCallback host_callback, std::uint32_t host_word) {
  return new (std::nothrow) FixtureModule(host_callback, host_word);
}
}  // namespace kestrel::fixture
