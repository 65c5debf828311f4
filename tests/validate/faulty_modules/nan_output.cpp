// Fault: the sign of the input taken as x / |x|, which is NaN for 0.
#include <cmath>
#include <new>

#include "fixture_module.h"

namespace kestrel::fixture {
namespace {

class NanOutput : public FixtureModule {
 public:
  using FixtureModule::FixtureModule;

 protected:
  float Shape(float in) override { return 0.5f * (in / std::fabs(in)); }
};

}  // namespace

const char* const kFixtureName = "Fixture_NanOutput";
ModuleBase* NewFixtureModule(HostCallback host_callback, std::uint32_t host_word) {
  return new (std::nothrow) NanOutput(host_callback, host_word);
}
}  // namespace kestrel::fixture
