/*
 * Mixes four channels while doing per-sample multiplication just for those that need it. A pin
 * change updates the cached state of one input or level, and Rebuild then drops each channel,
 * folds it into one static sum or lists it as a term. Rebuild also installs the process function
 * that fits, so the term list, the static sum and the chosen function must change together.
 */
#include "mix/mix_module.h"

#include "host_frame/pin_description.h"
#include "host_frame/sample_fill.h"
#include "host_frame/saturating_float.h"

namespace kestrel::mix {

namespace {

constexpr const char kLevelRange[] = "10,0,10,0";

// Row order must match PinNumber: even rows are inputs, odd rows levels, and row 8 is the output.
constexpr PinDescription kPins[kPinCount] = {
    {"Input 1", DR_IN, DT_FSAMPLE, "0", nullptr, 0},
    {"Level 1", DR_IN, DT_FSAMPLE, "10", kLevelRange, 0},
    {"Input 2", DR_IN, DT_FSAMPLE, "0", nullptr, 0},
    {"Level 2", DR_IN, DT_FSAMPLE, "10", kLevelRange, 0},
    {"Input 3", DR_IN, DT_FSAMPLE, "0", nullptr, 0},
    {"Level 3", DR_IN, DT_FSAMPLE, "10", kLevelRange, 0},
    {"Input 4", DR_IN, DT_FSAMPLE, "0", nullptr, 0},
    {"Level 4", DR_IN, DT_FSAMPLE, "10", kLevelRange, 0},
    {"Mix Out", DR_OUT, DT_FSAMPLE, nullptr, nullptr, 0},
};

}  // namespace

bool Module::DescribePin(std::int32_t index, PinProperties* props) {
  if (index < 0 || index >= kPinCount) return false;
  float** variable = &m_mix_out;
  if (index < PIN_MIX_OUT) {
    // Pin 5 is odd and 5 / 2 is 2, so it gets m_level_buffers[2], the third channel's level.
    variable = index % 2 == 0 ? &m_input_buffers[index / 2] : &m_level_buffers[index / 2];
  }
  WritePinDescription(kPins[index], variable, props);
  return true;
}

void Module::Open() {
  // Has to come first: it creates the pins, and GetPin below needs one.
  ModuleBase::Open();
  for (std::int32_t k = 0; k < kChannels; ++k) {
    m_inputs[k] = FloatInput{};
    m_levels[k] = FloatInput{};
  }
  m_static_sum = 0.0f;
  m_term_count = 0;
  m_output.Init(GetPin(PIN_MIX_OUT), BlockSize());
}

void Module::OnPinStateChange(Pin* pin) {
  const std::int32_t index = pin->Index();
  if (index < 0 || index >= PIN_MIX_OUT) return;
  (index % 2 == 0 ? m_inputs : m_levels)[index / 2].Update(pin);
  Rebuild();
}

void Module::Rebuild() {
  // Starts from nothing at every change, so no stale term survives. A static 0.5 times a static
  // 0.5 adds 0.25 here, while a channel with a streaming side becomes a term.
  m_static_sum = 0.0f;
  m_term_count = 0;
  for (std::int32_t k = 0; k < kChannels; ++k) {
    const FloatInput& input = m_inputs[k];
    const FloatInput& level = m_levels[k];
    // A static zero on either side leaves the channel out, whatever the other side holds.
    if (input.IsStaticZero() || level.IsStaticZero()) continue;
    if (input.streaming && level.streaming) {
      // A channel adds at most one term, so m_terms, with kChannels entries, cannot overflow.
      m_terms[m_term_count++] = Term{TermKind::kBothStreaming, k, 0.0f};
    } else if (input.streaming) {
      m_terms[m_term_count++] = Term{TermKind::kInputStreaming, k, level.value};
    } else if (level.streaming) {
      m_terms[m_term_count++] = Term{TermKind::kLevelStreaming, k, input.value};
    } else {
      m_static_sum = SaturateToFinite(m_static_sum + input.value * level.value);
    }
  }
  if (m_term_count > 0) {
    SetProcessFunction(ProcessFunction<&Module::ProcessStreaming>());
    return;
  }
  // A new value reloads the sleep countdown and queues a status, which ProcessConstant sends at
  // its next call.
  m_output.HoldConstant(m_static_sum);
  SetProcessFunction(ProcessFunction<&Module::ProcessConstant>());
}

// Every partial sum is saturated, so it stays finite: an overflow to +inf and one
// to -inf never meet as a NaN.
void Module::ProcessStreaming(std::int32_t buffer_offset, std::int32_t sample_frames) {
  m_output.Streaming(*this);
  float* out = m_mix_out + buffer_offset;
  const float static_sum = m_static_sum;
  // Overwrites the old buffer contents, since the term loops below add to what out already holds.
  for (std::int32_t i = 0; i < sample_frames; ++i) out[i] = static_sum;
  for (std::int32_t t = 0; t < m_term_count; ++t) {
    const Term& term = m_terms[t];
    const float* input = m_input_buffers[term.channel] + buffer_offset;
    const float* level = m_level_buffers[term.channel] + buffer_offset;
    const float factor = term.static_factor;
    // The kind is chosen once per term, which keeps the choice out of the sample loops.
    switch (term.kind) {
      case TermKind::kBothStreaming:
        for (std::int32_t i = 0; i < sample_frames; ++i) out[i] = SaturateToFinite(out[i] + input[i] * level[i]);
        break;
      case TermKind::kInputStreaming:
        for (std::int32_t i = 0; i < sample_frames; ++i) out[i] = SaturateToFinite(out[i] + input[i] * factor);
        break;
      case TermKind::kLevelStreaming:
        for (std::int32_t i = 0; i < sample_frames; ++i) out[i] = SaturateToFinite(out[i] + factor * level[i]);
        break;
    }
  }
}

void Module::ProcessConstant(std::int32_t buffer_offset, std::int32_t sample_frames) {
  m_output.Constant(*this);
  FillSamples(m_mix_out + buffer_offset, sample_frames, m_output.Value());
  // Must follow the fill, since it counts written samples: with blocks of 96 and calls of 32
  // frames, the third call asks for sleep.
  m_output.WroteConstant(*this, sample_frames);
}

}  // namespace kestrel::mix
