/*
 * Implements a module that shapes one input into one output, and the library's two exported
 * functions. A status change on the input picks the process function: a streaming input is shaped
 * frame by frame, any other is shaped once and held until a block's worth is written, when the
 * host is asked to sleep. The process functions hand over to StreamFrames and HoldFrames, which a
 * fixture overrides to misbehave.
 */
#include "fixture_module.h"

namespace kestrel {
const std::uint32_t kLibraryDspMagic = 0x4B465831;  // "KFX1"
}

namespace kestrel::fixture {

bool FixtureModule::DescribePin(std::int32_t index, PinProperties* props) {
  if (index == 0) {
    *props = PinProperties{&m_in, DR_IN, DT_FSAMPLE, "In", "0", "-10 to 10", 0, 0};
    return true;
  }
  if (index == 1) {
    *props = PinProperties{&m_out, DR_OUT, DT_FSAMPLE, "Out", nullptr, nullptr, 0, 0};
    return true;
  }
  return false;
}

void FixtureModule::Open() {
  ModuleBase::Open();
  // OnPinStateChange recognises the input by the pointer kept here.
  m_in_pin = GetPin(0);
  m_out_pin = GetPin(1);
}

void FixtureModule::OnPinStateChange(Pin* pin) {
  if (pin != m_in_pin) return;
  if (pin->m_status == STATUS_STREAMING) {
    Announce(SampleClock(), STATUS_STREAMING);
    SetProcessFunction(ProcessFunction<&FixtureModule::ProcessStream>());
    return;
  }
  m_value = Shape(pin->CurrentSample());
  // The held value must fill one whole block before sleep: with a block of 96, calls of 64 and 32
  // frames leave 32, then 0.
  m_hold_frames_left = BlockSize();
  Announce(SampleClock(), STATUS_ONE_CHANGE);
  SetProcessFunction(ProcessFunction<&FixtureModule::ProcessHold>());
}

void FixtureModule::ProcessStream(std::int32_t buffer_offset, std::int32_t sample_frames) {
  StreamFrames(buffer_offset, sample_frames);
}

void FixtureModule::ProcessHold(std::int32_t buffer_offset, std::int32_t sample_frames) {
  HoldFrames(buffer_offset, sample_frames);
}

void FixtureModule::StreamFrames(std::int32_t buffer_offset, std::int32_t sample_frames) {
  for (std::int32_t i = buffer_offset; i < buffer_offset + sample_frames; ++i) m_out[i] = Shape(m_in[i]);
}

void FixtureModule::HoldFrames(std::int32_t buffer_offset, std::int32_t sample_frames) {
  for (std::int32_t i = buffer_offset; i < buffer_offset + sample_frames; ++i) m_out[i] = m_value;
  m_hold_frames_left -= sample_frames;
  if (m_hold_frames_left <= 0) CallHost(HOST_SLEEP);
}

}  // namespace kestrel::fixture

namespace {
// kFixtureName is defined in each fixture's own source from a literal, so it is set before any
// dynamic initialisation reads it.
const kestrel::ModuleDescription kDescription{kestrel::fixture::kFixtureName, kestrel::fixture::kFixtureName,
                                              "A module for the validator's own tests.", false, 0};
}

KESTREL_EXPORT std::int32_t getModuleProperties(std::int32_t index, kestrel::ModuleInfo* info) {
  return kestrel::FillModuleProperties(kDescription, index, info);
}

KESTREL_EXPORT void* makeModule(std::int32_t index, std::int32_t type, kestrel::HostCallback host_callback,
                                std::uint32_t host_word) {
  if (static_cast<std::uint32_t>(index) != 0) return nullptr;
  if (type == kestrel::kDspObject) {
    // NewFixtureModule makes the library's own derived class, which the template call below would
    // not. The host receives Entry(), not the object's address.
    kestrel::ModuleBase* module = kestrel::fixture::NewFixtureModule(host_callback, host_word);
    return module != nullptr ? module->Entry() : nullptr;
  }
  return kestrel::MakeModuleObject<kestrel::fixture::FixtureModule, kestrel::fixture::FixtureGui>(
      index, type, host_callback, host_word);
}
