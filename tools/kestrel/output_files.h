#pragma once
// Writing a batch of result files all or nothing: each file is created
// exclusively, never through a link, in a private folder inside the target
// folder, and the batch is moved into place only when every file is complete.
// Until then the target folder is left exactly as it was.
#include <string>
#include <vector>

namespace kestrel::tool {

enum class SampleFormat { kFloat, kPcm16, kPcm24 };

// "float", "pcm16", "pcm24"; throws ToolError otherwise.
SampleFormat SampleFormatFromName(const std::string& name);

class OutputBatch {
 public:
  // Creates the folder (and its parents) if needed and a private folder
  // inside it; throws ToolError naming the folder.
  explicit OutputBatch(std::string folder);
  // Removes the private folder and every file not yet committed.
  ~OutputBatch();
  OutputBatch(const OutputBatch&) = delete;
  OutputBatch& operator=(const OutputBatch&) = delete;

  // Creates the file that becomes `name` in the folder on Commit and returns
  // its path in the private folder; throws ToolError when the batch already
  // holds a file of that name.
  std::string Reserve(const std::string& name);
  // Moves every reserved file to its final name, replacing regular files of
  // that name; returns the final paths. Throws ToolError, with the folder as
  // it was, when a final name is taken by anything but a regular file or a
  // move fails. Termination signals wait until it is done.
  std::vector<std::string> Commit();

  const std::string& Folder() const { return m_folder; }
  std::string FinalPath(const std::string& name) const { return m_folder + "/" + name; }

 private:
  struct Pending {
    std::string temporary;
    std::string final_path;
  };
  std::string m_folder;
  std::string m_private_folder;
  std::vector<Pending> m_pending;
};

// A text file; throws ToolError naming the path.
void WriteText(const std::string& path, const std::string& shown_path, const std::string& text);

}  // namespace kestrel::tool
