// Fault: the streaming loop runs one frame too far, past the call's range
// (and, at the block's end, past the buffer).
#include <new>

#include "fixture_module.h"

namespace kestrel::fixture {
namespace {

class WritesPastEnd : public FixtureModule {
 public:
  using FixtureModule::FixtureModule;

 protected:
  void StreamFrames(std::int32_t buffer_offset, std::int32_t sample_frames) override {
    for (std::int32_t i = buffer_offset; i <= buffer_offset + sample_frames; ++i) m_out[i] = Shape(m_in[i]);
  }
};

}  // namespace

const char* const kFixtureName = "Fixture_WritesPastEnd";
ModuleBase* NewFixtureModule(HostCallback host_callback, std::uint32_t host_word) {
  return new (std::nothrow) WritesPastEnd(host_callback, host_word);
}
}  // namespace kestrel::fixture
