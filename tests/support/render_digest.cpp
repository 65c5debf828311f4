/*
 * Stores maps from scenario name to 64-bit digest as text lines, reads them back, and describes
 * how a rendered map departs from a stored one. The writer and the comparison both format through
 * DigestHex, so a digest in a failure text reads exactly as it does in the file. The comparison
 * loads its reference afresh through ReadDigestFile on each call.
 */
#include "render_digest.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kestrel::test {

std::map<std::string, std::uint64_t> ReadDigestFile(const std::string& path) {
  std::map<std::string, std::uint64_t> digests;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream fields(line);
    std::string name;
    std::string hex;
    // A line with fewer than two fields is skipped, further fields are ignored, and the last line
    // wins when a name repeats.
    if (fields >> name >> hex) digests[name] = std::strtoull(hex.c_str(), nullptr, 16);
  }
  return digests;
}

bool WriteDigestFile(const std::string& path, const std::map<std::string, std::uint64_t>& digests) {
  // Binary mode keeps '\n' a single byte on Windows too, so both builds write the same bytes.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const auto& [name, value] : digests) out << name << ' ' << DigestHex(value) << '\n';
  return static_cast<bool>(out);
}

bool ShouldWriteDigests() {
  const char* flag = std::getenv("KESTREL_WRITE_DIGESTS");
  return flag != nullptr && flag[0] == '1';
}

std::string DigestFileDifferences(const std::string& path,
                                  const std::map<std::string, std::uint64_t>& rendered,
                                  bool every_line) {
  const std::map<std::string, std::uint64_t> reference = ReadDigestFile(path);
  if (reference.empty()) return "no reference digests in " + path + "\n";
  std::string differences;
  for (const auto& [name, value] : rendered) {
    const auto found = reference.find(name);
    if (found == reference.end()) {
      differences += name + ": no reference digest\n";
    } else if (found->second != value) {
      differences += name + ": " + DigestHex(value) + " instead of " + DigestHex(found->second) + "\n";
    }
  }
  if (every_line) {
    for (const auto& [name, value] : reference) {
      if (rendered.count(name) == 0) differences += name + ": in the file but not rendered\n";
    }
  }
  return differences;
}

std::string DigestHex(std::uint64_t value) {
  // Sixteen digits and the terminating null; 255 becomes 00000000000000ff.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace kestrel::test
