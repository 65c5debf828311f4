/*
 * Joins the test groups into one list, built on the first call and kept for the life of the
 * process, so pointers to its entries stay valid.
 */
#include "tools/validate/test_catalog.h"

namespace kestrel::validate {

const std::vector<ValidateTest>& AllTests() {
  static const std::vector<ValidateTest> tests = [] {
    std::vector<ValidateTest> all;
    // RunValidation takes the first entry as its load test, so LibraryTests stays in front.
    for (auto group : {LibraryTests, DescriptionTests, DispatcherTests, LifecycleTests, ProcessingTests, DeterminismTests,
                       SampleTests, ThreadTests}) {
      for (const ValidateTest& test : group()) all.push_back(test);
    }
    return all;
  }();
  return tests;
}

const ValidateTest* FindTest(const std::string& name) {
  for (const ValidateTest& test : AllTests()) {
    if (name == test.name) return &test;
  }
  return nullptr;
}

}  // namespace kestrel::validate
