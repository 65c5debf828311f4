// Fault: the output's status changes sent on the input pin.
#include <new>

#include "fixture_module.h"

namespace kestrel::fixture {
namespace {

class StatusOnInput : public FixtureModule {
 public:
  using FixtureModule::FixtureModule;

 protected:
  void Announce(std::uint32_t clock, std::int32_t status) override { m_in_pin->SendStatus(clock, status); }
};

}  // namespace

const char* const kFixtureName = "Fixture_StatusOnInput";
ModuleBase* NewFixtureModule(HostCallback host_callback, std::uint32_t host_word) {
  return new (std::nothrow) StatusOnInput(host_callback, host_word);
}
}  // namespace kestrel::fixture
