// Workbooks of other programs through a whole load and save: what the user
// had in the file comes back, as olefile, xlrd and the record stream show it.
#include <gtest/gtest.h>

#include "engine/XLSWorkbook.h"
#include "engine/tests/BookTestSupport.h"

using namespace xls;
using namespace booktest;
using coretest::DataFile;
using coretest::RunShell;

namespace {

std::string Script(const std::string& name) { return coretest::SourceDir() + "/engine/tests/" + name; }

std::string OleProject(const std::string& path) {
  return RunShell("/usr/bin/python3 " + Script("VBAProjectListing.py") + " '" + path + "'");
}

// The module's text as the generator compressed it, from its lines.
std::string ModuleText(const TVBAModuleSource& m) {
  std::string text;
  for (const std::u16string& a : m.Attributes) text += "Attribute " + Utf8(a) + "\r\n";
  for (const std::u16string& l : m.Source) text += Utf8(l) + "\r\n";
  return text;
}

// Positions of the globals' records (up to the first sheet's BOF) with this identifier.
std::vector<size_t> GlobalsPositions(const std::vector<Rec>& recs, uint16_t id) {
  std::vector<size_t> at;
  for (size_t i = 0; i < recs.size(); ++i) {
    if (i > 0 && recs[i].Id == 0x0809) break;
    if (recs[i].Id == id) at.push_back(i);
  }
  return at;
}

TEST(KeptThroughSave, MacroProjectStreamByStreamWithOBPROJ) {
  coretest::TempDir dir;
  // With OBPROJ in the file, and without: the project has modules, so the copy has one.
  std::string copies;
  for (const char* name : {"vba-macros.xls", "vba-macros-no-obproj.xls"}) {
    SCOPED_TRACE(name);
    const std::string original = DataFile(name), copy = dir / name;
    TXLSWorkbook wb;
    LoadFile(wb, original);
    ASSERT_EQ(wb.VBA.ModuleCount(), 3);
    EXPECT_EQ(Utf8(wb.VBA.Modules[2]->Name), "Module1");
    // Module1's first chunk is stored uncompressed, the others compressed.
    EXPECT_EQ(ModuleText(*wb.VBA.Modules[2]),
              RunShell("/usr/bin/python3 " + DataFile("make-vba-fixture.py") + " --source Module1"));
    EXPECT_EQ(ModuleText(*wb.VBA.Modules[0]),
              RunShell("/usr/bin/python3 " + DataFile("make-vba-fixture.py") + " --source ThisWorkbook"));
    const std::string listing = Listing(wb);
    SaveFile(wb, copy);

    const std::string before = OleProject(original);
    EXPECT_NE(before.find("_VBA_PROJECT_CUR/VBA/Module1 "), std::string::npos) << before;
    EXPECT_NE(before.find("_VBA_PROJECT_CUR/PROJECTwm "), std::string::npos) << before;
    EXPECT_EQ(OleProject(copy), before);
    EXPECT_EQ(XlrdVerdict(copy, listing).substr(0, 3), "OK ") << XlrdVerdict(copy, listing);
    const std::vector<Rec> recs = Records(copy);
    const std::vector<size_t> obproj = GlobalsPositions(recs, 0x00D3);
    ASSERT_EQ(obproj.size(), 1u);
    const std::vector<size_t> tabid = GlobalsPositions(recs, 0x013D);
    ASSERT_EQ(tabid.size(), 1u);
    EXPECT_EQ(obproj[0], tabid[0] + 1);
    copies += " '" + copy + "'";

    // Without keeping macros neither the storage nor OBPROJ is written.
    TXLSWorkbook off;
    off.PreserveMacros = false;
    LoadFile(off, original);
    SaveFile(off, dir / "off.xls");
    EXPECT_EQ(OleProject(dir / "off.xls"), "");
    EXPECT_TRUE(GlobalsPositions(Records(dir / "off.xls"), 0x00D3).empty());
  }
  // LibreOffice takes the same code from the first file and from both copies
  // (it ignores the project of the file without OBPROJ).
  const std::string lo = RunShell("timeout 300 /usr/bin/python3 " + Script("LibreOfficeMacros.py") + " '" +
                                  DataFile("vba-macros.xls") + "'" + copies);
  const size_t second = lo.find("file 1\n"), third = lo.find("file 2\n");
  ASSERT_NE(third, std::string::npos) << lo;
  const std::string first = lo.substr(7, second - 7);
  EXPECT_NE(first.find("VBAProject Module1 "), std::string::npos) << lo;
  EXPECT_EQ(lo.substr(second + 7, third - second - 7), first);
  EXPECT_EQ(lo.substr(third + 7), first);
}

}  // namespace
