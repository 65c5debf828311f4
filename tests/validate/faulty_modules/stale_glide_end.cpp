// Fault: a glide to each new input value that streams exactly, frame by
// frame, but when it ends holds the value it had at the start of the call it
// ended in, not its target, so the held level depends on where calls start.
#include <new>

#include "fixture_module.h"

namespace kestrel::fixture {
namespace {

constexpr std::int32_t kGlideFrames = 1000;

class StaleGlideEnd : public FixtureModule {
 public:
  using FixtureModule::FixtureModule;

  void OnPinStateChange(Pin* pin) override {
    if (pin != m_in_pin) return;
    m_from = m_value;
    m_to = Shape(pin->CurrentSample());
    m_glide_frame = 0;
    Announce(SampleClock(), STATUS_STREAMING);
    SetProcessFunction(ProcessFunction<&StaleGlideEnd::ProcessGlide>());
  }

  void ProcessGlide(std::int32_t buffer_offset, std::int32_t sample_frames) {
    const float at_call_start = m_value;
    for (std::int32_t i = buffer_offset; i < buffer_offset + sample_frames; ++i) {
      if (m_glide_frame == kGlideFrames) {
        m_value = at_call_start;
        Announce(SampleClock() + static_cast<std::uint32_t>(i - buffer_offset), STATUS_ONE_CHANGE);
        m_hold_frames_left = BlockSize();
        SetProcessFunction(ProcessFunction<&FixtureModule::ProcessHold>());
        for (; i < buffer_offset + sample_frames; ++i) m_out[i] = m_value;
        return;
      }
      const double progress = static_cast<double>(m_glide_frame++) / kGlideFrames;
      m_value = static_cast<float>(m_from + (static_cast<double>(m_to) - m_from) * progress);
      m_out[i] = m_value;
    }
  }

 private:
  float m_from = 0.0f;
  float m_to = 0.0f;
  std::int32_t m_glide_frame = 0;
};

}  // namespace

const char* const kFixtureName = "Fixture_StaleGlideEnd";
ModuleBase* NewFixtureModule(HostCallback host_callback, std::uint32_t host_word) {
  return new (std::nothrow) StaleGlideEnd(host_callback, host_word);
}
}  // namespace kestrel::fixture
