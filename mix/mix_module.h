#pragma once
// A four-channel mixer: the output is the sum of each input times its level,
// sample by sample. A level shown as 10 adds its input unchanged.
#include <cstdint>

#include "host_frame/float_input.h"
#include "host_frame/module_base.h"
#include "host_frame/settling_output.h"

namespace kestrel::mix {

inline constexpr std::int32_t kChannels = 4;

// Input k is pin 2k, its level pin 2k + 1.
enum PinNumber : std::int32_t {
  PIN_INPUT_1 = 0,
  PIN_LEVEL_1 = 1,
  PIN_MIX_OUT = 2 * kChannels,
  kPinCount = 2 * kChannels + 1,
};

class Module : public ModuleBase {
 public:
  using ModuleBase::ModuleBase;

  bool DescribePin(std::int32_t index, PinProperties* props) override;
  void Open() override;
  void OnPinStateChange(Pin* pin) override;

  void ProcessStreaming(std::int32_t buffer_offset, std::int32_t sample_frames);
  void ProcessConstant(std::int32_t buffer_offset, std::int32_t sample_frames);

 private:
  // A channel whose input or level streams, added by the loop its kind names.
  enum class TermKind : std::int32_t { kBothStreaming, kInputStreaming, kLevelStreaming };
  struct Term {
    TermKind kind;
    std::int32_t channel;
    float static_factor;  // the static side of a one-sided term
  };

  void Rebuild();

  // Pin variables: the host keeps each one at its pin's buffer.
  float* m_input_buffers[kChannels]{};
  float* m_level_buffers[kChannels]{};
  float* m_mix_out{};

  FloatInput m_inputs[kChannels];
  FloatInput m_levels[kChannels];
  // The channels whose input and level are both static, summed.
  float m_static_sum{};
  Term m_terms[kChannels]{};
  std::int32_t m_term_count{};
  SettlingOutput m_output;
};

}  // namespace kestrel::mix
