// The launcher program: its version block, what it says without a display,
// and the real window under Xvfb driven by the page's own script.
#include <cstdlib>

#include "WelcomeTest.h"
#include "kest/VersionBlock.h"

using namespace welcometest;

namespace {

std::string Program() {
  const char* bin = std::getenv("BIN_DIR");
  return bin ? std::string(bin) + "/welcome" : std::string(WELCOME_PROGRAM);
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

class ProgramTest : public WelcomeTest {
 protected:
  void SetUp() override {
    WelcomeTest::SetUp();
    if (IsSkipped()) return;
    ui::SetMessageBoxSink(nullptr);
  }

  // The product folder with the test page at the machine's "url".
  std::string MakeWelcomeProduct(const std::string& query) {
    const std::string ctx = MakeProduct("Atlas");
    testsupport::Run("cp data/page.html " + Quote(Folder() + "page.html"));
    SetString(win::HKEY_LOCAL_MACHINE, u"software\\corvex\\welcome\\Atlas", u"url",
              U("file://" + Folder() + "page.html" + query));
    return ctx;
  }

  // Runs a shell script on a fresh virtual display; its standard output
  // and error. The launcher's traces come on standard output.
  std::string UnderX(const std::string& script, int* status) {
    WriteText(dir / "run.sh", script);
    // In a sanitized build, leaks the desktop libraries keep to the end are
    // theirs, not the launcher's.
    return testsupport::RunUnderX(dir / "run.sh", status, "LSAN_OPTIONS=suppressions=$PWD/data/lsan.supp");
  }
};

TEST_F(ProgramTest, VersionBlock) {
  Kest::CVersionBlockDynamic block(U(Program()));
  ASSERT_TRUE(block.isValid());
  EXPECT_EQ(block.getFileVersion(), (std::vector<uint16_t>{1, 0, 0, 6}));
  EXPECT_EQ(block.getProductVersion(), (std::vector<uint16_t>{1, 0, 0, 6}));
  const std::pair<const char16_t*, const char*> strings[] = {
      {u"FileVersion", "1, 0, 0, 6"}, {u"ProductVersion", "1, 0, 0, 6"}, {u"ProductName", "Welcome"},
      {u"CompanyName", "Corvex"},     {u"InternalName", "welcome.exe"},  {u"OriginalFilename", "Welcome.exe"}};
  for (const auto& [key, value] : strings) EXPECT_EQ(N(block.getString(key)), value) << N(key);
  const auto buffer = Kest::CVersionBase::readVersionBuffer(U(Program()));
  ASSERT_TRUE(buffer);
  const auto fixed = Kest::CVersionBase::getFixedFileInfo(*buffer);
  ASSERT_TRUE(fixed);
  EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
  EXPECT_EQ(fixed->dwFileFlags, 0u);
}

TEST_F(ProgramTest, WithoutDisplayEverythingGoesToStandardError) {
  const std::string ctx = MakeWelcomeProduct("");
  struct Case {
    std::string args, says;
  } cases[] = {
      {"", "[Welcome] This module can not be run directly\n"},
      {"/no/such", "[Welcome] Invalid context: /no/such\n"},
      {Quote(dir / "prod"), "[Welcome] Invalid context: " + (dir / "prod") + "\n"},
      {"/p " + Quote(ctx), "[Welcome] no display to show the dialog on\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    int status = -1;
    const std::string out =
        testsupport::Run("env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 " + Quote(Program()) + " " + c.args + " 2>&1 >/dev/null", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, c.says);
  }
  EXPECT_EQ(UserHive(), "");
}

TEST_F(ProgramTest, WindowStoresTheChoiceUnderX) {
  if (!testsupport::HaveTool("xvfb-run")) GTEST_SKIP() << "xvfb-run missing";
  struct Case {
    const char* query;
    std::optional<win::DWORD> stored;
    const char* line;
  } cases[] = {
      {"?tick=1", std::nullopt, "\"Atlas\"=dword:00000001"},
      {"", std::nullopt, "\"Atlas\"=dword:00000000"},
      // The page shows the stored choice, so an untouched box keeps it.
      {"", 1, "\"Atlas\"=dword:00000001"},
      {"?tick=1", 1, "\"Atlas\"=dword:00000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    win::RegDeleteTree(win::HKEY_CURRENT_USER, u"software");
    if (c.stored) SetDword(win::HKEY_CURRENT_USER, u"software\\corvex\\welcome", u"Atlas", *c.stored);
    const std::string ctx = MakeWelcomeProduct(c.query);
    int status = -1;
    const std::string out = UnderX(Quote(Program()) + " " + Quote(ctx) + "\n", &status);
    EXPECT_EQ(status, 0) << out;
    const std::string hive = UserHive();
    EXPECT_NE(hive.find("[HKEY_CURRENT_USER\\software\\corvex\\welcome]\n" + std::string(c.line)), std::string::npos)
        << hive << out;
  }
}

TEST_F(ProgramTest, HelpLinkOpensTheTopicUnderX) {
  if (!testsupport::HaveTool("xvfb-run")) GTEST_SKIP() << "xvfb-run missing";
  const std::string ctx = MakeWelcomeProduct("?help=1&tick=1&finish=2500");
  if (!MakeChm(Folder() + "help.chm")) GTEST_SKIP() << "chmcmd missing";
  // Traces on: the launcher says on standard output which topic it showed.
  SetDword(win::HKEY_CURRENT_USER, u"Software\\Corvex\\Welcome", u"DebugStartup", 1);
  int status = -1;
  const std::string out = UnderX(Quote(Program()) + " " + Quote(ctx) + "\n", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Welcome: help topic \"" + Folder() + "help.chm::/a.htm\" shown"), std::string::npos) << out;
  EXPECT_NE(UserHive().find("\"Atlas\"=dword:00000001"), std::string::npos) << UserHive();
}

// A help link on a page reached from the welcome page opens its topic too.
TEST_F(ProgramTest, HelpLinkOfAPageReachedFromTheWelcomePageOpensTheTopicUnderX) {
  if (!testsupport::HaveTool("xvfb-run")) GTEST_SKIP() << "xvfb-run missing";
  const std::string ctx = MakeWelcomeProduct("?next=help%3D1%26finish%3D2500");
  if (!MakeChm(Folder() + "help.chm")) GTEST_SKIP() << "chmcmd missing";
  SetDword(win::HKEY_CURRENT_USER, u"Software\\Corvex\\Welcome", u"DebugStartup", 1);
  int status = -1;
  const std::string out = UnderX(Quote(Program()) + " " + Quote(ctx) + "\n", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Welcome: help topic \"" + Folder() + "help.chm::/a.htm\" shown"), std::string::npos) << out;
}

TEST_F(ProgramTest, PrintFlagMinimisesAndTheCloseBoxStoresUnderX) {
  for (const char* tool : {"xvfb-run", "openbox", "xdotool", "xprop", "import"})
    if (!testsupport::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
  // The page ticks its box and never presses "finish" while the run lasts:
  // only the window manager's close can end the dialog, which reads the box
  // from the page.
  const std::string ctx = MakeWelcomeProduct("?tick=1&finish=600000");
  // Every step waits for what it needs rather than for a time, so that a
  // busy machine makes the run slower but not different; each wait gives up
  // after 30 s. Every "Welcome" window is looked at, since the toolkit's own
  // leader window carries the name too. The page's marker turns green when
  // it has ticked the box; the window shows it once restored.
  const std::string script = testsupport::WindowScript(
      "iconic() {\n"
      "  for w in $(xdotool search --name '^Welcome$' 2>/dev/null); do\n"
      "    if xprop -id $w WM_STATE 2>/dev/null | grep -q Iconic; then W=$w; return 0; fi\n"
      "  done\n"
      "  return 1\n"
      "}\n"
      "active() { [ \"$(xdotool getactivewindow 2>/dev/null)\" = \"$W\" ]; }\n"
      "ticked() { import -window $W -crop 1x1+20+20 -depth 8 txt:- 2>/dev/null | grep -qi '#00FF00'; }\n",
      Quote(Program()) + " /P " + Quote(ctx), "iconic",
      "  echo ICONIC\n"
      "  xdotool windowactivate $W; until_ok active\n"
      "  until_ok ticked\n"
      "  xdotool key --clearmodifiers alt+F4\n");
  int status = -1;
  const std::string out = UnderX(script, &status);
  EXPECT_NE(out.find("ICONIC"), std::string::npos) << out;
  EXPECT_NE(out.find("exit=0"), std::string::npos) << out;
  EXPECT_NE(UserHive().find("\"Atlas\"=dword:00000001"), std::string::npos) << UserHive() << out;
}

TEST_F(ProgramTest, WindowKeysOpenTheAboutBoxAndTheHelpUnderX) {
  for (const char* tool : {"xvfb-run", "openbox", "xdotool", "xprop"})
    if (!testsupport::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
  const std::string ctx = MakeWelcomeProduct("?finish=600000");
  // A copy of the program with its help file beside it.
  mkdir((dir / "bin").c_str(), 0700);
  testsupport::Run("cp " + Quote(Program()) + " " + Quote(dir / "bin/welcome"));
  // Without the help compiler only the About box is tried.
  const bool haveHelp = MakeChm(dir / "bin/welcome.chm");
  // Each step waits for the window it needs (30 s at most), never for a time.
  const std::string script = testsupport::WindowScript(
      "shown() { F=$(xdotool search --onlyvisible --name \"$1\" 2>/dev/null | head -1); [ -n \"$F\" ]; }\n"
      "gone() { ! shown \"$1\"; }\n"
      "active() { [ \"$(xdotool getactivewindow 2>/dev/null)\" = \"$1\" ]; }\n",
      Quote(dir / "bin/welcome") + " " + Quote(ctx), "shown '^Welcome$'",
      "  W=$F; xdotool windowactivate $W; until_ok active $W\n"
      "  for key in shift+F10 Menu; do\n"
      "    xdotool key --clearmodifiers $key\n"
      "    if until_ok shown '^About Welcome$'; then\n"
      "      echo \"ABOUT $key\"; until_ok active $F; xdotool key Escape; until_ok gone '^About Welcome$'\n"
      "      until_ok active $W\n"
      "    fi\n"
      "  done\n"
      + std::string(haveHelp ? "  xdotool key F1\n"
                               "  if until_ok shown '^Atlas Help$'; then echo HELP; fi\n"
                             : "") +
      "  xdotool windowactivate $W; until_ok active $W\n"
      "  xdotool key --clearmodifiers alt+F4\n");
  int status = -1;
  const std::string out = UnderX(script, &status);
  EXPECT_NE(out.find("ABOUT shift+F10\n"), std::string::npos) << out;
  EXPECT_NE(out.find("ABOUT Menu\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("HELP\n") != std::string::npos, haveHelp) << out;
  EXPECT_NE(out.find("exit=0"), std::string::npos) << out;
  EXPECT_EQ(out.find("gave up"), std::string::npos) << out;
}

}  // namespace
