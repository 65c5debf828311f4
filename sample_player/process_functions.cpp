#include "sample_player/module.h"

// Placeholder bodies so that the library links until the playback engine lands.
namespace kestrel::sample_player {

void Module::ProcessSilence(std::int32_t, std::int32_t) {}
void Module::ProcessGateSplit(std::int32_t, std::int32_t) {}
void Module::ProcessUnityMono(std::int32_t, std::int32_t) {}
void Module::ProcessUnityStereo(std::int32_t, std::int32_t) {}
void Module::ProcessStepMono(std::int32_t, std::int32_t) {}
void Module::ProcessStepStereo(std::int32_t, std::int32_t) {}
void Module::ProcessModMono(std::int32_t, std::int32_t) {}
void Module::ProcessModStereo(std::int32_t, std::int32_t) {}

}  // namespace kestrel::sample_player
