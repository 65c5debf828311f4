// Fault: processes in place, writing the shaped value back into the input
// buffer, which belongs to the module that produces it.
#include <new>

#include "fixture_module.h"

namespace kestrel::fixture {
namespace {

class WritesInput : public FixtureModule {
 public:
  using FixtureModule::FixtureModule;

 protected:
  void StreamFrames(std::int32_t buffer_offset, std::int32_t sample_frames) override {
    for (std::int32_t i = buffer_offset; i < buffer_offset + sample_frames; ++i) {
      m_in[i] = Shape(m_in[i]);
      m_out[i] = m_in[i];
    }
  }
};

}  // namespace

const char* const kFixtureName = "Fixture_WritesInput";
ModuleBase* NewFixtureModule(HostCallback host_callback, std::uint32_t host_word) {
  return new (std::nothrow) WritesInput(host_callback, host_word);
}
}  // namespace kestrel::fixture
