// Fault: a held value that keeps decaying after its one status change, so
// the host, told it holds one value, never hears of the later values.
#include <new>

#include "fixture_module.h"

namespace kestrel::fixture {
namespace {

class ChangesHeldValue : public FixtureModule {
 public:
  using FixtureModule::FixtureModule;

 protected:
  void HoldFrames(std::int32_t buffer_offset, std::int32_t sample_frames) override {
    for (std::int32_t i = buffer_offset; i < buffer_offset + sample_frames; ++i) m_out[i] = m_value;
    m_value *= 0.5f;
  }
};

}  // namespace

const char* const kFixtureName = "Fixture_ChangesHeldValue";
ModuleBase* NewFixtureModule(HostCallback host_callback, std::uint32_t host_word) {
  return new (std::nothrow) ChangesHeldValue(host_callback, host_word);
}
}  // namespace kestrel::fixture
