#pragma once
// The sample player's GUI object: the frame's GUI base and nothing of its own.
#include "host_frame/gui_module_base.h"

namespace kestrel::sample_player {

class GuiModule : public GuiModuleBase {
 public:
  using GuiModuleBase::GuiModuleBase;
  ~GuiModule() override = default;
};

}  // namespace kestrel::sample_player
