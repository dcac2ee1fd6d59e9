// Linked into every test program: a test whose suite set-up failed is reported as failed.
//
// GoogleTest marks the tests of a suite whose SetUpTestSuite failed as skipped, and CTest files
// any output with "[  SKIPPED ]" as skipped whatever the exit status: a broken fixture would
// pass unnoticed. This listener adds a failure to each such test as it starts, so it ends as
// FAILED. A suite that skips itself on purpose (GTEST_SKIP in its set-up) stays skipped.
#include <gtest/gtest.h>

namespace {

class SuiteSetUpFailure : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
    if (suite && suite->ad_hoc_test_result().Failed()) {
      ADD_FAILURE() << "the set-up of test suite " << suite->name()
                    << " failed (see above), so this test did not run";
    }
  }
};

// Registered before main(): every test program gets it, whichever main it uses.
const bool kRegistered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new SuiteSetUpFailure);
  return true;
}();

}  // namespace
