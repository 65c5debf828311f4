/*
 * Runs one envelope instance in the reference host and reads back what it did. The constructor
 * turns a patch into start feeds and only then has them delivered; callers next queue changes by
 * sample clock, and Render processes blocks and collects the output pin's samples. The status,
 * sleep and information queries filter the host's callback log, so ClearLog also shortens what
 * they return.
 */
#include "envelope_rig.h"

#include <algorithm>
#include <cstring>

#include "host/allocation_counter.h"
#include "host/instance.h"
#include "host/module_library.h"
#include "host_frame/opcodes.h"

namespace kestrel::test {

namespace {

// The static keeps the library loaded after the first call, so rigs share one load and differ only
// in their instances.
std::shared_ptr<host::ModuleLibrary> EnvelopeLibrary() {
  static std::shared_ptr<host::ModuleLibrary> library =
      host::ModuleLibrary::Load(host::ModulePath("stage_envelope", KESTREL_MODULE_DIR));
  return library;
}

}  // namespace

struct EnvelopeRig::Impl {
  std::unique_ptr<host::Instance> instance;
};

EnvelopeRig::EnvelopeRig(const EnvelopePatch& patch, RigOptions options)
    : m_impl(std::make_unique<Impl>()), m_options(options) {
  host::InstanceOptions instance_options;
  instance_options.sample_rate = options.sample_rate;
  instance_options.block_size_frames = options.block_frames;
  instance_options.log_capacity = options.log_capacity;
  instance_options.thread_float_state = options.thread_float_state;
  // Holds delivery back until the feeds below are set; DeliverDefaults at the end of the
  // constructor then hands over the patch values.
  instance_options.deliver_defaults = false;
  m_impl->instance = std::make_unique<host::Instance>(EnvelopeLibrary(), instance_options);
  host::Instance& instance = *m_impl->instance;

  const auto set_float = [&](int pin, float value) {
    instance.SetStartFeed(pin, host::PinFeed::Float(value));
  };
  const auto set_list = [&](int pin, int value) {
    instance.SetStartFeed(pin, host::PinFeed::Integer(value));
  };
  set_float(kGatePin, patch.gate);
  set_float(kTimeScalerPin, patch.time_scaler);
  set_list(kSustainStagePin, patch.sustain_stage);
  set_list(kRepeatFromStagePin, patch.repeat_from_stage);
  set_float(kStartLevelPin, patch.start_level);
  // Levels, times and shapes sit on three runs of twelve consecutive pins: j = 2 sets pins 8, 20
  // and 32.
  for (int j = 0; j < 12; ++j) {
    set_float(kLevel1Pin + j, patch.levels[j]);
    set_float(kTime1Pin + j, patch.times[j]);
    set_list(kShape1Pin + j, patch.shapes[j]);
  }
  set_list(kTimeModePin, patch.time_mode);
  set_list(kReTriggerModePin, patch.retrigger_mode);
  set_list(kRepeatModePin, patch.repeat_mode);
  set_list(kFastGatePin, patch.fast_gate);
  set_list(kActivePin, patch.active);
  set_list(kDisplayUpdateRatePin, patch.display_update_rate);

  // The counter also covers other instances, so a baseline is kept and subtracted later. Taking it
  // before DeliverDefaults keeps allocations counted during that delivery in the difference.
  m_allocations_at_start = host::AudioPathAllocationCount();
  instance.DeliverDefaults();
}

// Defined here because the unique_ptr needs the complete Impl to destroy it, and the header only
// declares it.
EnvelopeRig::~EnvelopeRig() = default;

void EnvelopeRig::SetFloatAt(std::uint32_t clock, int pin, float value) {
  m_impl->instance->SetFloat(clock, pin, value);
}

void EnvelopeRig::SetListAt(std::uint32_t clock, int pin, int value) {
  m_impl->instance->SetList(clock, pin, static_cast<std::int16_t>(value));
}

void EnvelopeRig::StreamFrom(std::uint32_t clock, int pin, host::StreamSource source) {
  m_impl->instance->Stream(clock, pin, std::move(source));
}

void EnvelopeRig::StreamSamples(int pin, std::vector<float> samples) {
  StreamFrom(0, pin, host::SamplesSource(0, std::move(samples)));
}

void EnvelopeRig::ResetAt(std::uint32_t clock) {
  HostEvent event{};
  event.time_stamp = clock;
  event.kind = EV_RESET;
  m_impl->instance->QueueEvent(event);
}

// Output accumulates across calls, so a second call continues where the first stopped. Whole
// blocks are kept: with 64-sample blocks, Render(100) returns 128 samples, and callers comparing
// exact lengths must resize a copy. The block size must be positive or the loop never ends.
const std::vector<float>& EnvelopeRig::Render(int frames) {
  host::Instance& instance = *m_impl->instance;
  while (static_cast<int>(m_output.size()) < frames) {
    instance.ProcessBlock();
    const float* out = instance.Buffer(kEnvOutPin);
    m_output.insert(m_output.end(), out, out + m_options.block_frames);
  }
  return m_output;
}

// The clock of a status is taken from the record's ptr field, narrowed to 32 bits, whereas
// SleepClocks uses the record's own clock.
std::vector<StatusAt> EnvelopeRig::OutStatuses() const {
  std::vector<StatusAt> sends;
  for (const auto& record : Log().WithOpcode(HOST_SET_PIN_STATUS)) {
    if (record.index != kEnvOutPin) continue;
    sends.push_back({static_cast<std::uint32_t>(record.ptr), record.value});
  }
  return sends;
}

std::vector<std::uint32_t> EnvelopeRig::SleepClocks() const {
  std::vector<std::uint32_t> clocks;
  for (const auto& record : Log().WithOpcode(HOST_SLEEP)) clocks.push_back(record.clock);
  return clocks;
}

std::vector<host::CallbackRecord> EnvelopeRig::InfoSends() const {
  return Log().WithOpcode(HOST_SEND_TO_GUI);
}

std::vector<std::int32_t> EnvelopeRig::InfoPinValues() const {
  std::vector<std::int32_t> values;
  for (const auto& record : Log().WithOpcode(GUIHOST_SET_PIN_INT, host::CallerSide::kGui)) {
    if (record.index == kInfoGuiPin) values.push_back(record.value);
  }
  return values;
}

host::Instance& EnvelopeRig::Instance() { return *m_impl->instance; }

bool EnvelopeRig::Sleeping() const { return m_impl->instance->Sleeping(); }

std::uint64_t EnvelopeRig::AudioPathAllocations() const {
  return host::AudioPathAllocationCount() - m_allocations_at_start;
}

const host::CallbackLog& EnvelopeRig::Log() const { return m_impl->instance->Log(); }

void EnvelopeRig::ClearLog() { m_impl->instance->Log().Clear(); }

void EnvelopeRig::SendToGui(std::int32_t value, std::int32_t index, void* ptr) {
  m_impl->instance->GuiDispatch(GUI_DSP_MESSAGE, index, value, ptr);
}

}  // namespace kestrel::test
