#pragma once
// A small correct module for the validator's own tests: Out follows In at
// half its value, streaming while In streams; a held value is announced with
// one status change and, after a block of it, a sleep request. Each faulty
// module overrides one step with a classic mistake.
#include <cstdint>

#include "host_frame/gui_module_base.h"
#include "host_frame/module_base.h"
#include "host_frame/module_exports.h"

namespace kestrel::fixture {

class FixtureModule : public ModuleBase {
 public:
  using ModuleBase::ModuleBase;

  bool DescribePin(std::int32_t index, PinProperties* props) override;
  void Open() override;
  void OnPinStateChange(Pin* pin) override;

  void ProcessStream(std::int32_t buffer_offset, std::int32_t sample_frames);
  void ProcessHold(std::int32_t buffer_offset, std::int32_t sample_frames);

 protected:
  virtual float Shape(float in) { return 0.5f * in; }
  virtual void StreamFrames(std::int32_t buffer_offset, std::int32_t sample_frames);
  virtual void HoldFrames(std::int32_t buffer_offset, std::int32_t sample_frames);
  virtual void Announce(std::uint32_t clock, std::int32_t status) { m_out_pin->SendStatus(clock, status); }

  float* m_in = nullptr;
  float* m_out = nullptr;
  Pin* m_in_pin = nullptr;
  Pin* m_out_pin = nullptr;
  float m_value = 0.0f;
  std::int32_t m_hold_frames_left = 0;
};

class FixtureGui : public GuiModuleBase {
 public:
  using GuiModuleBase::GuiModuleBase;
};

// Defined by each faulty module's own file.
ModuleBase* NewFixtureModule(HostCallback host_callback, std::uint32_t host_word);
extern const char* const kFixtureName;

}  // namespace kestrel::fixture
