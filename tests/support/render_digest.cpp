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
    if (fields >> name >> hex) digests[name] = std::strtoull(hex.c_str(), nullptr, 16);
  }
  return digests;
}

bool WriteDigestFile(const std::string& path, const std::map<std::string, std::uint64_t>& digests) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const auto& [name, value] : digests) out << name << ' ' << DigestHex(value) << '\n';
  return static_cast<bool>(out);
}

bool ShouldWriteDigests() {
  const char* flag = std::getenv("KESTREL_WRITE_DIGESTS");
  return flag != nullptr && flag[0] == '1';
}

std::string DigestHex(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace kestrel::test
