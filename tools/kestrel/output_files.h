#pragma once
// Writing result files without leaving partial ones behind: everything is
// written under temporary names in the target folder and renamed only when
// every file is complete.
#include <string>
#include <vector>

namespace kestrel::tool {

enum class SampleFormat { kFloat, kPcm16, kPcm24 };

// "float", "pcm16", "pcm24"; throws ToolError otherwise.
SampleFormat SampleFormatFromName(const std::string& name);

class OutputBatch {
 public:
  // Creates the folder (and its parents) if needed; throws ToolError naming it.
  explicit OutputBatch(std::string folder);
  // Removes every temporary file not yet committed.
  ~OutputBatch();
  OutputBatch(const OutputBatch&) = delete;
  OutputBatch& operator=(const OutputBatch&) = delete;

  // Path of the temporary file that becomes `name` in the folder on Commit.
  std::string Reserve(const std::string& name);
  // Renames every reserved file to its final name; returns the final paths.
  std::vector<std::string> Commit();

  const std::string& Folder() const { return m_folder; }

 private:
  struct Pending {
    std::string temporary;
    std::string final_path;
  };
  std::string m_folder;
  std::vector<Pending> m_pending;
};

// A WAV file of the channels (equal lengths) at the sample rate; throws
// ToolError naming the path.
void WriteWav(const std::string& path, const std::string& shown_path, const std::vector<std::vector<float>>& channels,
              int sample_rate_hz, SampleFormat format);

// A text file; throws ToolError naming the path.
void WriteText(const std::string& path, const std::string& shown_path, const std::string& text);

}  // namespace kestrel::tool
