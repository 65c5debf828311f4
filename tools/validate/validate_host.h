#pragma once
// How the tests reach the library: through the reference host only.
#include <memory>

#include "host/instance.h"
#include "host/module_library.h"
#include "host/pin_info.h"
#include "tools/validate/test_catalog.h"

namespace kestrel::validate {

// The library under test, loaded once per process; a load failure fails the test.
std::shared_ptr<host::ModuleLibrary> LibraryUnderTest(const TestContext& context);

// A new instance of the library; a host error (makeModule answering null, a bad table) fails the test.
std::unique_ptr<host::Instance> MakeInstance(const TestContext& context, const host::InstanceOptions& options);

// A DT_FSAMPLE input that carries a sample bank's table address: its name ends in "Sample Link".
bool IsSampleLinkPin(const host::PinInfo& pin);
// Whether any DSP pin of the library is a sample link; reads the table without opening.
bool HasSampleLinkPin(const TestContext& context);

}  // namespace kestrel::validate
