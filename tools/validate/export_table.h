#pragma once
// The names a shared library exports, read from the file itself: the defined
// global symbols of an ELF dynamic symbol table, or a PE export directory.
#include <string>
#include <vector>

namespace kestrel::validate {

struct ExportTable {
  std::vector<std::string> names;
  // PE only: functions exported by ordinal without a name.
  int unnamed_count = 0;
};

// Throws std::runtime_error when the file is neither a 32-bit ELF nor a PE32 image, or is cut short.
ExportTable ReadExportTable(const std::string& path);

}  // namespace kestrel::validate
