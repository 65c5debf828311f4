#include "rounding_setup.h"

namespace kestrel {

void RoundingSetup::Capture() {
  std::fegetenv(&m_saved);
  std::feholdexcept(&m_round_down);  // masks every exception in the current environment
  std::fesetround(FE_DOWNWARD);
  std::fegetenv(&m_round_down);
  std::fesetenv(&m_saved);
}

}  // namespace kestrel
