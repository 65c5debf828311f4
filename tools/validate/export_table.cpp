/*
 * Lists the names a library file exports by parsing its bytes, without loading the library. The
 * whole file is read into memory first, its leading bytes choose the ELF or the PE reader, and
 * that reader follows offsets from the headers to the name strings. Every read goes through one
 * bounds check, so a truncated file or a wild offset ends in a std::runtime_error that names the
 * path.
 */
#include "tools/validate/export_table.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kestrel::validate {
namespace {

// Holds the file's bytes and reads numbers in the machine's own byte order, so the file has to
// share that order. Copying with memcpy allows offsets that are not aligned.
class FileBytes {
 public:
  explicit FileBytes(const std::string& path) : m_path(path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error(path + ": cannot be read");
    m_bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

  std::uint32_t U32(std::size_t offset) const {
    Need(offset, 4);
    std::uint32_t value;
    std::memcpy(&value, m_bytes.data() + offset, 4);
    return value;
  }
  std::uint16_t U16(std::size_t offset) const {
    Need(offset, 2);
    std::uint16_t value;
    std::memcpy(&value, m_bytes.data() + offset, 2);
    return value;
  }
  std::uint8_t U8(std::size_t offset) const {
    Need(offset, 1);
    return static_cast<std::uint8_t>(m_bytes[offset]);
  }
  // Stops at the terminator or at the end of the file, whichever comes first.
  std::string Text(std::size_t offset) const {
    Need(offset, 1);
    std::string text;
    for (std::size_t i = offset; i < m_bytes.size() && m_bytes[i] != '\0'; ++i) text += m_bytes[i];
    return text;
  }
  std::size_t Size() const { return m_bytes.size(); }
  const std::string& Path() const { return m_path; }

 private:
  // The first test keeps the subtraction from wrapping, and subtracting avoids an overflow in
  // offset plus count. With 100 bytes, reading 4 at offset 98 leaves 2 and throws.
  void Need(std::size_t offset, std::size_t count) const {
    if (offset > m_bytes.size() || m_bytes.size() - offset < count) {
      throw std::runtime_error(m_path + ": cut short (needs byte " + std::to_string(offset + count) + ")");
    }
  }

  std::string m_path;
  std::string m_bytes;
};

// Walks the section headers, and for each dynamic symbol table collects the symbols that other
// modules can link to.
ExportTable ReadElf(const FileBytes& file) {
  if (file.U8(4) != 1) throw std::runtime_error(file.Path() + ": not a 32-bit ELF file");
  constexpr std::uint32_t kDynamicSymbols = 11;
  const std::uint32_t section_table = file.U32(0x20);
  const std::uint16_t section_size = file.U16(0x2E);
  const std::uint16_t section_count = file.U16(0x30);
  ExportTable table;
  for (std::uint16_t i = 0; i < section_count; ++i) {
    const std::size_t section = section_table + static_cast<std::size_t>(i) * section_size;
    if (file.U32(section + 4) != kDynamicSymbols) continue;
    const std::uint32_t symbols = file.U32(section + 16);
    const std::uint32_t symbols_size = file.U32(section + 20);
    // The section's link field is the index of the section that holds its names.
    const std::uint32_t strings_section = section_table + file.U32(section + 24) * section_size;
    const std::uint32_t strings = file.U32(strings_section + 16);
    // Entry 0 is the reserved null symbol and is skipped. A table at 0x200 of 0x30 bytes yields
    // the entries at 0x210 and 0x220.
    for (std::uint32_t symbol = symbols + 16; symbol + 16 <= symbols + symbols_size; symbol += 16) {
      const std::uint8_t binding = file.U8(symbol + 12) >> 4;
      const std::uint8_t visibility = file.U8(symbol + 13) & 3;
      const std::uint16_t section_index = file.U16(symbol + 14);
      // Global, weak and GNU unique bindings count as exported; local symbols do not.
      const bool global = binding == 1 || binding == 2 || binding == 10;
      // Default and protected symbols are visible outside the library, internal and hidden ones
      // are not.
      const bool visible = visibility == 0 || visibility == 3;
      // Section index 0 marks an undefined symbol, which is an import.
      if (section_index != 0 && global && visible) table.names.push_back(file.Text(strings + file.U32(symbol)));
    }
  }
  return table;
}

ExportTable ReadPe(const FileBytes& file) {
  const std::uint32_t header = file.U32(0x3C);
  if (file.U32(header) != 0x00004550u) throw std::runtime_error(file.Path() + ": no PE header");
  const std::uint16_t section_count = file.U16(header + 6);
  const std::uint16_t optional_size = file.U16(header + 20);
  // The optional header follows the 4-byte signature and the 20-byte file header.
  const std::size_t optional = header + 24;
  if (file.U16(optional) != 0x10B) throw std::runtime_error(file.Path() + ": not a 32-bit (PE32) image");
  const std::uint32_t export_rva = file.U32(optional + 96);
  const std::size_t sections = optional + optional_size;
  // Turns a memory address relative to the image base into a file offset. In a section at address
  // 0x1000 stored at 0x400, 0x1010 becomes 0x410.
  auto offset_of = [&](std::uint32_t rva) -> std::size_t {
    for (std::uint16_t i = 0; i < section_count; ++i) {
      const std::size_t section = sections + static_cast<std::size_t>(i) * 40;
      const std::uint32_t address = file.U32(section + 12);
      const std::uint32_t size = std::max(file.U32(section + 8), file.U32(section + 16));
      if (rva >= address && rva < address + size) return file.U32(section + 20) + (rva - address);
    }
    throw std::runtime_error(file.Path() + ": address 0x" + std::to_string(rva) + " lies in no section");
  };
  ExportTable table;
  // No export directory means an empty table, not an error.
  if (export_rva == 0) return table;
  const std::size_t directory = offset_of(export_rva);
  const std::uint32_t function_count = file.U32(directory + 20);
  const std::uint32_t name_count = file.U32(directory + 24);
  const std::uint32_t names = file.U32(directory + 32);
  for (std::uint32_t i = 0; i < name_count; ++i) {
    // Two translations per name: one for the slot in the name table, one for the string that slot
    // points at.
    table.names.push_back(file.Text(offset_of(file.U32(offset_of(names + 4 * i)))));
  }
  table.unnamed_count = static_cast<int>(function_count) - static_cast<int>(name_count);
  return table;
}

}  // namespace

ExportTable ReadExportTable(const std::string& path) {
  const FileBytes file(path);
  // The size tests come first so that a tiny file is reported as neither format instead of as cut
  // short.
  if (file.Size() >= 4 && file.U32(0) == 0x464C457Fu) return ReadElf(file);
  if (file.Size() >= 2 && file.U16(0) == 0x5A4D) return ReadPe(file);
  throw std::runtime_error(path + ": neither an ELF nor a PE file");
}

}  // namespace kestrel::validate
