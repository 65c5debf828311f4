/*
 * Forwards each DSP message value to the information pin; pin notices have no effect.
 */
#include "stage_envelope/gui_module.h"

namespace kestrel::stage_envelope {

void GuiModule::OnDspMessage(std::int32_t value, std::int32_t, void*) {
  GetGuiPin(kInfoGuiPin)->SetValueInt(value);
}

void GuiModule::OnGuiPinNotice(GuiPinRef* ref) { static_cast<void>(ref->index); }

}  // namespace kestrel::stage_envelope
