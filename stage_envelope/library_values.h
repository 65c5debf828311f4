#pragma once
// Values shared by every envelope of the library, written by each Open. All
// instances of one host run at one sample rate.
namespace kestrel::stage_envelope {

struct LibraryValues {
  float sample_rate = 44100.0f;
  float seconds_factor = 441000.0f;     // sample rate x 10
  float milliseconds_factor = 441.0f;   // 0.01 x sample rate
};

LibraryValues& Library();

}  // namespace kestrel::stage_envelope
