#pragma once
// `kestrel render`: a patch file to audio files and plots in a folder.
#include <optional>
#include <string>
#include <vector>

#include "tools/kestrel/output_files.h"

namespace kestrel::tool {

struct RenderCommandOptions {
  std::string patch_path;
  std::string output_folder;
  SampleFormat format = SampleFormat::kFloat;
  bool allow_module_paths = false;
  // The plots and spectrograms show this window (seconds); the audio files the whole render.
  std::optional<double> from_seconds;
  std::optional<double> to_seconds;
  std::string midi_path;  // notes of this MIDI file too, on the inputs the patch's [notes] table names
};

struct RenderCommandResult {
  std::vector<std::string> paths;     // the files written
  std::vector<std::string> warnings;  // one line each: silent outputs, clipping, inactive instances, ...
};

// Throws ToolError and then leaves no file behind.
RenderCommandResult RunRenderCommand(const RenderCommandOptions& options);

}  // namespace kestrel::tool
