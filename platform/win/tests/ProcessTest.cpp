// Command-line splitting and program start without a shell.
#include "win/Process.h"

#include <gtest/gtest.h>

#include "testsupport/TestSupport.h"
#include "win/Unicode.h"

using namespace win;

namespace {

// The cases turn on quotes and backslashes. Unescaped, the sixth line is p a\\"b c": two
// backslashes before a quote give one backslash, and the quote then opens a quoted stretch, so the
// argument is a\b c. A backslash before another character stays as it is, and a pair of quotes
// with nothing between still makes an empty argument.
TEST(SplitCommandLine, FollowsTheRunTimeRules) {
  struct Case {
    std::u16string line;
    std::vector<std::u16string> args;
  } cases[] = {
      {u"", {}},
      {u"  prog  a   b ", {u"prog", u"a", u"b"}},
      {u"\"/opt/my prog/run\" x", {u"/opt/my prog/run", u"x"}},
      {u"p \"a b\" c", {u"p", u"a b", u"c"}},
      {u"p a\\\"b", {u"p", u"a\"b"}},
      {u"p a\\\\\"b c\"", {u"p", u"a\\b c"}},
      {u"p a\\b", {u"p", u"a\\b"}},
      {u"p \"say \"\"hi\"\"\"", {u"p", u"say \"hi\""}},
      {u"p \"\"", {u"p", u""}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << ToUtf8(c.line);
}

TEST(SplitEnvironmentBlock, StopsAtTheDoubleNul) {
  // The explicit 14 counts the 13 written units and the literal's own terminator; without it the
  // string would end at the first NUL and hold just A=1.
  const std::u16string block(u"A=1\0B=2\0\0C=3\0", 14);
  EXPECT_EQ(SplitEnvironmentBlock(block), (std::vector<std::u16string>{u"A=1", u"B=2"}));
}

TEST(CreateProcess, PassesArgumentsFolderAndEnvironment) {
  testsupport::ScratchDir dir;
  const std::u16string folder = FromUtf8(dir / "start here");
  ASSERT_EQ(mkdir(ToUtf8(folder).c_str(), 0700), 0);
  // A relative path lands in the start folder; the blank stays inside one argument.
  const std::vector<std::u16string> env{u"A=1", u"B=2"};
  ProcessOptions o;
  o.startFolder = &folder;
  o.environment = &env;
  // The copied file is read right after the call, so the call has to wait for cp to finish.
  o.wait = true;
  int error = -1;
  // cp copies its own environment, so the file shows exactly what the new program was given.
  ASSERT_TRUE(CreateProcess({u"cp", u"/proc/self/environ", u"env copy"}, o, &error));
  EXPECT_EQ(error, 0);
  const auto environ = testsupport::ReadFile(ToUtf8(folder) + "/env copy");
  EXPECT_EQ(std::string(environ.begin(), environ.end()), std::string("A=1\0B=2\0", 8));
  // A "$(...)" is no more than text when no shell is in between.
  ASSERT_TRUE(CreateProcess({u"touch", u"$(touch injected)"}, o, &error));
  EXPECT_EQ(access((ToUtf8(folder) + "/$(touch injected)").c_str(), F_OK), 0);
  EXPECT_NE(access((ToUtf8(folder) + "/injected").c_str(), F_OK), 0);

  EXPECT_FALSE(CreateProcess({u"/nonexistent/program"}, ProcessOptions{}, &error));
  EXPECT_EQ(error, ENOENT);
  const std::u16string missing = FromUtf8(dir / "missing");
  o.startFolder = &missing;
  // The program itself can be found here; the missing start folder is what makes the call fail.
  EXPECT_FALSE(CreateProcess({u"true"}, o, &error));
  EXPECT_FALSE(CreateProcess({}, ProcessOptions{}, &error));
}

}  // namespace
