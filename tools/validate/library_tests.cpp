// Library: it loads, exports exactly the two entry points, describes one
// module at index 0, refuses bad makeModule arguments and creates objects
// without calling the host.
#include <algorithm>
#include <cstring>

#include "host/host_error.h"
#include "host/module_library.h"
#include "host_frame/entry_records.h"
#include "host_frame/opcodes.h"
#include "tools/validate/export_table.h"
#include "tools/validate/test_catalog.h"

namespace kestrel::validate {
namespace {

// Global because the callback is a plain function with nowhere to keep a count of its own. A test
// that reads it must set it to zero first.
int g_host_calls = 0;

// Ignores its arguments and answers 0 to every request, so it only records that a call took place.
std::intptr_t CountingCallback(void*, std::int32_t, std::int32_t, std::int32_t, void*, float) {
  ++g_host_calls;
  return 0;
}

// Turns a host loading error into a test failure with the same text, so each test can load the
// library without handling that case itself.
std::shared_ptr<host::ModuleLibrary> Load(const TestContext& context) {
  try {
    return host::ModuleLibrary::Load(context.LibraryPath());
  } catch (const host::HostError& error) {
    throw TestFailure(error.what());
  }
}

std::string Hex(std::uint32_t word) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(word));
  return text;
}

// The record starts zeroed, so a text pointer the library did not fill in is still null afterwards
// and is caught before its first character is read.
void LoadsAndDescribesItself(TestContext& context) {
  const auto library = Load(context);
  ModuleInfo info{};
  if (library->GetModuleProperties(0, &info) != 1) throw TestFailure("getModuleProperties(0) answered 0");
  const struct {
    const char* field;
    const char* text;
  } texts[] = {{"name", info.name}, {"identifier", info.identifier}, {"about", info.about}};
  for (const auto& text : texts) {
    if (text.text == nullptr) throw TestFailure(std::string("getModuleProperties(0) left ") + text.field + " null");
    if (text.text[0] == '\0') throw TestFailure(std::string("the module's ") + text.field + " is empty");
  }
}

void ExportsExactlyTheEntryPoints(TestContext& context) {
  ExportTable table;
  try {
    // The exports are read from the file on disk, so this test does not depend on the library
    // loading. Any error in reading or parsing the file becomes the test's failure.
    table = ReadExportTable(host::NativeLibraryPath(context.LibraryPath()));
  } catch (const std::exception& error) {
    throw TestFailure(error.what());
  }
  std::vector<std::string> names = table.names;
  // Sorting makes the order in the file irrelevant, but the wanted list must itself stay in sorted
  // order. The comparison is of whole lists, so a missing, extra or repeated name fails.
  std::sort(names.begin(), names.end());
  const std::vector<std::string> wanted = {"getModuleProperties", "makeModule"};
  if (names != wanted || table.unnamed_count > 0) {
    std::string seen;
    // Builds a readable list for the message, for example "makeModule, 1 by ordinal only", or
    // "none" when nothing is exported.
    for (const std::string& name : names) seen += (seen.empty() ? "" : ", ") + name;
    if (table.unnamed_count > 0) seen += (seen.empty() ? "" : ", ") + std::to_string(table.unnamed_count) + " by ordinal only";
    throw TestFailure("exports: " + (seen.empty() ? std::string("none") : seen));
  }
}

// Passes a patterned buffer in place of the record. A refused index must leave all eight words
// alone, while index 0 may write the first six only.
void PropertiesOnlyAtIndexZero(TestContext& context) {
  const auto library = Load(context);
  for (const std::int32_t index : {1, 2, 127, -1, INT32_MIN, INT32_MAX}) {
    std::uint32_t words[8];
    // Each word gets its own value, such as 0xA5A50003 for word 3, so words moved within the
    // buffer are noticed as well as words overwritten.
    for (int i = 0; i < 8; ++i) words[i] = 0xA5A50000u + static_cast<std::uint32_t>(i);
    std::uint32_t before[8];
    std::memcpy(before, words, sizeof words);
    const std::int32_t answer = library->GetModuleProperties(index, reinterpret_cast<ModuleInfo*>(words));
    if (answer != 0) {
      throw TestFailure("getModuleProperties(" + std::to_string(index) + ") answered " + std::to_string(answer));
    }
    for (int i = 0; i < 8; ++i) {
      if (words[i] != before[i]) {
        throw TestFailure("getModuleProperties(" + std::to_string(index) + ") wrote word " + std::to_string(i) +
                          " of the record (" + Hex(before[i]) + " became " + Hex(words[i]) + ")");
      }
    }
  }
  // Index 0 writes the six record words and nothing beyond them.
  std::uint32_t words[8];
  // Filled afresh, since this buffer is separate from the ones in the loop.
  for (int i = 0; i < 8; ++i) words[i] = 0xA5A50000u + static_cast<std::uint32_t>(i);
  library->GetModuleProperties(0, reinterpret_cast<ModuleInfo*>(words));
  // Words 6 and 7 lie just past the 24-byte record, at byte offsets 24 and 28, and act as guards
  // against a write that runs too far.
  for (int i = 6; i < 8; ++i) {
    if (words[i] != 0xA5A50000u + static_cast<std::uint32_t>(i)) {
      throw TestFailure("getModuleProperties(0) wrote " + std::to_string(4 * i) + " bytes past the start of its 24-byte record");
    }
  }
}

void MakeModuleRefusesBadArguments(TestContext& context) {
  const auto library = Load(context);
  const struct {
    std::int32_t index;
    // Each case has exactly one bad argument, either a wrong index with a valid type or index 0
    // with a wrong type. A refusal therefore shows that this one argument was checked.
    std::int32_t type;
  } cases[] = {{1, 1}, {-1, 1}, {INT32_MIN, 2}, {1, 2}, {0, 0}, {0, 3}, {0, -1}, {0, INT32_MAX}};
  for (const auto& bad : cases) {
    void* created = library->MakeModule(bad.index, bad.type, &CountingCallback, 0);
    if (created != nullptr) {
      throw TestFailure("makeModule(" + std::to_string(bad.index) + ", " + std::to_string(bad.type) +
                        ") created an object (its entry at " +
                        Hex(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(created))) + ")");
    }
  }
}

// Creates four objects, checks after each that the host was not called, compares their addresses
// and only then closes them. The library handle is held to the end, so its code stays loaded while
// the objects are closed.
void CreationMakesNoHostCall(TestContext& context) {
  const auto library = Load(context);
  struct Created {
    std::int32_t type;
    void* entry;
  };
  std::vector<Created> created;
  // Each type is made twice, so a single object handed out again for the same type would be found.
  for (const std::int32_t type : {1, 2, 1, 2}) {
    // Reset before each creation, so the count in a failure message belongs to that call alone.
    g_host_calls = 0;
    void* entry = library->MakeModule(0, type, &CountingCallback, 0x1234u);
    if (entry == nullptr) throw TestFailure("makeModule(0, " + std::to_string(type) + ") answered null");
    created.push_back({type, entry});
    if (g_host_calls != 0) {
      throw TestFailure("makeModule(0, " + std::to_string(type) + ") called the host " + std::to_string(g_host_calls) + " times");
    }
  }
  // Compares each pair once, six comparisons for four objects. All are still open here; after a
  // close, an address could be reused quite properly.
  for (std::size_t i = 0; i < created.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (created[i].entry == created[j].entry) throw TestFailure("two makeModule calls returned the same entry address");
    }
  }
  // The type remembered at creation decides which entry record the untyped pointer is cast to, and
  // so which close opcode is sent. The answers are left to the dispatcher tests.
  for (const Created& object : created) {
    if (object.type == 1) {
      auto* dsp = static_cast<DspEntry*>(object.entry);
      dsp->dispatch(dsp, MOD_CLOSE, 0, 0, nullptr, 0.0f);
    } else {
      auto* gui = static_cast<GuiEntry*>(object.entry);
      gui->dispatch(gui, GUI_CLOSE, 0, 0, nullptr, 0.0f);
    }
  }
}

}  // namespace

// Each entry ties a name and a stated rule to its function; without an entry a test above is not
// run.
std::vector<ValidateTest> LibraryTests() {
  return {
      {"library.loads", "the library loads and getModuleProperties(0) answers 1 with a name, identifier and about text",
       1, &LoadsAndDescribesItself},
      {"library.exports", "the library exports exactly getModuleProperties and makeModule", 1,
       &ExportsExactlyTheEntryPoints},
      {"library.properties_index",
       "getModuleProperties answers 0 for every index but 0 and leaves the record untouched; index 0 writes only its 24 bytes",
       1, &PropertiesOnlyAtIndexZero},
      {"library.make_module_arguments", "makeModule answers null for an index other than 0 or a type other than 1 and 2",
       1, &MakeModuleRefusesBadArguments},
      {"library.creation_quiet",
       "makeModule creates a new object at each call without calling the host", 1, &CreationMakesNoHostCall},
  };
}

}  // namespace kestrel::validate
