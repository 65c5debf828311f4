#pragma once
// Runs the kestrel program as a user does and keeps what it printed.
#include <string>
#include <vector>

namespace kestrel::tool::test {

struct ToolRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs kestrel with the arguments; standard input is empty and standard
// error is a file, not a terminal. `shell_prefix` goes before the command
// ("env NAME=value", "timeout -s TERM 1"); exit_code is 128 + n when signal
// n ended the tool.
ToolRun RunTool(const std::vector<std::string>& arguments, const std::string& shell_prefix = "");

struct AudioFile {
  int format = 0;
  int channels = 0;
  int sample_rate_hz = 0;
  std::vector<float> interleaved;
};

// A rendered audio file; a file that cannot be read is a test failure and an empty result.
AudioFile ReadAudio(const std::string& path);

// A fresh empty folder under the test temporary folder.
std::string FreshFolder(const std::string& name);
std::vector<std::string> FilesIn(const std::string& folder);
void WriteFile(const std::string& path, const std::string& text);
std::string ReadFile(const std::string& path);
std::string ExamplePath(const std::string& name);
// Patch text with its "samples/..." files and MIDI files taken from the examples' folder.
std::string WithExampleSamples(std::string text);
// A copy of an example in the folder, its sample paths made absolute, with
// another block size and the extra text appended (more outputs, say).
std::string ExampleAtBlockSize(const std::string& example, int block_size, const std::string& folder,
                               const std::string& extra = "");

}  // namespace kestrel::tool::test
