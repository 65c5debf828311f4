#pragma once
// The example samples, synthesised with our own arithmetic only (no library
// maths), so every run writes the same bytes.
#include <string>
#include <vector>

namespace kestrel::tool {

// sin(2 pi phase) from a polynomial of our own; exact to about 1e-12.
double SineOfTurns(double phase_turns);

// Writes every example sample into the folder (created if missing) and
// returns the paths written.
std::vector<std::string> SynthesizeExampleSamples(const std::string& folder);

}  // namespace kestrel::tool
