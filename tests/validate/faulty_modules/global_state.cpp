// Fault: the smoothing filter's state kept in a library-wide variable, so
// every instance (and every later run) continues from the others' state.
#include <new>

#include "fixture_module.h"

namespace kestrel::fixture {
namespace {

float g_smoothed = 0.0f;

class GlobalState : public FixtureModule {
 public:
  using FixtureModule::FixtureModule;

 protected:
  void StreamFrames(std::int32_t buffer_offset, std::int32_t sample_frames) override {
    for (std::int32_t i = buffer_offset; i < buffer_offset + sample_frames; ++i) {
      g_smoothed += 0.25f * (Shape(m_in[i]) - g_smoothed);
      m_out[i] = g_smoothed;
    }
  }
};

}  // namespace

const char* const kFixtureName = "Fixture_GlobalState";
ModuleBase* NewFixtureModule(HostCallback host_callback, std::uint32_t host_word) {
  return new (std::nothrow) GlobalState(host_callback, host_word);
}
}  // namespace kestrel::fixture
