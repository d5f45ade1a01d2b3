// System facts, shell folders and text conversion.
#include <gtest/gtest.h>

#include <ctime>

#include "testsupport/TestSupport.h"
#include "win/ShellFolders.h"
#include "win/SystemInfo.h"
#include "win/Unicode.h"

using namespace win;

namespace {

TEST(SystemInfo, FactsMatchTheSystemTools) {
  const auto boot = BootTime();
  ASSERT_TRUE(boot);
  // Both tools end their output with a newline, so one is added to our side.
  EXPECT_EQ(std::to_string(*boot) + "\n", testsupport::Run("awk '/^btime/{print $2}' /proc/stat"));
  EXPECT_EQ(ToUtf8(ComputerName()) + "\n", testsupport::Run("hostname"));
  EXPECT_EQ(ErrorText(ENOENT), u"No such file or directory");
  EXPECT_FALSE(IsDebuggerPresent());
  DebugBreak();  // without a debugger the process goes on

  // BootTime takes its path from WIN_PROC_STAT when that is set, and a file without a btime line
  // gives no value. The variable belongs to the whole process, so it is unset again for later
  // tests.
  testsupport::ScratchDir dir;
  testsupport::WriteText(dir / "stat", "cpu 1 2 3\nintr 5\n");
  setenv("WIN_PROC_STAT", (dir / "stat").c_str(), 1);
  EXPECT_FALSE(BootTime());
  unsetenv("WIN_PROC_STAT");
}

TEST(ShellFolders, EnvironmentMovesEachFolder) {
  setenv("WINFOLDER_APPDATA", "/x/appdata/", 1);
  EXPECT_EQ(GetShellFolder(CSIDL_APPDATA), u"/x/appdata");
  unsetenv("WINFOLDER_APPDATA");
  setenv("XDG_CONFIG_HOME", "/x/config", 1);
  EXPECT_EQ(GetShellFolder(CSIDL_APPDATA), u"/x/config");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(GetShellFolder(CSIDL_SYSTEM), u"/usr/lib");
  EXPECT_EQ(GetShellFolder(0x7777), u"");
  EXPECT_EQ(GetRootFolder(), u"/");
  if (testsupport::HaveTool("xdg-user-dir")) {
    const std::string docs = testsupport::Run("xdg-user-dir DOCUMENTS");
    EXPECT_EQ(ToUtf8(GetShellFolder(CSIDL_PERSONAL)) + "\n", docs);
  }
}

TEST(Unicode, ConvertsAndComparesLikeTheSystem) {
  // One character for each UTF-8 length, one to four bytes; the last is a surrogate pair in
  // UTF-16.
  const std::u16string s = u"a\u00e9\u4e2d\U0001F600";
  EXPECT_EQ(ToUtf8(s), "a\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80");
  EXPECT_EQ(FromUtf8(ToUtf8(s)), s);
  EXPECT_EQ(ToUtf8(std::u16string(1, u'\xD800')), "\xef\xbf\xbd");
  // The literals are split because a hex escape takes in all hex digits that follow, the letter a
  // among them.
  EXPECT_EQ(FromUtf8("\xff" "a\xc3"), u"\xFFFD" u"a\xFFFD");
  EXPECT_TRUE(EqualsNoCase(u"Software\\CORVEX\u00c9", u"software\\corvex\u00e9"));
  EXPECT_FALSE(EqualsNoCase(u"abc", u"abd"));
  EXPECT_TRUE(StartsWithNoCase(u"Welcome.log", u"WELCOME."));
  // By code unit 'B' (0x42) would sort before 'a' (0x61), so this holds only when case is ignored.
  EXPECT_LT(CompareNoCase(u"apple", u"Banana"), 0);
}

}  // namespace
