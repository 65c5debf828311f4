#pragma once
// The envelope's GUI object: puts each information word from the DSP side on
// GUI pin 48, where a display module reads the record it points to.
#include "host_frame/gui_module_base.h"

namespace kestrel::stage_envelope {

inline constexpr std::int32_t kInfoGuiPin = 48;

class GuiModule : public GuiModuleBase {
 public:
  using GuiModuleBase::GuiModuleBase;

  void OnDspMessage(std::int32_t value, std::int32_t index, void* ptr) override;
  void OnGuiPinNotice(GuiPinRef* ref) override;
};

}  // namespace kestrel::stage_envelope
