// Fault: plays slot 0 of a sample bank, averaging each frame with the next,
// and so reads one frame past the sample at its last frame.
#include <cstring>
#include <new>

#include "fixture_module.h"
#include "host_frame/sample_link_record.h"

namespace kestrel::fixture {
namespace {

class ReadsPastSample : public FixtureModule {
 public:
  using FixtureModule::FixtureModule;

  // Only pin 0 is redefined, as a sample link whose value lands in m_in. The other indices keep
  // the base description, so both classes must agree on what sits at index 0.
  bool DescribePin(std::int32_t index, PinProperties* props) override {
    if (index != 0) return FixtureModule::DescribePin(index, props);
    *props = PinProperties{&m_in, DR_IN, DT_FSAMPLE, ">Fixture Sample Link", nullptr, nullptr, 0, 0};
    return true;
  }

  void OnPinStateChange(Pin* pin) override {
    if (pin != m_in_pin) return;
    const float link = pin->CurrentSample();
    // The link's 32 bits are an address carried in a float. Copying the bytes keeps them intact,
    // where a numeric cast would convert the value.
    std::uint32_t bits;
    std::memcpy(&bits, &link, sizeof bits);
    // Cleared before the checks, so a refused link plays silence instead of the previous sample.
    m_frames = nullptr;
    m_position = 0;
    // An address that is zero or not a multiple of 4 is never dereferenced: 0x1002 % 4 is 2, so it
    // is refused.
    if (bits != 0 && bits % 4 == 0) {
      const SampleRecord& record = reinterpret_cast<const SampleTable*>(static_cast<std::uintptr_t>(bits))->records[0];
      // A length above 0 also keeps the modulo in StreamFrames from dividing by zero.
      if (record.revision != -1 && record.length > 0) {
        m_frames = record.data;
        m_length = record.length;
      }
    }
    Announce(SampleClock(), STATUS_STREAMING);
    SetProcessFunction(ProcessFunction<&FixtureModule::ProcessStream>());
  }

 protected:
  void StreamFrames(std::int32_t buffer_offset, std::int32_t sample_frames) override {
    for (std::int32_t i = buffer_offset; i < buffer_offset + sample_frames; ++i) {
      if (m_frames == nullptr) {
        m_out[i] = 0.0f;
        continue;
      }
      m_out[i] = 0.5f * (m_frames[m_position] + m_frames[m_position + 1]);
      m_position = (m_position + 1) % m_length;
    }
  }

 private:
  const float* m_frames = nullptr;
  std::uint32_t m_length = 0;
  std::uint32_t m_position = 0;
};

}  // namespace

const char* const kFixtureName = "Fixture_ReadsPastSample";
ModuleBase* NewFixtureModule(HostCallback host_callback, std::uint32_t host_word) {
  return new (std::nothrow) ReadsPastSample(host_callback, host_word);
}
}  // namespace kestrel::fixture
