/*
 * Multiplies two inputs into one output, choosing the process function when a pin changes so that
 * the sample loops need no tests for streaming. A pin change updates the stored state of its
 * input, then both states together select one of three streaming loops or a held constant. The
 * output object is shared by all four process functions and is told on each call whether the block
 * is streaming or constant.
 */
#include "gain/gain_module.h"

#include "host_frame/pin_description.h"
#include "host_frame/sample_fill.h"
#include "host_frame/saturating_float.h"

namespace kestrel::gain {

namespace {

// The order must match PinNumber, because pin numbers index this table and the variable list in
// DescribePin.
constexpr PinDescription kPins[kPinCount] = {
    {"Audio In", DR_IN, DT_FSAMPLE, "0", nullptr, 0},
    {"Gain", DR_IN, DT_FSAMPLE, "10", "10,0,10,0", 0},
    {"Audio Out", DR_OUT, DT_FSAMPLE, nullptr, nullptr, 0},
};

}  // namespace

bool Module::DescribePin(std::int32_t index, PinProperties* props) {
  float** variables[kPinCount] = {&m_audio_in, &m_gain_in, &m_audio_out};
  // An index outside 0 to 2 leaves props untouched; the test must come before either array is
  // read.
  if (index < 0 || index >= kPinCount) return false;
  WritePinDescription(kPins[index], variables[index], props);
  return true;
}

void Module::Open() {
  ModuleBase::Open();
  // Both inputs go back to their default state, so nothing from an earlier run decides the first
  // choice of process function.
  m_audio = FloatInput{};
  m_gain = FloatInput{};
  m_output.Init(GetPin(PIN_AUDIO_OUT), BlockSize());
}

void Module::OnPinStateChange(Pin* pin) {
  switch (pin->Index()) {
    case PIN_AUDIO_IN: m_audio.Update(pin); break;
    case PIN_GAIN: m_gain.Update(pin); break;
    default: return;
  }
  // A static zero on either side silences the other, even a stream that holds
  // infinities or NaNs.
  if (m_audio.IsStaticZero() || m_gain.IsStaticZero()) {
    // Tested before any product is formed, since zero times infinity would be NaN.
    HoldConstant(0.0f);
  } else if (m_audio.streaming && m_gain.streaming) {
    SetProcessFunction(ProcessFunction<&Module::ProcessBothStreaming>());
  } else if (m_audio.streaming) {
    SetProcessFunction(ProcessFunction<&Module::ProcessAudioStreaming>());
  } else if (m_gain.streaming) {
    SetProcessFunction(ProcessFunction<&Module::ProcessGainStreaming>());
  } else {
    // With neither input streaming, one product serves every sample: audio 0.5 with a gain shown
    // as 10, which is 1.0 here, holds 0.5.
    HoldConstant(SaturateToFinite(m_audio.value * m_gain.value));
  }
}

void Module::HoldConstant(float value) {
  m_output.HoldConstant(value);
  SetProcessFunction(ProcessFunction<&Module::ProcessConstant>());
}

void Module::ProcessBothStreaming(std::int32_t buffer_offset, std::int32_t sample_frames) {
  m_output.Streaming(*this);
  const float* audio = m_audio_in + buffer_offset;
  const float* gain = m_gain_in + buffer_offset;
  float* out = m_audio_out + buffer_offset;
  for (std::int32_t i = 0; i < sample_frames; ++i) out[i] = SaturateToFinite(audio[i] * gain[i]);
}

void Module::ProcessAudioStreaming(std::int32_t buffer_offset, std::int32_t sample_frames) {
  m_output.Streaming(*this);
  const float* audio = m_audio_in + buffer_offset;
  // A static gain can't change within the call, so it is read once instead of per sample.
  const float gain = m_gain.value;
  float* out = m_audio_out + buffer_offset;
  for (std::int32_t i = 0; i < sample_frames; ++i) out[i] = SaturateToFinite(audio[i] * gain);
}

void Module::ProcessGainStreaming(std::int32_t buffer_offset, std::int32_t sample_frames) {
  m_output.Streaming(*this);
  const float audio = m_audio.value;
  const float* gain = m_gain_in + buffer_offset;
  float* out = m_audio_out + buffer_offset;
  for (std::int32_t i = 0; i < sample_frames; ++i) out[i] = SaturateToFinite(audio * gain[i]);
}

void Module::ProcessConstant(std::int32_t buffer_offset, std::int32_t sample_frames) {
  // The order matters: the value is announced, the buffer filled, and only then are the written
  // frames reported.
  m_output.Constant(*this);
  FillSamples(m_audio_out + buffer_offset, sample_frames, m_output.Value());
  m_output.WroteConstant(*this, sample_frames);
}

}  // namespace kestrel::gain
