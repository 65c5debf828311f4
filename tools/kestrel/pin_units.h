#pragma once
// How a plot shows a float pin: in the scale the host shows (ten times what
// the buffer carries), with the unit the pin's name tells, and whether the
// pin carries audio (audio outputs also get a spectrogram).
#include <string>

namespace kestrel::tool {

inline constexpr double kShownPerBuffer = 10.0;

struct PinScale {
  std::string unit;
  bool audio = false;
};

PinScale ScaleOfPin(const std::string& pin_name);

}  // namespace kestrel::tool
