// White-box suites run with the library started as its loader would start it,
// and with every seam back to normal after each test.
#include <gtest/gtest.h>

#include "frame/lifecycle.h"
#include "platform/seams.h"

namespace {
class Library : public ::testing::Environment {
 public:
  void SetUp() override { zr::LibraryStartup(); }
  void TearDown() override { zr::LibraryShutdown(); }
};
// Plain blocks come filled with a pattern, so that code relying on zeroed
// memory where it asked for none fails.
class ResetSeams : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { plat::seam::SetPlainFill(true); }
  void OnTestEnd(const ::testing::TestInfo&) override { plat::seam::ResetAll(); }
};
}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new Library);
  ::testing::UnitTest::GetInstance()->listeners().Append(new ResetSeams);
  return RUN_ALL_TESTS();
}
