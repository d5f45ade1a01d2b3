// Installation identification from the ".ivx" files of a folder.
#include <sys/stat.h>

#include "KestTest.h"
#include "kest/Identification.h"
#include "kest/VersionBlock.h"

using namespace kesttest;
using Kest::Installation::CIdentification;

namespace {

// Builds folders with ".ivx" files whose version blocks are known, points an identification at a
// path in them and compares what it reads. The path mainly selects the folder: the file it names
// need not exist or be an ".ivx" file. Failed checks arrive in the fixture's boxes, and traced
// steps are read from the log or from standard output. The last test looks at the version block
// below the identification and counts its queries.
class IdentificationTest : public KestTest {};

// Replaces the default strings, so the company name is absent. Empty special and private builds
// are left out rather than stored empty, and the file version keeps its default 1,0,0,6.
Block Ivx(const std::string& product, const std::string& version = "2,5,0,1", const std::string& special = "",
          const std::string& privateBuild = "") {
  Block b;
  b.productVersion = version;
  b.strings = {{"ProductName", product}, {"ProductVersion", version}};
  if (!special.empty()) b.strings.push_back({"SpecialBuild", special});
  if (!privateBuild.empty()) b.strings.push_back({"PrivateBuild", privateBuild});
  return b;
}

TEST_F(IdentificationTest, PicksTheIdentificationFile) {
  mkdir((dir / "one").c_str(), 0700);
  MakePe(dir / "one/application.ivx", Ivx("Atlas"));
  // Competes with application.ivx, which has to win.
  MakePe(dir / "one/Tool.ivx", Ivx("Other"));
  testsupport::WriteText(dir / "one/context.txt", "");
  CIdentification a(U(dir / "one/context.txt"));
  ASSERT_TRUE(a.isValid());
  EXPECT_TRUE(a.isApplicationFile());
  EXPECT_EQ(a.getProductName(), u"Atlas");
  EXPECT_EQ(a.getFolder(), U(dir / "one/"));

  mkdir((dir / "two").c_str(), 0700);
  MakePe(dir / "two/Tool.ivx", Ivx("Other"));
  mkdir((dir / "two/application.ivx").c_str(), 0700);  // a folder of that name does not count
  // Sorts before Tool.ivx, but as a folder it must be passed over.
  mkdir((dir / "two/A.ivx").c_str(), 0700);
  CIdentification t(U(dir / "two/x"));
  ASSERT_TRUE(t.isValid());
  EXPECT_FALSE(t.isApplicationFile());
  // Without an application file the name comes from the file's title, not from "Other" in its
  // block.
  EXPECT_EQ(t.getProductName(), u"Tool");
  EXPECT_EQ(t.getIdentificationFile(), U(dir / "two/Tool.ivx"));

  mkdir((dir / "three").c_str(), 0700);
  // The special file name is recognised in any case.
  MakePe(dir / "three/Application.IVX", Ivx("Atlas"));
  CIdentification c(U(dir / "three/x"));
  EXPECT_TRUE(c.isApplicationFile());
  EXPECT_EQ(c.getProductName(), u"Atlas");
}

TEST_F(IdentificationTest, VersionsAndBuildTables) {
  // The label takes the first two version numbers. The build words are matched with their case:
  // "Release" gives state 5 but "release" gives 0, and "int" gives edition 1 but "Int" gives 0.
  // 65535 is the largest number a 16-bit part can hold.
  struct Case {
    const char* version;
    const char* special;
    const char* privateBuild;
    const char16_t* label;
    int state, edition;
  } cases[] = {
      {"2,5,0,1", "Release Candidate", "int", u"2.5", 4, 1},
      {"65535,1,0,0", "release", "Int", u"65535.1", 0, 0},
      {"1,0,0,6", "Development", "tutorix", u"1.0", 1, 3},
      {"3,1,0,0", "Release", "ext", u"3.1", 5, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    // Each row starts with an empty folder, so no file of the row before can be picked.
    testsupport::Run("rm -rf '" + (dir / "p") + "' && mkdir '" + (dir / "p") + "'");
    MakePe(dir / "p/application.ivx", Ivx("Atlas", c.version, c.special, c.privateBuild));
    CIdentification id(U(dir / "p/x"));
    ASSERT_TRUE(id.isValid());
    EXPECT_EQ(id.getVersionLabel(), c.label);
    EXPECT_EQ(id.getReleaseState(), c.state);
    EXPECT_EQ(id.getEdition(), c.edition);
    EXPECT_EQ(id.getSpecialBuild(), U(c.special));
    // Differs from the product version of three rows, so reading the wrong field would show.
    EXPECT_EQ(id.getFileVersion(), (std::vector<uint16_t>{1, 0, 0, 6}));
  }
}

TEST_F(IdentificationTest, NoFileGivesAnInvalidIdentification) {
  mkdir((dir / "empty").c_str(), 0700);
  // Has the right ending and the first two letters of a program file, but no version block.
  testsupport::WriteText(dir / "empty/not-a-pe.ivx", "MZ but nothing else");
  Kest::G_bAssertions = true;
  CIdentification id(U(dir / "empty/x"));
  EXPECT_FALSE(id.isValid());
  EXPECT_EQ(id.getProductName(), u"");
  // Reading the name of an invalid identification gives an empty text and one report, not a crash.
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes.at(0).text.find("isValid()"), std::string::npos);
}

TEST_F(IdentificationTest, EmptyPathIdentifiesTheRunningModule) {
  const std::string module = MakeModule();
  // Placed beside the module, because an empty path leads to the module's own folder.
  MakePe(dir / "bin/application.ivx", Ivx("Atlas"));
  UseModule(module);
  Kest::startDiagnostics();
  CIdentification id(u"");
  EXPECT_EQ(id.getModulePath(), U(module));
  EXPECT_EQ(id.getProductName(), u"Atlas");
  const auto lines = LogLines(N(Kest::getWorkingLogPath()));
  auto has = [&](const std::string& text) {
    // The length test comes first because substr throws when its start lies past the end. The 11
    // characters skipped are the time stamp.
    for (const auto& l : lines)
      if (l.size() > 11 && l.substr(11) == text) return true;
    return false;
  };
  EXPECT_TRUE(has("Kest::Installation::CIdentification::CIdentification(Module=\"\")"));
  EXPECT_TRUE(has("** sIVX = \"" + dir.path() + "/bin/application.ivx\""));
  EXPECT_TRUE(has("** ProductVersion (Number) = 2.5.0.1"));
  EXPECT_TRUE(has("** VersionLabel (String) = \"2.5\""));
}

TEST_F(IdentificationTest, PathWithFormatCharactersIsNoFormat) {
  // If this name were used as a format, its parts would be taken for conversions. It has to come
  // out letter by letter.
  mkdir((dir / "%s%n%d").c_str(), 0700);
  Kest::G_bDiagnosticsOutput = true;
  testing::internal::CaptureStdout();
  CIdentification id(U(dir / "%s%n%d/x"));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("(Module=\"" + dir.path() + "/%s%n%d/x\")"), std::string::npos) << out;
}

TEST_F(IdentificationTest, BlockLookupsAreCached) {
  MakePe(dir / "v.dll", Ivx("Atlas"));
  Kest::CVersionBlockDynamic block(U(dir / "v.dll"));
  ASSERT_TRUE(block.isValid());
  // The counter is shared by all version blocks, so only the difference from here counts.
  const unsigned long before = Kest::CVersionBase::queryCount();
  EXPECT_EQ(block.getString(u"ProductName"), u"Atlas");  // the table is "040904b0", queried as 040904B0
  EXPECT_EQ(block.getString(u"ProductName"), u"Atlas");
  EXPECT_EQ(Kest::CVersionBase::queryCount(), before + 1);
  EXPECT_EQ(block.getString(u"Missing"), u"");
  EXPECT_EQ(block.getString(u"Missing"), u"");
  // One query for the name that was found and one for each of the two misses: found values are
  // kept, misses are asked again.
  EXPECT_EQ(Kest::CVersionBase::queryCount(), before + 3);
  EXPECT_EQ(block.getProductVersion(), (std::vector<uint16_t>{2, 5, 0, 1}));

  Kest::G_bAssertions = true;
  Kest::CVersionBlockDynamic none(U(dir / "missing.dll"));
  EXPECT_FALSE(none.isValid());
  EXPECT_EQ(none.getString(u"ProductName"), u"");
  EXPECT_TRUE(none.getFileVersion().empty());
  // Four calls on the invalid block lead to a single report.
  EXPECT_EQ(boxes.size(), 1u);
}

}  // namespace
