// Every test binary's main: GoogleTest as it is, except that with
// TALVIK_SKIPS_FAIL set a test that skips fails, unless its name matches a
// pattern of TALVIK_ALLOWED_SKIPS (colon-separated, as --gtest_filter
// spells them). A run that has every tool it needs then cannot pass
// silently for a tool that went missing.
#include <fnmatch.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

bool allowedSkip(const std::string& name) {
  const char* allowed = std::getenv("TALVIK_ALLOWED_SKIPS");
  if (allowed == nullptr) return false;
  const std::string patterns = allowed;
  std::size_t start = 0;
  while (start <= patterns.size()) {
    const std::size_t end = std::min(patterns.find(':', start), patterns.size());
    const std::string pattern = patterns.substr(start, end - start);
    if (!pattern.empty() && ::fnmatch(pattern.c_str(), name.c_str(), 0) == 0) return true;
    start = end + 1;
  }
  return false;
}

// The default printer, but a skip that is not allowed is told as a failure:
// ctest takes any "[  SKIPPED ]" in the output for a skip, whatever the
// exit status, so none may be printed for it.
class SkipsFail : public testing::EmptyTestEventListener {
 public:
  explicit SkipsFail(testing::TestEventListener* printer) : printer_(printer) {}

  void OnTestProgramStart(const testing::UnitTest& u) override { printer_->OnTestProgramStart(u); }
  void OnTestIterationStart(const testing::UnitTest& u, int i) override {
    printer_->OnTestIterationStart(u, i);
  }
  void OnEnvironmentsSetUpStart(const testing::UnitTest& u) override {
    printer_->OnEnvironmentsSetUpStart(u);
  }
  void OnEnvironmentsSetUpEnd(const testing::UnitTest& u) override {
    printer_->OnEnvironmentsSetUpEnd(u);
  }
  void OnTestSuiteStart(const testing::TestSuite& s) override { printer_->OnTestSuiteStart(s); }
  void OnTestStart(const testing::TestInfo& t) override { printer_->OnTestStart(t); }
  void OnTestPartResult(const testing::TestPartResult& r) override { printer_->OnTestPartResult(r); }
  void OnTestEnd(const testing::TestInfo& t) override {
    const std::string name = std::string(t.test_suite_name()) + "." + t.name();
    if (t.result()->Skipped() && !allowedSkip(name)) {
      refused_.push_back(name);
      std::printf("[  FAILED  ] %s: it skipped, and TALVIK_SKIPS_FAIL is set\n", name.c_str());
      std::fflush(stdout);
      return;
    }
    printer_->OnTestEnd(t);
  }
  void OnTestSuiteEnd(const testing::TestSuite& s) override { printer_->OnTestSuiteEnd(s); }
  void OnEnvironmentsTearDownStart(const testing::UnitTest& u) override {
    printer_->OnEnvironmentsTearDownStart(u);
  }
  void OnEnvironmentsTearDownEnd(const testing::UnitTest& u) override {
    printer_->OnEnvironmentsTearDownEnd(u);
  }
  void OnTestIterationEnd(const testing::UnitTest& u, int i) override {
    if (refused_.empty()) {
      printer_->OnTestIterationEnd(u, i);
      return;
    }
    for (const std::string& name : refused_) {
      std::printf("[  FAILED  ] %s (a skip that must not be)\n", name.c_str());
    }
    std::fflush(stdout);
  }
  void OnTestProgramEnd(const testing::UnitTest& u) override { printer_->OnTestProgramEnd(u); }

  bool refusedAny() const { return !refused_.empty(); }

 private:
  std::unique_ptr<testing::TestEventListener> printer_;
  std::vector<std::string> refused_;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const char* strict = std::getenv("TALVIK_SKIPS_FAIL");
  if (strict == nullptr || *strict == '\0') return RUN_ALL_TESTS();
  testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
  auto* skipsFail = new SkipsFail(listeners.Release(listeners.default_result_printer()));
  listeners.Append(skipsFail);
  const int status = RUN_ALL_TESTS();
  return skipsFail->refusedAny() ? 1 : status;
}
