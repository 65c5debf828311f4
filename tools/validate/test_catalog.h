#pragma once
// The validator's tests: each has a name, the rule it checks, the strictness
// from which it runs, and a function that runs it against one library in the
// current process (the runner gives every test a child process of its own).
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrel::validate {

inline constexpr int kMinStrictness = 1;
inline constexpr int kMaxStrictness = 10;
// Tests that a correct module may reasonably miss run from here on.
inline constexpr int kPedanticStrictness = 7;

class TestContext {
 public:
  TestContext(std::string library_path, std::uint64_t seed, int strictness)
      : m_library_path(std::move(library_path)), m_seed(seed), m_strictness(strictness) {}

  const std::string& LibraryPath() const { return m_library_path; }
  std::uint64_t Seed() const { return m_seed; }
  int Strictness() const { return m_strictness; }
  bool Pedantic() const { return m_strictness >= kPedanticStrictness; }
  // A count that grows with strictness: at_lowest at 1, at_highest at 10.
  int Scaled(int at_lowest, int at_highest) const {
    return at_lowest + (at_highest - at_lowest) * (m_strictness - kMinStrictness) / (kMaxStrictness - kMinStrictness);
  }

  void Warn(const std::string& text) { m_warnings.push_back(text); }
  const std::vector<std::string>& Warnings() const { return m_warnings; }

 private:
  std::string m_library_path;
  std::uint64_t m_seed;
  int m_strictness;
  std::vector<std::string> m_warnings;
};

// Thrown by a test: what it saw instead of what its rule expects.
class TestFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Thrown by a test that does not apply to the library.
class TestSkipped : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using TestFunction = void (*)(TestContext& context);

struct ValidateTest {
  const char* name;
  const char* expectation;
  int min_strictness;
  TestFunction run;
};

// Every test, in the order the runner runs them.
const std::vector<ValidateTest>& AllTests();
// The test of this name, or null.
const ValidateTest* FindTest(const std::string& name);

// The tests of each group, defined next to their code.
std::vector<ValidateTest> LibraryTests();
std::vector<ValidateTest> DescriptionTests();
std::vector<ValidateTest> DispatcherTests();
std::vector<ValidateTest> LifecycleTests();
std::vector<ValidateTest> ProcessingTests();
std::vector<ValidateTest> DeterminismTests();
std::vector<ValidateTest> SampleTests();
std::vector<ValidateTest> ThreadTests();

}  // namespace kestrel::validate
