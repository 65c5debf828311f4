#pragma once
// A patch set up in the reference host and rendered block by block: the
// caller takes each block's output samples as they come (to stream them to
// files), so memory does not grow with the duration. After the render it
// tells what each envelope instance published for its display and what
// looks like a mistake in the patch.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/kestrel/patch_description.h"

namespace kestrel::tool {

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
};

class RenderSession {
 public:
  // Loads the modules, builds and checks the patch and starts it; throws
  // ToolError naming the patch file and the line of the offending item.
  explicit RenderSession(const PatchDescription& patch, bool allow_module_paths = false);
  ~RenderSession();
  RenderSession(const RenderSession&) = delete;
  RenderSession& operator=(const RenderSession&) = delete;

  std::size_t FrameCount() const;
  std::size_t FramesRendered() const;
  // Renders the next block; returns its length in frames, 0 once FrameCount
  // frames are done.
  std::size_t RenderBlock();

  // The current block of output `output` (patch order), one pointer per channel.
  std::vector<const float*> OutputChannels(std::size_t output) const;
  // Instances with an envelope display, in patch order, and their "Env.Out"
  // for the current block.
  const std::vector<std::string>& EnvelopeInstances() const;
  const float* EnvelopeOutput(std::size_t envelope) const;
  EnvelopeSnapshot Snapshot(std::size_t envelope) const;

  // One line each, after the render: instances that stayed inactive, players
  // without a bank link or with an empty slot selected.
  std::vector<std::string> Warnings() const;

 private:
  class Builder;
  std::unique_ptr<Builder> m_builder;
};

}  // namespace kestrel::tool
