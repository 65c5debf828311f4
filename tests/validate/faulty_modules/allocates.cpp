// Fault: a scratch buffer allocated in every streaming process call.
#include <cstdlib>
#include <new>

#include "fixture_module.h"

namespace kestrel::fixture {
namespace {

// The pointer itself is volatile, so its stores and loads must happen and the compiler cannot drop
// the malloc and free pair as unused.
void* volatile g_scratch = nullptr;

class Allocates : public FixtureModule {
 public:
  using FixtureModule::FixtureModule;

 protected:
  void StreamFrames(std::int32_t buffer_offset, std::int32_t sample_frames) override {
    // For 64 frames this asks for 256 bytes. The block is never dereferenced and free accepts
    // null, so a failed allocation leaves the output unchanged.
    g_scratch = std::malloc(static_cast<std::size_t>(sample_frames) * sizeof(float));
    FixtureModule::StreamFrames(buffer_offset, sample_frames);
    std::free(g_scratch);
  }
};

}  // namespace

const char* const kFixtureName = "Fixture_Allocates";
ModuleBase* NewFixtureModule(HostCallback host_callback, std::uint32_t host_word) {
  return new (std::nothrow) Allocates(host_callback, host_word);
}
}  // namespace kestrel::fixture
