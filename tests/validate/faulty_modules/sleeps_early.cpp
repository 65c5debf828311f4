// Fault: asks to sleep in the first call that holds a new value, while the
// buffer the host keeps still holds the values before it.
#include <new>

#include "fixture_module.h"

namespace kestrel::fixture {
namespace {

class SleepsEarly : public FixtureModule {
 public:
  using FixtureModule::FixtureModule;

 protected:
  void HoldFrames(std::int32_t buffer_offset, std::int32_t sample_frames) override {
    for (std::int32_t i = buffer_offset; i < buffer_offset + sample_frames; ++i) m_out[i] = m_value;
    CallHost(HOST_SLEEP);
  }
};

}  // namespace

const char* const kFixtureName = "Fixture_SleepsEarly";
ModuleBase* NewFixtureModule(HostCallback host_callback, std::uint32_t host_word) {
  return new (std::nothrow) SleepsEarly(host_callback, host_word);
}
}  // namespace kestrel::fixture
