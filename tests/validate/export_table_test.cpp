// The export table reader on real libraries of this build, ELF or PE alike.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "host/module_library.h"
#include "tools/validate/export_table.h"

namespace kestrel::validate {
namespace {

// The match ignores order but is exact, so a missing name fails as surely as an additional one.
// host_no_exports has a single export that is no module entry point, which shows that the reader
// lists what it finds and not just the two usual names.
TEST(ExportTable, ReadsTheNamesEachLibraryExports) {
  const struct {
    const char* module;
    std::vector<std::string> names;
  } cases[] = {
      {"stage_envelope", {"getModuleProperties", "makeModule"}},
      {"validate_fixture_clean", {"getModuleProperties", "makeModule"}},
      {"host_no_exports", {"kestrel_host_test_not_a_module"}},
  };
  for (const auto& library : cases) {
    const ExportTable table = ReadExportTable(host::NativeLibraryPath(host::ModulePath(library.module)));
    EXPECT_THAT(table.names, ::testing::UnorderedElementsAreArray(library.names)) << library.module;
    EXPECT_EQ(table.unnamed_count, 0) << library.module;
  }
}

// Covers a file that exists but is no library and a path where nothing exists; both must raise
// std::runtime_error.
TEST(ExportTable, RefusesFilesThatAreNoLibrary) {
  EXPECT_THROW(ReadExportTable(host::NativeLibraryPath(std::string(KESTREL_SOURCE_DIR) + "/README.md")), std::runtime_error);
  EXPECT_THROW(ReadExportTable(host::NativeLibraryPath(std::string(KESTREL_SOURCE_DIR) + "/no such file")), std::runtime_error);
}

}  // namespace
}  // namespace kestrel::validate
