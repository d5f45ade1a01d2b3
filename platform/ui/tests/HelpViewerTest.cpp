// Help topic paths and their resolution in compiled help files made by
// chmcmd and checked by chmlib's own enum_chmLib.
#include <gtest/gtest.h>

#include "testsupport/TestSupport.h"
#include "ui/HelpViewer.h"

namespace {

using testsupport::ScratchDir;
using testsupport::WriteText;

// The topic gets a leading slash if it lacks one, and backslashes turn into slashes in both parts.
// Without "::" the whole path is the file, and a "|" in it is an ordinary character.
TEST(HelpViewerTest, SplitsTopicPaths) {
  struct Case {
    const char *path, *file, *topic, *window;
  } cases[] = {
      {"/p/help.chm::/a.htm", "/p/help.chm", "/a.htm", ""},
      {"/p/help.chm::a.htm>main", "/p/help.chm", "/a.htm", "main"},
      {"/p/docs\\help.chm::/sub\\a.htm", "/p/docs/help.chm", "/sub/a.htm", ""},
      {"/p/page.htm", "/p/page.htm", "", ""},
      {"/p/help.chm", "/p/help.chm", "", ""},
      {"/p/a|b", "/p/a|b", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const ui::HelpTopic t = ui::SplitHelpPath(c.path);
    EXPECT_EQ(t.file, c.file);
    EXPECT_EQ(t.topic, c.topic);
    EXPECT_EQ(t.window, c.window);
  }
}

TEST(HelpViewerTest, DefaultTopicRecord) {
  // Builds one entry: code and length as 16-bit little-endian numbers, then the data. entry(2,
  // "/x/b.htm") starts with the bytes 02 00 08 00.
  auto entry = [](unsigned code, const std::string& data) {
    std::string e = {char(code & 0xFF), char(code >> 8), char(data.size() & 0xFF), char(data.size() >> 8)};
    return e + data;
  };
  // The explicit length keeps the zero bytes; a plain C string would end after the first byte.
  const std::string version = std::string("\3\0\0\0", 4);
  // The first row makes the walk step over an 8-byte entry before it finds code 2, then drop the
  // closing zero byte and add the slash. The damaged row claims 0x7FFF bytes where five follow.
  // The row after it is a single byte, too short even for the header.
  struct Case {
    std::string system;
    const char* topic;
  } cases[] = {
      {version + entry(0, std::string("toc.hhc\0", 8)) + entry(2, std::string("a.htm\0", 6)), "/a.htm"},
      {version + entry(2, "/x/b.htm"), "/x/b.htm"},
      {version + entry(0, "abc"), ""},
      // A length past the end stops the walk.
      {version + std::string("\2\0\xFF\x7F", 4) + "a.htm", ""},
      {"\3\0", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.system.data());
    EXPECT_EQ(ui::DefaultTopicOfSystem(bytes, c.system.size()), c.topic);
  }
}

// Works on a real compiled file, so it is skipped where the compiler tool is missing.
TEST(HelpViewerTest, ResolvesTopicsOfCompiledAndPlainFiles) {
  if (!testsupport::HaveTool("chmcmd")) GTEST_SKIP() << "chmcmd missing";
  ScratchDir dir;
  WriteText(dir / "a.htm", "<html><head><title>A</title></head><body>A</body></html>");
  WriteText(dir / "b.htm", "<html><head><title>B</title></head><body>B</body></html>");
  // The default topic is the second file listed, so a resolver that merely took the first one
  // would fail the row without a topic.
  WriteText(dir / "help.hhp", "[OPTIONS]\nCompiled file=help.chm\nDefault topic=b.htm\n\n[FILES]\na.htm\nb.htm\n");
  int status = 0;
  // Run from inside the scratch directory because the project names its files relatively.
  testsupport::Run("cd " + dir.path() + " && chmcmd help.hhp >/dev/null 2>&1", &status);
  ASSERT_EQ(status, 0);
  // An optional cross-check that the topic really is in the file, so that a later failure points
  // to the resolver and not to the compiler.
  if (testsupport::HaveTool("enum_chmLib")) {
    const std::string listing = testsupport::Run("enum_chmLib " + (dir / "help.chm"));
    ASSERT_NE(listing.find("/a.htm"), std::string::npos) << listing;
  }
  // Has the right signature but nothing valid behind it, so checking the first bytes alone would
  // not be enough.
  WriteText(dir / "damaged.chm", "ITSF but not really a compiled help file");
  struct Case {
    std::string path;
    bool found;
    const char* title;
  } cases[] = {
      {dir / "help.chm::/a.htm", true, "help.chm::/a.htm"},
      {dir / "HELP.chm::\\b.htm", false, nullptr},  // Linux names keep their case
      {dir / "help.chm", true, "help.chm::/b.htm"},  // the default topic
      {dir / "help.chm::/missing.htm", false, nullptr},
      {dir / "missing.chm::/a.htm", false, nullptr},
      {dir / "damaged.chm::/a.htm", false, nullptr},
      {dir / "a.htm", true, "a.htm"},
      {dir / "a.htm::/x.htm", false, nullptr},
      {dir.path(), false, nullptr},
  };
  // A title is the file's name without its directory, followed by "::" and the topic for a
  // compiled file. A plain page with a topic and a bare directory both resolve to nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto page = ui::ResolveHelpTopic(ui::SplitHelpPath(c.path));
    // Stops the test at the first mismatch; the trace above names the path that failed.
    ASSERT_EQ(page.has_value(), c.found);
    if (page) {
      EXPECT_EQ(page->title, c.title);
    }
  }
  // Without a display no window comes up, which the caller reports.
  unsetenv("DISPLAY");
  // This topic resolved in the first row, so the refusal comes from the display and not from the
  // topic.
  EXPECT_FALSE(ui::ShowHelpTopic(dir / "help.chm::/a.htm"));
}

}  // namespace
