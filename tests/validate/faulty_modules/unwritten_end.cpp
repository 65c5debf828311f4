// Fault: the streaming loop stops one frame short of the call's range.
#include <new>

#include "fixture_module.h"

namespace kestrel::fixture {
namespace {

class UnwrittenEnd : public FixtureModule {
 public:
  using FixtureModule::FixtureModule;

 protected:
  void StreamFrames(std::int32_t buffer_offset, std::int32_t sample_frames) override {
    for (std::int32_t i = buffer_offset; i < buffer_offset + sample_frames - 1; ++i) m_out[i] = Shape(m_in[i]);
  }
};

}  // namespace

const char* const kFixtureName = "Fixture_UnwrittenEnd";
ModuleBase* NewFixtureModule(HostCallback host_callback, std::uint32_t host_word) {
  return new (std::nothrow) UnwrittenEnd(host_callback, host_word);
}
}  // namespace kestrel::fixture
