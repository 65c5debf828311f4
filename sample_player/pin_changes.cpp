#include "sample_player/module.h"

namespace kestrel::sample_player {

// Parameter changes land in the next commit; until then no pin has an effect.
void Module::OnPinStateChange(Pin*) {}

}  // namespace kestrel::sample_player
