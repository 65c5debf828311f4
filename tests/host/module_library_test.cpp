/*
 * Loads shared libraries through ModuleLibrary and checks the errors for a missing file and for a
 * library without the exports, the path forms of both platforms, and direct calls of the exports.
 */
#include "host/module_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/host_error.h"
#include "probe_fixture.h"

namespace kestrel::host {
namespace {

using ::testing::HasSubstr;

// Returns an empty string when the load succeeds, so the substring checks in the tests then fail.
std::string LoadErrorOf(const std::string& path) {
  try {
    ModuleLibrary::Load(path);
  } catch (const HostError& error) {
    return error.what();
  }
  return "";
}

TEST(ModuleLibrary, AMissingFileIsAnErrorNamingThePath) {
  const std::string path = std::string(KESTREL_MODULE_DIR) + "/no_such_module_library.so";
  const std::string message = LoadErrorOf(path);
  EXPECT_THAT(message, HasSubstr(path));
#if defined(_WIN32)
  EXPECT_THAT(message, HasSubstr("error 126"));
#else
  EXPECT_THAT(message, HasSubstr("No such file or directory"));
#endif
}

TEST(ModuleLibrary, ALibraryWithoutTheExportsIsAnErrorNamingPathAndExport) {
  const std::string path = ModulePath("host_no_exports", KESTREL_MODULE_DIR);
  const std::string message = LoadErrorOf(path);
  EXPECT_THAT(message, HasSubstr(path));
  EXPECT_THAT(message, HasSubstr("getModuleProperties"));
}

TEST(ModuleLibrary, ModulePathAppendsThePlatformSuffix) {
  const std::string path = ModulePath("stage_envelope", "/some/dir");
#if defined(_WIN32)
  EXPECT_EQ(path, "/some/dir/stage_envelope.dll");
  // An absolute Unix path gets drive Z, which Wine maps to the root directory; a path with its own
  // drive keeps it.
  EXPECT_EQ(NativeLibraryPath(path), "Z:\\some\\dir\\stage_envelope.dll");
  EXPECT_EQ(NativeLibraryPath("C:/x/y.dll"), "C:\\x\\y.dll");
#else
  EXPECT_EQ(path, "/some/dir/stage_envelope.so");
  EXPECT_EQ(NativeLibraryPath(path), path);
#endif
}

TEST(ModuleLibrary, CallsTheExportsAsTheyAre) {
  const auto library = ProbeLibrary();
  const ModuleInfo info = library->Properties();
  EXPECT_STREQ(info.name, "Host_Probe");
  EXPECT_EQ(info.interface_version, kInterfaceVersion);

  ModuleInfo untouched;
  // Filling the struct with a pattern makes a write visible: an index past the last module must
  // return 0 and leave the bytes as they were.
  std::memset(&untouched, 0xAB, sizeof untouched);
  ModuleInfo probe = untouched;
  EXPECT_EQ(library->GetModuleProperties(1, &probe), 0);
  EXPECT_EQ(std::memcmp(&probe, &untouched, sizeof probe), 0);
  EXPECT_EQ(library->MakeModule(0, 3, nullptr, 0), nullptr);
}

}  // namespace
}  // namespace kestrel::host
