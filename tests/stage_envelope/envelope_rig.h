#pragma once
// One envelope instance driven through the reference host, with the patch
// written as host sample values (a level shown as 10 is 1.0 here).
#include <array>
#include <cstdint>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "host/callback_log.h"
#include "host/stream_source.h"
#include "host/thread_float_state.h"
#include "host_frame/host_event.h"
#include "support/status_at.h"

namespace kestrel::host {
class Instance;
}

namespace kestrel::test {

enum EnvelopePin : int {
  kGatePin = 0,
  kTimeScalerPin = 1,
  kEnvOutPin = 2,
  kSustainStagePin = 3,
  kRepeatFromStagePin = 4,
  kStartLevelPin = 5,
  kLevel1Pin = 6,
  kTime1Pin = 18,
  kShape1Pin = 30,
  kTimeModePin = 42,
  kReTriggerModePin = 43,
  kRepeatModePin = 44,
  kFastGatePin = 45,
  kActivePin = 46,
  kDisplayUpdateRatePin = 47,
  kInfoGuiPin = 48,
};

inline constexpr int kOff = -1;
inline constexpr int kPickUp = 0;
inline constexpr int kReStart = 1;

enum ShapeValue : int {
  kLinear, kExp, kInvExp, kExp2, kInvExp2, kRoot, kInvRoot, kExpRoot, kInvExpRoot,
  kSCrv, kInvSCrv, kSCrv2, kInvSCrv2, kStep,
};

struct EnvelopePatch {
  float gate = 0.0f;
  float time_scaler = 0.1f;  // ratio 1.00
  int sustain_stage = kOff;
  int repeat_from_stage = kOff;
  float start_level = 0.0f;
  std::array<float, 12> levels{};
  std::array<float, 12> times{};
  std::array<int, 12> shapes{};
  int time_mode = 1;  // milliseconds
  int retrigger_mode = kReStart;
  int repeat_mode = kReStart;
  int fast_gate = 0;
  int active = 1;
  int display_update_rate = 0;  // Slow
};

struct RigOptions {
  int block_frames = 64;
  float sample_rate = 10000.0f;
  std::size_t log_capacity = 1u << 18;
  // The host thread's floating-point state at every call into the module.
  std::optional<host::ThreadFloatState> thread_float_state = std::nullopt;
};

// At 10000 samples per second in milliseconds mode with ratio 1.00, a time
// pin value t lasts t x 100 samples.
inline float TimeForFrames(int frames) { return static_cast<float>(frames) / 100.0f; }

class EnvelopeRig {
 public:
  explicit EnvelopeRig(const EnvelopePatch& patch, RigOptions options = {});
  ~EnvelopeRig();

  // Queue input changes at a sample clock; the host delivers them at that clock.
  void SetFloatAt(std::uint32_t clock, int pin, float value);
  void SetListAt(std::uint32_t clock, int pin, int value);
  void StreamFrom(std::uint32_t clock, int pin, host::StreamSource source);
  void StreamSamples(int pin, std::vector<float> samples);  // from clock 0, per sample
  void ResetAt(std::uint32_t clock);

  // Renders whole blocks until at least frames samples exist; returns the
  // first frames samples of "Env.Out" since the start.
  const std::vector<float>& Render(int frames);

  std::vector<StatusAt> OutStatuses() const;
  std::vector<std::uint32_t> SleepClocks() const;
  std::vector<host::CallbackRecord> InfoSends() const;
  std::vector<std::int32_t> InfoPinValues() const;
  bool Sleeping() const;
  // Heap allocations on the audio path (any instance's) since this rig was set up.
  std::uint64_t AudioPathAllocations() const;
  const host::CallbackLog& Log() const;
  void ClearLog();

  // Sends a word to the GUI object as the host delivers HOST_SEND_TO_GUI.
  void SendToGui(std::int32_t value, std::int32_t index, void* ptr);

  int BlockFrames() const { return m_options.block_frames; }
  host::Instance& Instance();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
  RigOptions m_options;
  std::vector<float> m_output;
  std::uint64_t m_allocations_at_start = 0;
};

}  // namespace kestrel::test
