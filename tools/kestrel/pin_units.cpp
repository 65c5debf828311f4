/*
 * Maps a pin's name to the unit a plot prints and to whether the pin counts as audio, by
 * case-sensitive substring tests.
 */
#include "tools/kestrel/pin_units.h"

namespace kestrel::tool {

namespace {

bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

PinScale ScaleOfPin(const std::string& pin_name) {
  // The first match wins, so the order matters: "Gate Time" would be a gate, not a time.
  if (Has(pin_name, "Gate")) return {"gate (above 0 = high)", false};
  if (Has(pin_name, "ratio") || Has(pin_name, "Ratio")) return {"ratio (1 = unchanged)", false};
  if (Has(pin_name, "%")) return {"%", false};
  if (Has(pin_name, "Time")) return {"time (s or ms, as Time Mode says)", false};
  if (Has(pin_name, "Env.Out") || Has(pin_name, "Level") || Has(pin_name, "Gain")) {
    return {"level (10 = full scale)", false};
  }
  return {"level (10 = full scale)", true};
}

}  // namespace kestrel::tool
