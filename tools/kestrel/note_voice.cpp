/*
 * Reduces overlapping notes to the control changes of a single voice. Each note becomes a start
 * and an end edge on the sample clock, and the sorted edges update a list of held notes whose last
 * entry is the one that sounds. Changes are written only when that entry differs once a clock's
 * edges have been applied, so of several notes starting together just the last is heard. A gate
 * fall may be placed one sample back, which is why the changes are sorted again at the end.
 */
#include "tools/kestrel/note_voice.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrel::tool {

namespace {

std::uint32_t ClockOf(double seconds, double sample_rate) {
  const double frames = std::round(seconds * sample_rate);
  // Written as a negated test so that a NaN also becomes 0; converting one to an integer is
  // undefined, as it is for the large values clamped below.
  if (!(frames > 0.0)) return 0;
  constexpr double kLast = static_cast<double>(std::numeric_limits<std::uint32_t>::max());
  return frames >= kLast ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(frames);
}

struct Edge {
  std::uint32_t clock;
  bool on;
  std::size_t note;
};

}  // namespace

double NoteRatio(double key, double root_key) { return std::exp2((key - root_key) / 12.0); }

std::vector<VoiceChange> MonophonicVoice(const std::vector<VoiceNote>& notes, double sample_rate) {
  std::vector<Edge> edges;
  edges.reserve(2 * notes.size());
  std::vector<std::uint32_t> starts(notes.size());
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const std::uint32_t start = ClockOf(notes[i].start_seconds, sample_rate);
    // Ends sort before starts at the same clock, so a length that rounds to nothing needs an end
    // one sample on: a note at clock 100 lasting 0.4 samples ends at 101.
    const std::uint32_t end = std::max(start + 1, ClockOf(notes[i].start_seconds + notes[i].length_seconds, sample_rate));
    starts[i] = start;
    edges.push_back({start, true, i});
    edges.push_back({end, false, i});
  }
  // By clock; at one clock the ends before the starts, starts in note order.
  std::stable_sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) {
    if (a.clock != b.clock) return a.clock < b.clock;
    return !a.on && b.on;
  });

  std::vector<VoiceChange> changes;
  std::vector<std::size_t> held;  // in the order they took the voice
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  std::size_t sounding = kNone;
  bool have_gate_on = false;
  std::uint32_t last_gate_on = 0;
  for (std::size_t e = 0; e < edges.size();) {
    const std::uint32_t clock = edges[e].clock;
    for (; e < edges.size() && edges[e].clock == clock; ++e) {
      if (edges[e].on) {
        held.push_back(edges[e].note);
      } else {
        held.erase(std::find(held.begin(), held.end(), edges[e].note));
      }
    }
    const std::size_t next = held.empty() ? kNone : held.back();
    if (next == sounding) continue;
    if (next == kNone) {
      changes.push_back({clock, VoiceControl::kGate, 0.0});
    } else {
      const VoiceNote& note = notes[next];
      changes.push_back({clock, VoiceControl::kRate, note.ratio});
      changes.push_back({clock, VoiceControl::kVelocity, note.velocity / 127.0 * kGateHigh});
      // A held note that gets the voice back started at an earlier clock, so it changes rate and
      // velocity while the gate stays high.
      if (starts[next] == clock) {
        // A new note: a gate that is high now must fall first, one sample
        // earlier, or the modules see no new edge.
        const bool gate_high = sounding != kNone;
        // With the last rise at clock 400 and a new note at 500, the fall goes to 499. If the last
        // rise was at 499 no fall is added, as it would land on the same clock as that rise.
        if (gate_high && clock > 0 && (!have_gate_on || clock - 1 > last_gate_on)) {
          changes.push_back({clock - 1, VoiceControl::kGate, 0.0});
        }
        changes.push_back({clock, VoiceControl::kGate, kGateHigh});
        have_gate_on = true;
        last_gate_on = clock;
      }
    }
    sounding = next;
  }
  // The early fall was added after the rate and velocity of the following clock. A stable sort
  // moves it forward and keeps rate and velocity ahead of the gate within one clock.
  std::stable_sort(changes.begin(), changes.end(),
                   [](const VoiceChange& a, const VoiceChange& b) { return a.clock < b.clock; });
  return changes;
}

}  // namespace kestrel::tool
