#pragma once
// Runs the validator program on one module library as CI does: fixed seed,
// low strictness, and the results kept per test.
#include <string>
#include <vector>

#include "tools/validate/validate_run.h"

namespace kestrel::validate::test {

struct ValidateRun {
  std::vector<TestRecord> records;
  std::string report;
  int exit_code = -1;

  const TestRecord* Find(const std::string& test) const;
};

// The module of that name in the build's modules folder; filter as for --filter.
ValidateRun ValidateModule(const std::string& module, const std::string& filter = "", int strictness = 2,
                           unsigned seed = 1);

}  // namespace kestrel::validate::test
