// Call-stack reports: a walk only with the module's debug file beside it,
// and then the reporting function with its source line.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/testsupport/TestSupport.h"

namespace {

class StackWalkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::HaveTool("objcopy")) GTEST_SKIP() << "objcopy missing";
    for (const char* d : {"reg", "tmp"}) mkdir((dir / d).c_str(), 0700);
    // The debug data moves into "stackprobe.debug"; the program keeps only a link to it.
    int status = 0;
    const std::string out = testsupport::Run("cd " + dir.path() + " && cp '" KEST_STACK_PROBE "' stackprobe && "
                                         "objcopy --only-keep-debug stackprobe stackprobe.debug && "
                                         "objcopy --strip-debug --add-gnu-debuglink=stackprobe.debug stackprobe 2>&1",
                                         &status);
    ASSERT_EQ(status, 0) << out;
  }
  std::vector<std::string> Probe(const std::string& args = "") {
    const std::string out = testsupport::Run("env WINREG_DIR=" + dir / "reg" + " TEMP=" + dir / "tmp" + " " +
                                         dir / "stackprobe " + args + " 2>/dev/null");
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  testsupport::ScratchDir dir;
};

TEST_F(StackWalkerTest, NamesTheFunctionAndLineFromTheDebugFile) {
  // The stripped program alone has no line information to give.
  EXPECT_EQ(testsupport::Run("objdump -h " + dir / "stackprobe" + " | grep -c debug_line"), "0\n");
  const std::vector<std::string> lines = Probe();
  ASSERT_GT(lines.size(), 2u);
  ASSERT_EQ(lines[0].rfind("line=", 0), 0u);
  const std::string where = "StackProbe.cpp (" + lines[0].substr(5) + "): ";
  // The first frame is the caller of the walker.
  EXPECT_NE(lines[1].find(where), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("ReportHere"), std::string::npos) << lines[1];
  bool sawMain = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    EXPECT_FALSE(lines[i].empty());
    EXPECT_NE(lines[i].back(), ' ') << lines[i];
    sawMain = sawMain || (lines[i].find("StackProbe.cpp") != std::string::npos && lines[i].find("main") != std::string::npos);
  }
  EXPECT_TRUE(sawMain);
}

TEST_F(StackWalkerTest, FailedCheckShowsTheStack) {
  std::string box;
  for (const auto& l : Probe("assert")) box += l + "\n";
  EXPECT_EQ(box.rfind("Module : <stackprobe>\nAssertion : <std::getenv(\"KEST_NEVER_SET\") != nullptr>\n", 0), 0u) << box;
  EXPECT_NE(box.find("StackProbe.cpp ("), std::string::npos) << box;
  EXPECT_NE(box.find("AssertHere"), std::string::npos) << box;
  ASSERT_EQ(unlink((dir / "stackprobe.debug").c_str()), 0);
  box.clear();
  for (const auto& l : Probe("assert")) box += l + "\n";
  // Without the debug file the stack part is empty.
  EXPECT_EQ(box.substr(box.size() - 2), "\n\n") << box;
  EXPECT_EQ(box.find("AssertHere"), std::string::npos) << box;
}

TEST_F(StackWalkerTest, NoDebugFileNoWalk) {
  ASSERT_EQ(unlink((dir / "stackprobe.debug").c_str()), 0);
  const std::vector<std::string> lines = Probe();
  ASSERT_EQ(lines.size(), 1u);  // only the probe's own "line=" output
  EXPECT_EQ(Probe("80"), std::vector<std::string>{"lines=0"});
}

TEST_F(StackWalkerTest, DamagedDebugFileGivesAddressesWithoutNames) {
  const std::string debug = dir / "stackprobe.debug", good = dir / "good.debug";
  ASSERT_EQ(rename(debug.c_str(), good.c_str()), 0);
  const long size = static_cast<long>(testsupport::ReadFile(good).size());
  // Each case makes the debug file from the good one with a shell line.
  const struct {
    const char* what;
    std::string make;
  } cases[] = {
      {"empty", ": > '" + debug + "'"},
      {"header only", "head -c 64 '" + good + "' > '" + debug + "'"},
      {"cut inside the sections", "head -c 4000 '" + good + "' > '" + debug + "'"},
      {"section table cut off", "head -c " + std::to_string(size - 64) + " '" + good + "' > '" + debug + "'"},
      {"text", "printf 'not a debug file\\n' > '" + debug + "'"},
      {"ELF magic then zeros", "{ printf '\\177ELF\\002\\001\\001'; head -c 5000 /dev/zero; } > '" + debug + "'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int status = -1;
    testsupport::Run(c.make, &status);
    ASSERT_EQ(status, 0);
    const std::string out = testsupport::Run("env WINREG_DIR=" + dir / "reg" + " TEMP=" + dir / "tmp" + " " +
                                             dir / "stackprobe 2>/dev/null", &status);
    EXPECT_EQ(status, 0) << out;
    std::istringstream in(out);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_GT(lines.size(), 2u) << out;
    EXPECT_EQ(lines[1].rfind("0x", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find(" (" + dir / "stackprobe): ?"), std::string::npos) << lines[1];
    EXPECT_EQ(out.find("StackProbe.cpp"), std::string::npos) << out;
    EXPECT_EQ(out.find("ReportHere"), std::string::npos) << out;
  }
  // The file the module's debug link names counts as well.
  ASSERT_EQ(rename(good.c_str(), debug.c_str()), 0);
  int status = -1;
  testsupport::Run("cd " + dir.path() + " && objcopy --remove-section=.gnu_debuglink stackprobe && : > other.debug && "
                   "objcopy --add-gnu-debuglink=other.debug stackprobe", &status);
  ASSERT_EQ(status, 0);
  testsupport::Run("env WINREG_DIR=" + dir / "reg" + " TEMP=" + dir / "tmp" + " " + dir / "stackprobe >/dev/null 2>&1", &status);
  EXPECT_EQ(status, 0);
}

// A named pipe where the module's debug link points, beside it or in its
// ".debug" folder, gives addresses without names and never blocks.
TEST_F(StackWalkerTest, PipeNamedLikeTheDebugFileDoesNotBlock) {
  int status = -1;
  testsupport::Run("cd " + dir.path() + " && cp stackprobe.debug good.debug && objcopy --remove-section=.gnu_debuglink stackprobe"
                   " && objcopy --add-gnu-debuglink=good.debug stackprobe && mv good.debug stackprobe.debug", &status);
  ASSERT_EQ(status, 0);
  mkdir((dir / ".debug").c_str(), 0700);
  for (const std::string& pipe : {dir / "good.debug", dir / ".debug/good.debug"}) {
    SCOPED_TRACE(pipe);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string out = testsupport::Run("env WINREG_DIR=" + dir / "reg" + " TEMP=" + dir / "tmp" + " timeout 20 " +
                                             dir / "stackprobe 2>/dev/null", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find(" (" + dir / "stackprobe): ?"), std::string::npos) << out;
    ASSERT_EQ(unlink(pipe.c_str()), 0);
  }
}

TEST_F(StackWalkerTest, ReportHoldsAtMostFiftyFrames) {
  // A shallow walk gives all its frames; a deep recursion is cut at 50.
  const std::vector<std::string> shallow = Probe("3");
  ASSERT_EQ(shallow.size(), 1u);
  const int frames = std::stoi(shallow[0].substr(6));
  EXPECT_GE(frames, 6);
  EXPECT_LT(frames, 50);
  EXPECT_EQ(Probe("5"), std::vector<std::string>{"lines=" + std::to_string(frames + 2)});
  EXPECT_EQ(Probe("80"), std::vector<std::string>{"lines=50"});
}

}  // namespace
