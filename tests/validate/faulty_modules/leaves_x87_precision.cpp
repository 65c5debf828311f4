// Fault: a stretch of output written with the x87 unit switched to 24-bit
// precision, and the host's control word never put back.
#include <new>

#include "fixture_module.h"
#include "host_frame/rounding_setup.h"

namespace kestrel::fixture {
namespace {

class LeavesX87Precision : public FixtureModule {
 public:
  using FixtureModule::FixtureModule;

 protected:
  void StreamFrames(std::int32_t buffer_offset, std::int32_t sample_frames) override {
    WriteX87Control(X87ControlWord(ReadX87Control(), X87Precision::k24Bits, Rounding::kNearest));
    FixtureModule::StreamFrames(buffer_offset, sample_frames);
  }
};

}  // namespace

const char* const kFixtureName = "Fixture_LeavesX87Precision";
ModuleBase* NewFixtureModule(HostCallback host_callback, std::uint32_t host_word) {
  return new (std::nothrow) LeavesX87Precision(host_callback, host_word);
}
}  // namespace kestrel::fixture
