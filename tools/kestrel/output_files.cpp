/*
 * Collects a render's files in a private folder and renames them into the target folder together.
 * The constructor makes both folders, Reserve claims a name by creating an empty file, the caller
 * fills that file through the returned path, and Commit moves the whole batch. The private folder
 * lies inside the target folder so that the moves are plain renames within one file system. It
 * also holds the files being replaced, which the destructor deletes along with whatever was not
 * committed.
 */
#include "tools/kestrel/output_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "tools/kestrel/tool_error.h"

namespace kestrel::tool {

namespace {

void MakeFolders(const std::string& folder) {
  std::string partial;
  std::size_t at = 0;
  while (at != std::string::npos) {
    // The search starts one past the last slash, so a leading slash is not taken as a folder of
    // its own: "/a/b" is checked as "/a" and then "/a/b".
    at = folder.find('/', at + 1);
    partial = folder.substr(0, at);
    if (partial.empty()) continue;
    struct stat info {};
    if (stat(partial.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) throw ToolError(partial + ": exists and is not a folder");
      continue;
    }
    // EEXIST is accepted because another process may create the folder between the stat and this
    // call.
    if (mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
      throw ToolError(partial + ": cannot create the folder: " + std::strerror(errno));
    }
  }
}

void RemoveFolderAndFiles(const std::string& folder) {
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      // Goes one level deep and ignores failures; unlink removes a link itself, not what it points
      // to.
      if (name != "." && name != "..") unlink((folder + "/" + name).c_str());
    }
    closedir(dir);
  }
  rmdir(folder.c_str());
}

// Blocks the termination signals for its lifetime; a signal that arrives
// meanwhile is delivered when it ends.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, signal);
    // The previous mask is kept and later restored whole, so a signal that the caller had already
    // blocked stays blocked.
    sigprocmask(SIG_BLOCK, &held, &m_previous);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &m_previous, nullptr); }

 private:
  sigset_t m_previous;
};

}  // namespace

SampleFormat SampleFormatFromName(const std::string& name) {
  if (name == "float") return SampleFormat::kFloat;
  if (name == "pcm16") return SampleFormat::kPcm16;
  if (name == "pcm24") return SampleFormat::kPcm24;
  throw ToolError("--format " + name + ": must be float, pcm16 or pcm24");
}

OutputBatch::OutputBatch(std::string folder) : m_folder(std::move(folder)) {
  if (m_folder.empty()) throw ToolError("the output folder must not be empty (use -o . for this folder)");
  while (m_folder.size() > 1 && m_folder.back() == '/') m_folder.pop_back();
  MakeFolders(m_folder);
  std::string pattern = m_folder + "/.kestrel-XXXXXX";
  // mkdtemp replaces the X characters in place, so pattern holds the real folder name afterwards.
  // This is the last step that can report an error, so a constructor that throws one leaves no
  // private folder behind.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw ToolError(m_folder + ": cannot write into the folder: " + std::strerror(errno));
  }
  m_private_folder = pattern;
}

OutputBatch::~OutputBatch() { RemoveFolderAndFiles(m_private_folder); }

std::string OutputBatch::Reserve(const std::string& name) {
  Pending pending;
  pending.final_path = FinalPath(name);
  pending.temporary = m_private_folder + "/" + name;
  // O_EXCL makes a second reservation of the same name fail with EEXIST instead of sharing one
  // file.
  const int fd = open(pending.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) throw ToolError(pending.final_path + ": two files of this render have this name");
    throw ToolError(pending.final_path + ": cannot write: " + std::strerror(errno));
  }
  close(fd);
  m_pending.push_back(pending);
  return pending.temporary;
}

std::vector<std::string> OutputBatch::Commit() {
  const SignalsHeld held;
  for (const Pending& pending : m_pending) {
    struct stat info {};
    // All names are checked before the first move. lstat looks at the link itself, so a symbolic
    // link at a final path is refused even when it points to a regular file.
    if (lstat(pending.final_path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
      throw ToolError(pending.final_path + ": is in the way (" + (S_ISDIR(info.st_mode) ? "a folder" : "not a file") +
                      "); nothing was written");
    }
  }
  // Files of the same names move aside into the private folder first, so that
  // a failed move can put everything back.
  struct Move {
    std::string from, to;
  };
  std::vector<Move> done;
  auto undo = [&] {
    // Runs backwards: the new file must leave its final name before the old one returns, or the
    // old one would overwrite it and then be moved away in its place.
    for (auto it = done.rbegin(); it != done.rend(); ++it) std::rename(it->to.c_str(), it->from.c_str());
  };
  auto move = [&](const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) {
      // Saved before undo, whose own renames can change errno.
      const std::string reason = std::strerror(errno);
      undo();
      // When a file is moved aside, the destination is a private path that means nothing to the
      // user, so the message names the source.
      const std::string& shown = to.rfind(m_private_folder, 0) == 0 ? from : to;
      throw ToolError(shown + ": cannot write: " + reason + "; nothing was written");
    }
    done.push_back({from, to});
  };
  for (std::size_t i = 0; i < m_pending.size(); ++i) {
    struct stat info {};
    if (lstat(m_pending[i].final_path.c_str(), &info) == 0) {
      // The index gives each file set aside its own name.
      move(m_pending[i].final_path, m_private_folder + "/.previous-" + std::to_string(i));
    }
  }
  for (const Pending& pending : m_pending) move(pending.temporary, pending.final_path);
  std::vector<std::string> paths;
  for (const Pending& pending : m_pending) paths.push_back(pending.final_path);
  // The reserved paths have moved, so a second Commit must not try them again.
  m_pending.clear();
  return paths;
}

void WriteText(const std::string& path, const std::string& shown_path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Buffered text may reach the file only on close, so the stream is checked after it; a full disk
  // can show up here first.
  out.close();
  if (!out) throw ToolError(shown_path + ": cannot write");
}

}  // namespace kestrel::tool
