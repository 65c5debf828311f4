/*
 * Calls the validator's own entry point on a single module with fixed job and time limits, and
 * gathers the exit code, records and report text in one ValidateRun.
 */
#include "validate/validate_runs.h"

#include <sstream>

#include "host/module_library.h"

namespace kestrel::validate::test {

// The pointer leads into records, so it lasts only as long as this ValidateRun and its unchanged
// list.
const TestRecord* ValidateRun::Find(const std::string& test) const {
  for (const TestRecord& record : records) {
    if (record.test == test) return &record;
  }
  return nullptr;
}

ValidateRun ValidateModule(const std::string& module, const std::string& filter, int strictness, unsigned seed) {
  RunOptions options;
  options.libraries = {host::ModulePath(module)};
  options.filter = filter;
  options.seed = seed;
  options.seed_given = true;
  options.strictness = strictness;
  options.jobs = 2;
  options.timeout_seconds = 200;
  options.child_command = {host::NativeLibraryPath(KESTREL_VALIDATE_PATH)};
  options.shown_command = "kestrel-validate";
  ValidateRun run;
  std::ostringstream report;
  run.exit_code = RunValidation(options, report, &run.records);
  run.report = report.str();
  return run;
}

}  // namespace kestrel::validate::test
