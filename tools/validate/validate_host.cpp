/*
 * Loads the library and makes instances for the tests, turning host errors into TestFailure so
 * that they count as the test's result, and recognises sample link pins by their properties and
 * name.
 */
#include "tools/validate/validate_host.h"

#include "host/host_error.h"

namespace kestrel::validate {

std::shared_ptr<host::ModuleLibrary> LibraryUnderTest(const TestContext& context) {
  static std::shared_ptr<host::ModuleLibrary> library;
  static std::string loaded_path;
  if (library == nullptr || loaded_path != context.LibraryPath()) {
    try {
      library = host::ModuleLibrary::Load(context.LibraryPath());
      // Set only after Load has returned, so a failed load is tried again on the next call.
      loaded_path = context.LibraryPath();
    } catch (const host::HostError& error) {
      throw TestFailure(error.what());
    }
  }
  return library;
}

std::unique_ptr<host::Instance> MakeInstance(const TestContext& context, const host::InstanceOptions& options) {
  auto library = LibraryUnderTest(context);
  try {
    return std::make_unique<host::Instance>(library, options);
  } catch (const host::HostError& error) {
    throw TestFailure(error.what());
  }
}

bool IsSampleLinkPin(const host::PinInfo& pin) {
  static const std::string suffix = "Sample Link";
  // The size check comes first because the subtraction in compare would wrap for a name shorter
  // than the suffix.
  return pin.IsDsp() && pin.IsInput() && pin.datatype == DT_FSAMPLE && pin.name.size() >= suffix.size() &&
         pin.name.compare(pin.name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool HasSampleLinkPin(const TestContext& context) {
  host::InstanceOptions options;
  options.open = false;
  options.create_gui = false;
  auto instance = MakeInstance(context, options);
  for (const host::PinInfo& pin : instance->Pins()) {
    if (IsSampleLinkPin(pin)) return true;
  }
  return false;
}

}  // namespace kestrel::validate
