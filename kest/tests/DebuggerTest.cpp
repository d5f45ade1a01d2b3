// A failed check stops in an attached debugger, and only there.
#include <gtest/gtest.h>

#include <string>

#include "platform/testsupport/TestSupport.h"

namespace {

TEST(Debugger, FailedCheckBreaksOnlyWhenTraced) {
  const std::string probe = KEST_ASSERT_PROBE;
  int status = -1;
  EXPECT_EQ(testsupport::Run(probe + " 2>/dev/null", &status), "went on\n");
  EXPECT_EQ(status, 0);
  if (!testsupport::HaveTool("gdb")) GTEST_SKIP() << "gdb missing";
  const std::string out = testsupport::Run("gdb -nx -batch -ex run -ex bt --args " + probe + " 2>&1");
  if (out.find("ptrace") != std::string::npos) GTEST_SKIP() << "tracing is not permitted here: " << out;
  EXPECT_NE(out.find("SIGTRAP"), std::string::npos) << out;
  EXPECT_NE(out.find("AssertProbe.cpp"), std::string::npos) << out;  // stopped at the check itself
}

}  // namespace
