/*
 * Starts the kestrel program through the shell and gives tests the helpers to prepare its input
 * and read its output. RunTool quotes the arguments, sends both output streams to temporary files,
 * waits for the end and loads the files into a ToolRun. The temporary names hold the process id,
 * and those of a run a counter as well, so runs do not overwrite each other's output.
 */
#include "kestrel/tool_runner.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <sndfile.h>

namespace kestrel::tool::test {

namespace {

// Inside single quotes the shell takes characters as they are, except the quote itself. That one
// is written by closing the quotes, adding \' and opening them again: it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Every test process works in folders of its own: CTest runs them in parallel.
std::string ProcessTempPrefix() { return testing::TempDir() + "kestrel_tool_" + std::to_string(getpid()) + "_"; }

}  // namespace

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string FreshFolder(const std::string& name) {
  const std::string folder = ProcessTempPrefix() + name;
  // A second call with the same name deletes what was written after the first, so folders needed
  // at the same time need different names.
  std::system(("rm -rf " + Quoted(folder)).c_str());
  mkdir(folder.c_str(), 0777);
  return folder;
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  // readdir returns names in no fixed order, and tests compare the list as a whole.
  std::sort(names.begin(), names.end());
  return names;
}

AudioFile ReadAudio(const std::string& path) {
  AudioFile file;
  // libsndfile wants the format field to be 0 before it opens a file for reading.
  SF_INFO info{};
  SNDFILE* handle = sf_open(path.c_str(), SFM_READ, &info);
  if (!handle) {
    ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
    return file;
  }
  file.format = info.format;
  file.channels = info.channels;
  file.sample_rate_hz = info.samplerate;
  file.interleaved.resize(static_cast<std::size_t>(info.frames) * info.channels);
  sf_readf_float(handle, file.interleaved.data(), info.frames);
  sf_close(handle);
  return file;
}

std::string ExamplePath(const std::string& name) { return std::string(KESTREL_SOURCE_DIR) + "/examples/" + name; }

std::string WithExampleSamples(std::string text) {
  for (const std::string relative : {"file = \"samples/", "midi = \"samples/"}) {
    // The part up to and including the opening quote is kept; the relative folder after it is what
    // changes.
    const std::string key = relative.substr(0, relative.find('"') + 1);
    for (auto at = text.find(relative); at != std::string::npos; at = text.find(relative, at + 1)) {
      text.replace(at, relative.size(), key + ExamplePath("samples/"));
    }
  }
  return text;
}

std::string ExampleAtBlockSize(const std::string& example, int block_size, const std::string& folder,
                               const std::string& extra) {
  // The extra text is joined before the paths are rewritten, so its sample paths are covered too.
  std::string text = WithExampleSamples(ReadFile(ExamplePath(example)) + extra);
  const std::string block = "block_size = 64";
  const auto block_at = text.find(block);
  if (block_at != std::string::npos) {
    text.replace(block_at, block.size(), "block_size = " + std::to_string(block_size));
  } else {
    // Put at the front because a key at the end would fall into the patch's last table. An example
    // must have block_size = 64 or none at all, or the key would appear twice.
    text = "block_size = " + std::to_string(block_size) + "\n" + text;
  }
  const std::string patch = folder + "/block_" + std::to_string(block_size) + "_" + example;
  WriteFile(patch, text);
  return patch;
}

ToolRun RunTool(const std::vector<std::string>& arguments, const std::string& shell_prefix) {
  static int run_number = 0;
  const std::string base = ProcessTempPrefix() + "run_" + std::to_string(++run_number);
  std::string command = (shell_prefix.empty() ? "" : shell_prefix + " ") + Quoted(KESTREL_TOOL_PATH);
  for (const std::string& argument : arguments) command += " " + Quoted(argument);
  command += " </dev/null >" + Quoted(base + ".out") + " 2>" + Quoted(base + ".err");
  const int status = std::system(command.c_str());
  ToolRun run;
  // SIGTERM, number 15, gives 143 both when the shell passes it on as its own exit code and when
  // the status itself shows the signal.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
  run.out = ReadFile(base + ".out");
  run.err = ReadFile(base + ".err");
  std::remove((base + ".out").c_str());
  std::remove((base + ".err").c_str());
  return run;
}

}  // namespace kestrel::tool::test
