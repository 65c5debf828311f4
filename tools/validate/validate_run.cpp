/*
 * Runs tests in child processes and turns what each child printed, or how it ended, into a report,
 * an optional JSON file and an exit code. ValidateMain serves both sides: with --run-test it is
 * the child and hands over to RunOneTest, which prints tagged lines; otherwise it checks the
 * options and calls RunValidation. That function settles the load test of each library first, then
 * lets worker threads start the remaining children while the calling thread prints the records in
 * job order. Interpret reads the tagged lines back, so it and RunOneTest have to agree on their
 * format.
 */
#include "tools/validate/validate_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "host/host_error.h"
#include "host/module_library.h"
#include "tools/validate/child_process.h"
#include "tools/validate/json_text.h"
#include "tools/validate/test_catalog.h"

namespace kestrel::validate {
namespace {

// Each tag opens a line and ends in a space, with the text following directly. A new tag should
// keep the leading "@@", by which ChildRemarks leaves protocol lines out of the remarks.
constexpr const char* kResultTag = "@@result ";
constexpr const char* kSeenTag = "@@seen ";
constexpr const char* kWarnTag = "@@warn ";
constexpr const char* kFaultTag = "@@fault ";

// Interpret reads line by line, so a line break inside a message would cut it short and leave its
// tail among the remarks.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// In the child: runs one test and writes its result lines.
int RunOneTest(const std::string& name, const std::string& library, std::uint64_t seed, int strictness) {
  const ValidateTest* test = FindTest(name);
  if (test == nullptr) {
    // An unknown name is reported through the same tags as a test's failure, so the parent needs
    // no special case for it.
    std::printf("%sfail\n%sno test named %s\n", kResultTag, kSeenTag, name.c_str());
    return 1;
  }
  InstallFaultReport();
  TestContext context(library, seed, strictness);
  std::string status = "pass";
  std::string seen;
  // TestFailure and TestSkipped both derive from std::runtime_error, so their handlers must stand
  // before the one for std::exception; otherwise a skip would be recorded as a failure.
  try {
    test->run(context);
  } catch (const TestFailure& failure) {
    status = "fail";
    seen = failure.what();
  } catch (const TestSkipped& skipped) {
    status = "skip";
    seen = skipped.what();
  } catch (const host::HostError& error) {
    status = "fail";
    seen = std::string("the host could not go on: ") + error.what();
  } catch (const std::exception& error) {
    status = "fail";
    seen = std::string("the test stopped: ") + error.what();
  }
  // Pushes out buffered output from the test first. The report is then built as one string and
  // flushed, so it has left the buffer before the process begins to shut down.
  std::fflush(stdout);
  std::string report;
  for (const std::string& warning : context.Warnings()) report += kWarnTag + OneLine(warning) + "\n";
  report += kResultTag + status + "\n";
  if (!seen.empty()) report += kSeenTag + OneLine(seen) + "\n";
  std::fputs(report.c_str(), stdout);
  std::fflush(stdout);
  // A skip exits with 0, like a pass; only the status line tells them apart.
  return status == "fail" ? 1 : 0;
}

// The numbers are those of Linux on x86 and ARM, where 7 is SIGBUS. A number without a case is
// shown as it is, for example "signal 15".
std::string SignalName(int signal_number) {
  switch (signal_number) {
    case 4: return "SIGILL";
    case 6: return "SIGABRT";
    case 7: return "SIGBUS";
    case 8: return "SIGFPE";
    case 9: return "SIGKILL";
    case 11: return "SIGSEGV";
    default: return "signal " + std::to_string(signal_number);
  }
}

// The lines the child printed that are not part of the result protocol, last few only.
std::string ChildRemarks(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream stream(output);
  for (std::string line; std::getline(stream, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.rfind("@@", 0) == 0) continue;
    lines.push_back(line);
  }
  std::string remarks;
  // With five lines kept, first is 2 and the last three are joined; with three or fewer, all of
  // them are.
  const std::size_t first = lines.size() > 3 ? lines.size() - 3 : 0;
  for (std::size_t i = first; i < lines.size(); ++i) remarks += (remarks.empty() ? "" : " | ") + lines[i];
  return remarks;
}

// Builds a record from the tagged lines, or, when there is no result line, from the way the child
// ended. The caller fills in the library, test name, expectation and reproduction line.
TestRecord Interpret(const ChildOutcome& child, double timeout_seconds) {
  TestRecord record;
  record.seconds = child.seconds;
  std::istringstream stream(child.output);
  std::string fault;
  for (std::string line; std::getline(stream, line);) {
    // Windows text output ends lines in "\r\n"; a leftover '\r' would make the status "pass\r",
    // which equals none of the known ones.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // rfind with position 0 matches only at the start of the line. A repeated result or seen line
    // replaces the earlier one, while warnings add up.
    if (line.rfind(kResultTag, 0) == 0) record.status = line.substr(std::strlen(kResultTag));
    if (line.rfind(kSeenTag, 0) == 0) record.seen = line.substr(std::strlen(kSeenTag));
    if (line.rfind(kWarnTag, 0) == 0) record.warnings.push_back(line.substr(std::strlen(kWarnTag)));
    if (line.rfind(kFaultTag, 0) == 0) fault = line.substr(std::strlen(kFaultTag));
  }
  if (!child.started) {
    record.status = "fail";
    record.seen = "the test process did not start: " + child.start_error;
    return record;
  }
  // A result line settles the outcome; what follows is only for a child that ended without one.
  if (!record.status.empty()) return record;
  record.status = "fail";
  const std::string remarks = ChildRemarks(child.output);
  char limit[32];
  std::snprintf(limit, sizeof limit, "%.0f s", timeout_seconds);
  // The causes go from the most telling to the least. The timeout comes first because a child
  // stopped for overrunning may also carry a signal, which would hide the hang.
  if (child.timed_out) {
    record.seen = std::string("the test did not finish within ") + limit + " (a hang)";
  } else if (!fault.empty()) {
    record.seen = "the process crashed: " + fault;
  } else if (child.signal_number != 0) {
    record.seen = "the process died of " + SignalName(child.signal_number);
  } else {
    char code[32];
    // The hexadecimal form makes Windows exception codes recognisable: -1073741819 is 0xC0000005,
    // an access violation.
    std::snprintf(code, sizeof code, "%d (0x%08X)", child.exit_code, static_cast<unsigned>(child.exit_code));
    record.seen = std::string("the process stopped with exit code ") + code;
  }
  if (!remarks.empty()) record.seen += "; it printed: " + remarks;
  return record;
}

void WriteJson(const std::string& path, const RunOptions& options, const std::vector<TestRecord>& records,
               int passed, int failed, int skipped) {
  std::ofstream file(path);
  // RunValidation gets here after the tests have been printed, so an unwritable path loses the
  // JSON file but not the report above it.
  if (!file) throw std::runtime_error("cannot write " + path);
  file << "{\n  \"seed\": " << options.seed << ",\n  \"strictness\": " << options.strictness << ",\n  \"results\": [";
  for (std::size_t i = 0; i < records.size(); ++i) {
    const TestRecord& r = records[i];
    file << (i == 0 ? "\n" : ",\n") << "    {\"library\": " << JsonText(r.library) << ", \"test\": " << JsonText(r.test)
         << ", \"status\": " << JsonText(r.status) << ", \"seconds\": " << r.seconds;
    if (r.status != "pass") file << ", \"seen\": " << JsonText(r.seen);
    if (r.status == "fail") file << ", \"expected\": " << JsonText(r.expected) << ", \"reproduce\": " << JsonText(r.reproduce);
    if (!r.warnings.empty()) {
      file << ", \"warnings\": [";
      for (std::size_t w = 0; w < r.warnings.size(); ++w) file << (w ? ", " : "") << JsonText(r.warnings[w]);
      file << "]";
    }
    file << "}";
  }
  file << "\n  ],\n  \"passed\": " << passed << ",\n  \"failed\": " << failed << ",\n  \"skipped\": " << skipped << "\n}\n";
}

// Only the dot is escaped, so "threads.parallel_instances" becomes "threads\.parallel_instances".
// A test name with another special character of regular expressions would need handling here too.
std::string EscapedForRegex(const std::string& name) {
  std::string escaped;
  for (const char c : name) {
    if (c == '.') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// Quotes for a POSIX shell, and only where a character needs it. A single quote inside closes the
// quoting, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string ShellQuoted(const std::string& text) {
  if (text.find_first_of(" '\"\\$*?()[]{}|&;<>`") == std::string::npos) return text;
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

bool IsFile(const std::string& path) {
  std::error_code error;
  // The overload with an error code answers false for a path that cannot be examined, where the
  // other one would throw.
  return std::filesystem::is_regular_file(host::NativeLibraryPath(path), error);
}

// A library argument: a path, or the name of a module in the build's modules folder.
// Throws std::runtime_error when it is neither.
std::string ResolveLibrary(const std::string& argument) {
  // An absolute path, since the platform loader searches its own folders for a bare file name.
  if (IsFile(argument)) return std::filesystem::absolute(argument).generic_string();
  // An argument with a slash, backslash or dot is meant as a path and is not looked up among the
  // modules. A plain name gets here only if no file matched it, so a file wins over a module of
  // the same name.
  if (argument.find_first_of("/\\.") == std::string::npos) {
    const std::string path = host::ModulePath(argument);
    if (IsFile(path)) return path;
    throw std::runtime_error(argument + ": no such file, and no module of that name in " + host::DefaultModuleDirectory());
  }
  throw std::runtime_error(argument + ": no such file");
}

void PrintRecord(std::ostream& out, const TestRecord& record, bool only_failed) {
  if (record.status == "fail") {
    out << "  FAIL  " << record.test << "  (" << std::fixed;
    out.precision(2);
    out << record.seconds << " s)\n"
        << "        expected:  " << record.expected << "\n"
        << "        seen:      " << record.seen << "\n"
        << "        reproduce: " << record.reproduce << "\n";
  } else if (!only_failed) {
    out << "  " << record.status << "  " << record.test;
    if (record.status == "skip") out << ": " << record.seen;
    out << "  (" << std::fixed;
    out.precision(2);
    out << record.seconds << " s)\n";
  }
  // Warnings are printed even with only_failed, and for passed tests too.
  for (const std::string& warning : record.warnings) out << "  warn  " << record.test << ": " << warning << "\n";
  out.flush();
}

}  // namespace

int RunValidation(const RunOptions& options, std::ostream& out, std::vector<TestRecord>* records_out) {
  std::vector<const ValidateTest*> selected;
  // The "." is a mere placeholder for an empty filter, which the loop below does not consult.
  const std::regex filter(options.filter.empty() ? std::string(".") : options.filter);
  for (const ValidateTest& test : AllTests()) {
    if (options.strictness < test.min_strictness) continue;
    // regex_search accepts a match anywhere in the name, so "parallel" selects
    // threads.parallel_instances.
    if (!options.filter.empty() && !std::regex_search(test.name, filter)) continue;
    selected.push_back(&test);
  }
  // At the default strictness of 5 this gives 60 + 30 * 5 = 210 seconds.
  const double timeout = options.timeout_seconds > 0.0 ? options.timeout_seconds : 60.0 + 30.0 * options.strictness;
  out << "validate: " << options.libraries.size() << (options.libraries.size() == 1 ? " library, " : " libraries, ")
      << selected.size() << (selected.size() == 1 ? " test each, strictness " : " tests each, strictness ") << options.strictness << ", seed " << options.seed << "\n";

  std::vector<std::string> libraries;
  // All arguments are resolved before the first child starts, so a mistyped library ends the run
  // at once with an exception.
  for (const std::string& argument : options.libraries) libraries.push_back(ResolveLibrary(argument));
  struct Job {
    std::string library;
    const ValidateTest* test;
  };
  // Called from this thread and from several workers at once, so it may only read what it
  // captures. The child gets the same seed and strictness and therefore draws the same scenarios.
  auto run_test = [&](const std::string& library, const ValidateTest& test) {
    std::vector<std::string> command = options.child_command;
    for (const std::string& argument : {std::string("--run-test"), std::string(test.name), std::string("--seed"),
                                        std::to_string(options.seed), std::string("--strictness"),
                                        std::to_string(options.strictness), library}) {
      command.push_back(argument);
    }
    TestRecord record = Interpret(RunChild(command, timeout), timeout);
    record.library = library;
    record.test = test.name;
    record.expected = test.expectation;
    // The name is anchored with ^ and $, so the shown command selects this test and not others
    // whose names contain it.
    record.reproduce = options.shown_command + " " + ShellQuoted(library) + " --filter " +
                       ShellQuoted("^" + EscapedForRegex(test.name) + "$") + " --seed " +
                       std::to_string(options.seed) + " --strictness " + std::to_string(options.strictness);
    return record;
  };

  // A library that does not load fails that one test and skips the others.
  const ValidateTest& load_test = AllTests().front();
  std::vector<Job> jobs;
  std::vector<TestRecord> records;
  for (const std::string& library : libraries) {
    // Runs even when the filter leaves the load test out, since its status decides whether the
    // library's other tests are worth starting.
    TestRecord loads = run_test(library, load_test);
    // Comparing addresses works because AllTests returns the same static list on every call.
    const bool load_selected = std::find(selected.begin(), selected.end(), &load_test) != selected.end();
    for (const ValidateTest* test : selected) {
      // jobs and records grow in step: index i means the same test in both, here and in the extra
      // entry below.
      jobs.push_back({library, test});
      TestRecord record;
      if (test == &load_test) {
        record = loads;
      } else if (loads.status != "pass") {
        record.library = library;
        record.test = test->name;
        record.status = "skip";
        record.seen = "the library does not load";
      }
      records.push_back(std::move(record));
    }
    // A failed load is listed although it was not selected; otherwise the run would show only
    // skips and exit with 0.
    if (loads.status != "pass" && !load_selected) {
      jobs.push_back({library, &load_test});
      records.push_back(std::move(loads));
    }
  }
  std::vector<bool> done(jobs.size(), false);
  // An empty status marks a test still to be run; load results and skips are settled already.
  for (std::size_t i = 0; i < jobs.size(); ++i) done[i] = !records[i].status.empty();
  std::mutex mutex;
  std::condition_variable finished;
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // The atomic increment hands each index to exactly one worker.
    for (std::size_t i = next++; i < jobs.size(); i = next++) {
      if (done[i]) continue;
      // The child runs outside the lock, or the workers would wait for each other and the tests
      // would run one at a time.
      TestRecord record = run_test(jobs[i].library, *jobs[i].test);
      std::lock_guard<std::mutex> lock(mutex);
      records[i] = std::move(record);
      done[i] = true;
      finished.notify_all();
    }
  };
  std::vector<std::thread> workers;
  // Eight allowed jobs for three entries start three workers. With no entries one worker still
  // starts and ends at once.
  const int worker_count = std::max(1, std::min<int>(options.jobs, static_cast<int>(jobs.size())));
  for (int i = 0; i < worker_count; ++i) workers.emplace_back(work);

  int passed = 0, failed = 0, skipped = 0;
  std::string current_library;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      // Tests may finish in any order, but the report waits for each index in turn. Once done[i]
      // is set no worker touches records[i] again, so it can be read after the lock is released.
      finished.wait(lock, [&] { return done[i]; });
    }
    const TestRecord& record = records[i];
    if (record.library != current_library) {
      current_library = record.library;
      out << current_library << "\n";
    }
    PrintRecord(out, record, options.only_failed);
    if (record.status == "pass") ++passed;
    else if (record.status == "skip") ++skipped;
    else ++failed;
  }
  for (std::thread& worker : workers) worker.join();
  if (!options.json_path.empty()) WriteJson(options.json_path, options, records, passed, failed, skipped);
  out << passed << " passed, " << failed << " failed, " << skipped << " skipped\n";
  out.flush();
  // Moving empties the local list, so this comes after the JSON file is written.
  if (records_out != nullptr) *records_out = std::move(records);
  return failed > 0 ? 1 : 0;
}

namespace {

constexpr const char* kUsage =
    "usage: validate LIBRARY... [--only-failed] [--filter REGEX] [--seed S] [--json FILE]\n"
    "                [--strictness 1..10] [--jobs N] [--timeout SECONDS]\n"
    "       validate --list [--strictness 1..10]\n"
    "Checks module libraries against the host's rules: each test in a child process of its own.\n"
    "LIBRARY is a path, or the name of a module in the build's modules folder.\n"
    "  --only-failed       print failures and the summary only\n"
    "  --filter REGEX      run the tests whose names match (ECMAScript regular expression)\n"
    "  --seed S            seed of every random scenario (default: drawn from the time)\n"
    "  --json FILE         also write the results as JSON\n"
    "  --strictness N      1 (quick) to 10 (every round, longest scenarios, pedantic tests); default 5\n"
    "  --jobs N            tests run at once (default 1)\n"
    "  --timeout SECONDS   time limit of each test (default 60 + 30 x strictness)\n"
    "  --list              list the tests and the rule each checks\n";

bool ParseNumber(const std::string& text, long long low, long long high, long long& value) {
  char* end = nullptr;
  value = std::strtoll(text.c_str(), &end, 10);
  // The end pointer rejects trailing characters as in "5x". strtoll clamps a number too large for
  // it, which then fails the range check as long as high is below the type's maximum.
  return !text.empty() && end == text.c_str() + text.size() && value >= low && value <= high;
}

}  // namespace

int ValidateMain(const std::vector<std::string>& arguments, const std::vector<std::string>& child_command,
                 const std::string& shown_command) {
  RunOptions options;
  options.child_command = child_command;
  options.shown_command = shown_command;
  std::string run_test;
  auto fail = [](const std::string& message) {
    std::cerr << "validate: " << message << "\n" << kUsage;
    return 2;
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Takes the following argument as the option's value and steps over it, even if it starts with
    // a dash. Answers false when there is none.
    auto value = [&](std::string& into) {
      if (i + 1 >= arguments.size()) return false;
      into = arguments[++i];
      return true;
    };
    std::string text;
    long long number = 0;
    if (argument == "--help" || argument == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (argument == "--list") {
      options.list = true;
    } else if (argument == "--only-failed") {
      options.only_failed = true;
    } else if (argument == "--filter") {
      if (!value(options.filter)) return fail("--filter needs a regular expression");
    } else if (argument == "--json") {
      if (!value(options.json_path)) return fail("--json needs a file name");
    } else if (argument == "--seed") {
      if (!value(text)) return fail("--seed needs a number");
      char* end = nullptr;
      options.seed = std::strtoull(text.c_str(), &end, 10);
      if (text.empty() || end != text.c_str() + text.size()) return fail("--seed " + text + " is not a whole number");
      // Kept apart from the value because 0 is a valid seed, not a request for one drawn from the
      // time.
      options.seed_given = true;
    } else if (argument == "--strictness") {
      if (!value(text) || !ParseNumber(text, kMinStrictness, kMaxStrictness, number)) {
        return fail("--strictness takes a whole number from 1 to 10");
      }
      options.strictness = static_cast<int>(number);
    } else if (argument == "--jobs") {
      if (!value(text) || !ParseNumber(text, 1, 256, number)) return fail("--jobs takes a whole number from 1 to 256");
      options.jobs = static_cast<int>(number);
    } else if (argument == "--timeout") {
      if (!value(text) || !ParseNumber(text, 1, 86400, number)) return fail("--timeout takes whole seconds, 1 or more");
      options.timeout_seconds = static_cast<double>(number);
    } else if (argument == "--run-test") {
      if (!value(run_test)) return fail("--run-test needs a test name");
    } else if (!argument.empty() && argument[0] == '-') {
      return fail("unknown option " + argument);
    } else {
      options.libraries.push_back(argument);
    }
  }
  // The child's way in. The path was already resolved by the parent, so it is passed on unchanged.
  if (!run_test.empty()) {
    if (options.libraries.size() != 1) return fail("--run-test takes one library");
    return RunOneTest(run_test, options.libraries[0], options.seed, options.strictness);
  }
  if (options.list) {
    for (const ValidateTest& test : AllTests()) {
      // The temporary string behind c_str() lives until the end of the whole printf call, so the
      // pointer stays valid while it is used.
      std::printf("%-34s %s%s\n", test.name, test.expectation,
                  test.min_strictness > kMinStrictness
                      ? (" (from strictness " + std::to_string(test.min_strictness) + ")").c_str()
                      : "");
    }
    return 0;
  }
  if (options.libraries.empty()) return fail("no library given");
  try {
    // Compiled here only to report a bad pattern with the usage text; RunValidation compiles its
    // own.
    std::regex check(options.filter);
  } catch (const std::regex_error&) {
    return fail("--filter " + options.filter + " is not a regular expression");
  }
  if (!options.seed_given) {
    // The remainder keeps the seed to ten digits at most. RunValidation prints it, so a run can be
    // repeated with --seed.
    options.seed = static_cast<std::uint64_t>(
                       std::chrono::system_clock::now().time_since_epoch().count()) % 1000000007ull;
  }
  try {
    return RunValidation(options, std::cout);
  } catch (const std::exception& error) {
    std::cerr << "validate: " << error.what() << "\n";
    // Exit code 2 means that the run could not be carried out, as opposed to 1 for failed tests.
    return 2;
  }
}

}  // namespace kestrel::validate
