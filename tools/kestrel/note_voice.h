#pragma once
// Notes played by one voice: monophonic, last-note priority. A note that
// starts takes the voice and retriggers its gate (the gate falls one sample
// before it if it was high); when the sounding note ends while older notes
// are still held, the voice returns to the latest of them without a new gate;
// the gate falls when no note is held.
#include <cstdint>
#include <vector>

namespace kestrel::tool {

struct VoiceNote {
  double start_seconds = 0.0;
  double length_seconds = 0.0;
  double ratio = 1.0;   // the rate the note plays at
  int velocity = 127;   // 1 to 127
};

enum class VoiceControl { kGate, kRate, kVelocity };

// A value in the scale the host shows: the gate 10 or 0, the rate as the
// note's ratio, the velocity as velocity / 127 x 10 (so 127 is a gain of 1).
struct VoiceChange {
  std::uint32_t clock = 0;
  VoiceControl control = VoiceControl::kGate;
  double value = 0.0;
};

inline constexpr double kGateHigh = 10.0;

// The ratio of a MIDI note number against the note that plays at ratio 1.
double NoteRatio(double key, double root_key);

// The changes in clock order, at sample_rate samples per second; a note lasts
// at least one sample.
std::vector<VoiceChange> MonophonicVoice(const std::vector<VoiceNote>& notes, double sample_rate);

}  // namespace kestrel::tool
