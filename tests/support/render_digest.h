#pragma once
// Digests of rendered audio, compared against a reference file that lists one
// "<scenario name> <16 hex digits>" line per scenario. The Linux and the
// Windows builds compare against the same file, so both must render the same
// bits. Set KESTREL_WRITE_DIGESTS=1 to rewrite the file from this build.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace kestrel::test {

// FNV-1a over the bit patterns of the samples.
class RenderDigest {
 public:
  void Add(const float* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      std::uint32_t bits;
      std::memcpy(&bits, &samples[i], sizeof bits);
      for (int b = 0; b < 4; ++b) {
        m_hash ^= (bits >> (8 * b)) & 0xFFu;
        m_hash *= 0x100000001B3ull;
      }
    }
  }
  void Add(const std::vector<float>& samples) { Add(samples.data(), samples.size()); }
  std::uint64_t Value() const { return m_hash; }

 private:
  std::uint64_t m_hash = 0xCBF29CE484222325ull;
};

// Reads the reference file; a missing file yields an empty map.
std::map<std::string, std::uint64_t> ReadDigestFile(const std::string& path);

// Writes every digest, sorted by name.
bool WriteDigestFile(const std::string& path, const std::map<std::string, std::uint64_t>& digests);

bool ShouldWriteDigests();

// How rendered digests differ from the reference file: one line per scenario
// whose digest differs or is missing there, and, when every_line is set, one
// per file line that names no rendered scenario. Empty when they agree.
std::string DigestFileDifferences(const std::string& path,
                                  const std::map<std::string, std::uint64_t>& rendered,
                                  bool every_line = true);

std::string DigestHex(std::uint64_t value);

}  // namespace kestrel::test
