#pragma once
// A gate value is on when it is a positive, nonzero float: its bits read as a
// signed integer are above 0. +0.0, -0.0, negative values and every value with
// the sign bit set are off.
#include "host_frame/gate_edges.h"

namespace kestrel::sample_player {

inline bool GateIsOn(float gate) { return GateBitsAboveZero::IsHigh(gate); }

}  // namespace kestrel::sample_player
