#include "tools/kestrel/output_files.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "tools/kestrel/tool_error.h"

namespace kestrel::tool {

namespace {

void MakeFolders(const std::string& folder) {
  std::string partial;
  std::size_t at = 0;
  while (at != std::string::npos) {
    at = folder.find('/', at + 1);
    partial = folder.substr(0, at);
    if (partial.empty()) continue;
    struct stat info {};
    if (stat(partial.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) throw ToolError(partial + ": exists and is not a folder");
      continue;
    }
    if (mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
      throw ToolError(partial + ": cannot create the folder: " + std::strerror(errno));
    }
  }
}

}  // namespace

SampleFormat SampleFormatFromName(const std::string& name) {
  if (name == "float") return SampleFormat::kFloat;
  if (name == "pcm16") return SampleFormat::kPcm16;
  if (name == "pcm24") return SampleFormat::kPcm24;
  throw ToolError("--format " + name + ": must be float, pcm16 or pcm24");
}

OutputBatch::OutputBatch(std::string folder) : m_folder(std::move(folder)) {
  while (m_folder.size() > 1 && m_folder.back() == '/') m_folder.pop_back();
  MakeFolders(m_folder);
}

OutputBatch::~OutputBatch() {
  for (const Pending& pending : m_pending) std::remove(pending.temporary.c_str());
}

std::string OutputBatch::Reserve(const std::string& name) {
  Pending pending;
  pending.final_path = m_folder + "/" + name;
  pending.temporary = m_folder + "/." + name + ".partial-" + std::to_string(getpid());
  m_pending.push_back(pending);
  return pending.temporary;
}

std::vector<std::string> OutputBatch::Commit() {
  std::vector<std::string> done;
  for (const Pending& pending : m_pending) {
    if (std::rename(pending.temporary.c_str(), pending.final_path.c_str()) != 0) {
      throw ToolError(pending.final_path + ": cannot write: " + std::strerror(errno));
    }
    done.push_back(pending.final_path);
  }
  m_pending.clear();
  return done;
}

void WriteWav(const std::string& path, const std::string& shown_path, const std::vector<std::vector<float>>& channels,
              int sample_rate_hz, SampleFormat format) {
  SF_INFO info{};
  info.samplerate = sample_rate_hz;
  info.channels = static_cast<int>(channels.size());
  info.format = SF_FORMAT_WAV | (format == SampleFormat::kFloat   ? SF_FORMAT_FLOAT
                                 : format == SampleFormat::kPcm16 ? SF_FORMAT_PCM_16
                                                                  : SF_FORMAT_PCM_24);
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) throw ToolError(shown_path + ": cannot write: " + sf_strerror(nullptr));
  // Integer formats clip rather than wrap values beyond full scale.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  const std::size_t frames = channels.empty() ? 0 : channels[0].size();
  std::vector<float> interleaved(frames * channels.size());
  for (std::size_t c = 0; c < channels.size(); ++c) {
    for (std::size_t i = 0; i < frames; ++i) interleaved[i * channels.size() + c] = channels[c][i];
  }
  const sf_count_t written = sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(frames));
  const int close_error = sf_close(file);
  if (written != static_cast<sf_count_t>(frames) || close_error != 0) {
    throw ToolError(shown_path + ": cannot write all frames");
  }
}

void WriteText(const std::string& path, const std::string& shown_path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  if (!out) throw ToolError(shown_path + ": cannot write");
}

}  // namespace kestrel::tool
