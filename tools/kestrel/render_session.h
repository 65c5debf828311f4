#pragma once
// Renders a patch through the reference host and keeps every requested
// output, plus what each envelope instance publishes for its display.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/kestrel/patch_description.h"

namespace kestrel::tool {

struct RenderedOutput {
  std::string name;
  std::vector<std::string> channel_labels;  // "instance.pin"
  std::vector<std::vector<float>> channels;
};

// A copy of the record behind an envelope's GUI pin 48 at the end of the
// render, with the settings a display needs to turn its times into seconds.
struct EnvelopeSnapshot {
  std::string instance;
  bool published = false;
  float start_level = 0.0f;
  std::array<float, 12> levels{};
  std::array<float, 12> times{};
  std::array<std::int16_t, 12> shapes{};
  std::int32_t sustain_stage = -1;
  std::int32_t repeat_stage = -1;
  int time_mode = 0;          // 0 seconds, 1 milliseconds
  float time_ratio = 0.1f;    // as the buffer carries it
  double first_gate_seconds = 0.0;
  std::vector<float> output;  // "Env.Out"
};

struct RenderResult {
  double sample_rate = 0.0;
  std::size_t frame_count = 0;
  std::vector<RenderedOutput> outputs;
  std::vector<EnvelopeSnapshot> envelopes;
};

// fraction_done runs from 0 to 1; called about a hundred times per render.
using ProgressFn = std::function<void(double fraction_done)>;

// Throws ToolError naming the patch file and the line of the offending item.
RenderResult RenderPatch(const PatchDescription& patch, const ProgressFn& progress = {});

}  // namespace kestrel::tool
