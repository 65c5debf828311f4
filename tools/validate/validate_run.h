#pragma once
// The validator's command line and its run: every selected test of every
// library in a child process of its own, the report, and the JSON file.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace kestrel::validate {

struct RunOptions {
  std::vector<std::string> libraries;
  bool list = false;
  bool only_failed = false;
  std::string filter;
  bool seed_given = false;
  std::uint64_t seed = 0;
  std::string json_path;
  int strictness = 5;
  // Per test; 0 chooses from the strictness.
  double timeout_seconds = 0.0;
  int jobs = 1;
  // The program and leading arguments that reach ValidateMain again in a child.
  std::vector<std::string> child_command;
  // How the reproduction lines start, e.g. "kestrel validate".
  std::string shown_command;
};

struct TestRecord {
  std::string library;
  std::string test;
  std::string status;  // "pass", "fail" or "skip"
  std::string expected;
  std::string seen;
  std::string reproduce;
  std::vector<std::string> warnings;
  double seconds = 0.0;
};

// Runs the selected tests and prints the report to out; records receives every result.
// Answers the exit code: 0 when nothing failed, 1 otherwise.
int RunValidation(const RunOptions& options, std::ostream& out, std::vector<TestRecord>* records = nullptr);

// The whole command line after the program (and subcommand) name. child_command and
// shown_command say how to start a child and how to show the command to the user.
int ValidateMain(const std::vector<std::string>& arguments, const std::vector<std::string>& child_command,
                 const std::string& shown_command);

}  // namespace kestrel::validate
