#pragma once
// A gain stage: the output is the audio input times the gain input, sample by
// sample. A gain shown as 10 passes the audio unchanged, as an envelope level
// shown as 10 does.
#include <cstdint>

#include "host_frame/float_input.h"
#include "host_frame/module_base.h"
#include "host_frame/settling_output.h"

namespace kestrel::gain {

enum PinNumber : std::int32_t {
  PIN_AUDIO_IN = 0,
  PIN_GAIN = 1,
  PIN_AUDIO_OUT = 2,
  kPinCount = 3,
};

class Module : public ModuleBase {
 public:
  using ModuleBase::ModuleBase;

  bool DescribePin(std::int32_t index, PinProperties* props) override;
  void Open() override;
  void OnPinStateChange(Pin* pin) override;

  // One process function per combination of streaming inputs.
  void ProcessBothStreaming(std::int32_t buffer_offset, std::int32_t sample_frames);
  void ProcessAudioStreaming(std::int32_t buffer_offset, std::int32_t sample_frames);
  void ProcessGainStreaming(std::int32_t buffer_offset, std::int32_t sample_frames);
  void ProcessConstant(std::int32_t buffer_offset, std::int32_t sample_frames);

 private:
  void HoldConstant(float value);

  // Pin variables: the host keeps each one at its pin's buffer.
  float* m_audio_in{};
  float* m_gain_in{};
  float* m_audio_out{};

  FloatInput m_audio;
  FloatInput m_gain;
  SettlingOutput m_output;
};

}  // namespace kestrel::gain
