#pragma once
// `kestrel render`: a patch file to audio files and plots in a folder.
#include <string>
#include <vector>

#include "tools/kestrel/output_files.h"

namespace kestrel::tool {

struct RenderCommandOptions {
  std::string patch_path;
  std::string output_folder;
  SampleFormat format = SampleFormat::kFloat;
};

// Returns the paths written; throws ToolError and then leaves no file behind.
std::vector<std::string> RunRenderCommand(const RenderCommandOptions& options);

}  // namespace kestrel::tool
