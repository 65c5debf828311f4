// Fault: a phase wrapped into [0, 1) by repeated subtraction, which never
// ends for an infinite or huge input.
#include <new>

#include "fixture_module.h"

namespace kestrel::fixture {
namespace {

class Hangs : public FixtureModule {
 public:
  using FixtureModule::FixtureModule;

 protected:
  float Shape(float in) override {
    float phase = in;
    while (phase >= 1.0f) phase -= 1.0f;
    while (phase < 0.0f) phase += 1.0f;
    return phase;
  }
};

}  // namespace

const char* const kFixtureName = "Fixture_Hangs";
ModuleBase* NewFixtureModule(HostCallback host_callback, std::uint32_t host_word) {
  return new (std::nothrow) Hangs(host_callback, host_word);
}
}  // namespace kestrel::fixture
