// Workbooks of other programs through a whole load and save: what the user
// had in the file (macros, array texts, protection, colours, zoom, window,
// record order) comes back, as olefile, xlrd, npm xlsx, LibreOffice and the
// record stream show it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/book/XLSWorkbook.h"
#include "engine/book/tests/BookTestSupport.h"

using namespace xls;
using namespace booktest;
using coretest::DataFile;
using coretest::RunShell;

namespace {

std::string Script(const std::string& name) { return coretest::TestFile(name); }

std::string OleProject(const std::string& path) {
  return RunShell("/usr/bin/python3 " + Script("VBAProjectListing.py") + " '" + path + "'");
}

// The module's text as the generator compressed it, from its lines.
std::string ModuleText(const TVBAModuleSource& m) {
  std::string text;
  for (size_t i = 0; i < m.Attributes.Count(); ++i) text += "Attribute " + Utf8(m.Attributes.Get(i)) + "\r\n";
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

// Per substream, the bodies of the records with these identifiers, in hex.
std::string Bodies(const std::vector<Rec>& recs, std::initializer_list<uint16_t> ids) {
  std::string out;
  for (const Rec& r : recs) {
    if (r.Id == 0x0809) out += "\nBOF";
    for (uint16_t id : ids) {
      if (r.Id != id) continue;
      char head[8];
      std::snprintf(head, sizeof head, " %04X:", id);
      out += head;
      for (uint8_t b : r.Data) {
        std::snprintf(head, sizeof head, "%02x", b);
        out += head;
      }
    }
  }
  return out;
}

std::string LibreOffice(const std::string& files) {
  return RunShell("timeout 300 /usr/bin/python3 " + Script("LibreOfficeListing.py") + " " + files);
}

// Every cell value as xlrd and as npm xlsx read them (npm: with cell formulas).
std::string OtherReaders(const coretest::TempDir& dir, const std::string& path) {
  std::ofstream(dir / "cells.py") << "import sys, xlrd\n"
                                     "b = xlrd.open_workbook(sys.argv[1])\n"
                                     "for s in b.sheets():\n"
                                     "    for r in range(s.nrows):\n"
                                     "        for c in range(s.ncols):\n"
                                     "            print(s.name, r, c, s.cell_type(r, c), repr(s.cell_value(r, c)))\n";
  std::ofstream(dir / "cells.js") << "const X = require(process.argv[2] + '/xlsx');\n"
                                     "const wb = X.readFile(process.argv[3], {cellFormula: true});\n"
                                     "for (const n of wb.SheetNames) for (const k of Object.keys(wb.Sheets[n]).sort())\n"
                                     "  if (k[0] !== '!') { const c = wb.Sheets[n][k];\n"
                                     "    console.log(n, k, c.t, JSON.stringify(c.v), c.f || '', c.F || ''); }\n";
  const std::string seen =
      RunShell("/usr/bin/python3 " + (dir / "cells.py") + " '" + path + "'") + "--\n" +
      RunShell("node " + (dir / "cells.js") + " " + coretest::NodeModules() + " '" + path + "'");
  if (seen.find("Traceback") != std::string::npos || seen.find("Error") != std::string::npos)
    ADD_FAILURE() << path << " is refused:\n" << seen;
  return seen;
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
    EXPECT_EQ(OtherReaders(dir, copy), OtherReaders(dir, original));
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
  const std::string lo = LibreOffice("'" + DataFile("vba-macros.xls") + "'" + copies);
  const size_t second = lo.find("file 1\n"), third = lo.find("file 2\n");
  ASSERT_NE(third, std::string::npos) << lo;
  const std::string first = lo.substr(7, second - 7);
  EXPECT_NE(first.find("VBAProject Module1 "), std::string::npos) << lo;
  EXPECT_EQ(lo.substr(second + 7, third - second - 7), first);
  EXPECT_EQ(lo.substr(third + 7), first);
}

TEST(KeptThroughSave, ArrayFormulasWithTextResults) {
  coretest::TempDir dir;
  const std::string original = DataFile("array-text-lo.xls"), copy = dir / "copy.xls";
  TXLSWorkbook wb;
  LoadFile(wb, original);
  TSheet& sheet = *wb.Sheets[0];
  EXPECT_EQ(Utf8(sheet.GetCellText(1, 0)), "small");
  EXPECT_EQ(Utf8(sheet.GetCellText(1, 2)), "big 3");
  EXPECT_EQ(Utf8(sheet.GetCellText(2, 1)), "4");
  EXPECT_EQ(Utf8(sheet.GetCellText(3, 0)), "plain 1");
  SaveFile(wb, copy);

  const std::string theirs = OtherReaders(dir, original);
  EXPECT_NE(theirs.find("Arrays 1 1 1 'big 2'"), std::string::npos) << theirs;
  EXPECT_NE(theirs.find("Arrays B2 s \"big 2\""), std::string::npos) << theirs;
  EXPECT_EQ(OtherReaders(dir, copy), theirs);

  // Each formula with a text result has its own STRING record, after its ARRAY
  // when it has one, and there are no others.
  const std::vector<Rec> recs = Records(copy);
  int textResults = 0, strings = 0;
  for (size_t i = 0; i < recs.size(); ++i) {
    const Rec& r = recs[i];
    if (r.Id == 0x0006 && r.Data.size() >= 14 && r.Data[6] == 0 && r.Data[12] == 0xFF && r.Data[13] == 0xFF) {
      ++textResults;
      size_t next = i + 1 < recs.size() && recs[i + 1].Id == 0x0221 ? i + 2 : i + 1;
      ASSERT_LT(next, recs.size());
      EXPECT_EQ(recs[next].Id, 0x0207) << "formula record " << i;
    }
    if (r.Id == 0x0207) ++strings;
  }
  EXPECT_EQ(textResults, 4);
  EXPECT_EQ(strings, textResults);

  // The older versions keep the texts too (Excel 4.0 as the cells' values).
  for (TExcelVersion version : {xvExcel50, xvExcel40}) {
    TXLSWorkbook old;
    LoadFile(old, original);
    old.SetVersion(version);
    SaveFile(old, copy);
    const std::string seen = OtherReaders(dir, copy);
    EXPECT_NE(seen.find(" 1 1 1 'big 2'"), std::string::npos) << version << seen;
    EXPECT_NE(seen.find(" 0 2 2 2.0"), std::string::npos) << version << seen;
  }

  // A text given to an array cell is written the same way; an empty one as
  // result type 3 with no STRING.
  sheet.SetFormulaString(1, 1, u"new text");
  sheet.SetFormulaString(1, 2, u"");
  SaveFile(wb, copy);
  const std::string again = OtherReaders(dir, copy);
  EXPECT_NE(again.find("Arrays 1 1 1 'new text'"), std::string::npos) << again;
  EXPECT_NE(again.find("Arrays 2 1 1 ''"), std::string::npos) << again;
}

// What the cells of a file read as in xlrd and npm xlsx (formula texts and
// array ranges included) after a load, a calculation of every sheet (as a
// formula getter does) and a save.
void CalculatedCopyReadsAsTheOriginal(const std::string& name, bool calculate = true) {
  SCOPED_TRACE(name);
  coretest::TempDir dir;
  const std::string original = DataFile(name), copy = dir / "copy.xls";
  TXLSWorkbook wb;
  LoadFile(wb, original);
  if (calculate)
    for (int i = 0; i < wb.Sheets.Count(); ++i) wb.Sheets[i]->Calculate();
  SaveFile(wb, copy);
  EXPECT_EQ(OtherReaders(dir, copy), OtherReaders(dir, original));
}

// Continuation records of a copy: each CONTINUE follows a STRING or another
// CONTINUE of one; the result lists the lengths of each STRING's records.
std::string StringRecords(const std::vector<Rec>& recs) {
  std::string out;
  uint16_t owner = 0;
  for (const Rec& r : recs) {
    if (r.Id == 0x0207) out += "\nSTRING " + std::to_string(r.Data.size());
    if (r.Id == 0x003C) {
      if (owner == 0x0207) out += " CONTINUE " + std::to_string(r.Data.size());
      else out += "\nstray CONTINUE";
    } else {
      owner = r.Id;
    }
  }
  return out;
}

TEST(KeptThroughSave, ArraysSideBySide) {
  // B1:B3 and C1:C3 are arrays in the same rows: the cells of each keep their
  // array, formula and cached result through a calculation and a save.
  TXLSWorkbook wb;
  LoadFile(wb, DataFile("array-text-lo.xls"));
  TSheet& sheet = *wb.Sheets[0];
  for (int col : {1, 2})
    for (int row : {0, 1, 2}) {
      SCOPED_TRACE(std::to_string(col) + ":" + std::to_string(row));
      ASSERT_NE(sheet.GetCell(col, row), nullptr);
      EXPECT_EQ(static_cast<int>(sheet.GetCell(col, row)->Kind()), ckArrayFormula);
      EXPECT_EQ(Utf8(sheet.FormulaText(col, row)), Utf8(sheet.FormulaText(col, 0)));
    }
  EXPECT_EQ(Utf8(sheet.FormulaText(2, 2)), "A1:A3*2");
  CalculatedCopyReadsAsTheOriginal("array-text-lo.xls");
}

TEST(KeptThroughSave, OverlappingSharedFormulas) {
  // The shared formula of A1 covers A1:B3, the one of B1 covers B1:B2: each
  // cell takes the one its tExp names.
  TXLSWorkbook wb;
  LoadFile(wb, DataFile("shared-overlap.xls"));
  TSheet& sheet = *wb.Sheets[0];
  std::string formulas;
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 2; ++col) formulas += Utf8(sheet.FormulaText(col, row)) + " ";
  EXPECT_EQ(formulas, "1+1 2+2 1+1 2+2 1+1 1+1 ");
  CalculatedCopyReadsAsTheOriginal("shared-overlap.xls");
}

TEST(KeptThroughSave, LongTextResults) {
  // 4100 Cyrillic characters in the STRING record, 900 Latin ones in its
  // CONTINUE record: read whole, written whole, nothing left over.
  const std::u16string text = std::u16string(4100, u'\u0436') + std::u16string(900, u'b');
  coretest::TempDir dir;
  const std::string copy = dir / "copy.xls";
  TXLSWorkbook wb;
  LoadFile(wb, DataFile("long-text-result.xls"));
  TSheet& sheet = *wb.Sheets[0];
  EXPECT_TRUE(sheet.GetCellText(0, 0) == text) << sheet.GetCellText(0, 0).size();
  EXPECT_TRUE(sheet.GetFormulaString(0, 0) == text);
  EXPECT_EQ(sheet.GetCellFloat(0, 1), 7);
  CalculatedCopyReadsAsTheOriginal("long-text-result.xls", false);

  // Texts given to formulas: a record and two CONTINUE records for 10000
  // characters, a CONTINUE for the one character a record does not hold.
  sheet.SetFormulaString(0, 0, std::u16string(10000, u'\u0436'));
  sheet.SetCellFormula(0, 2, "\"a\"");
  sheet.SetFormulaString(0, 2, std::u16string(4111, u'a'));
  SaveFile(wb, copy);
  EXPECT_EQ(StringRecords(Records(copy)), "\nSTRING 8223 CONTINUE 8223 CONTINUE 3559\nSTRING 8223 CONTINUE 3");
  TXLSWorkbook again;
  LoadFile(again, copy);
  EXPECT_TRUE(again.Sheets[0]->GetCellText(0, 0) == std::u16string(10000, u'\u0436'));
  EXPECT_TRUE(again.Sheets[0]->GetCellText(0, 2) == std::u16string(4111, u'a'));
  const std::string seen = OtherReaders(dir, copy);
  EXPECT_NE(seen.find("Long 0 0 1 '" + Utf8(std::u16string(10000, u'\u0436')) + "'"), std::string::npos);
  EXPECT_NE(seen.find("Long 2 0 1 '" + std::string(4111, 'a') + "'"), std::string::npos);
}

TEST(KeptThroughSave, DataTableWithTextResults) {
  // B3:B4 is a data table over A1; its first cell brings the TABLE record.
  coretest::TempDir dir;
  const std::string copy = dir / "copy.xls";
  TXLSWorkbook wb;
  LoadFile(wb, DataFile("table-text.xls"));
  TSheet& sheet = *wb.Sheets[0];
  EXPECT_EQ(Utf8(sheet.GetCellText(1, 1)), "inx");
  EXPECT_EQ(Utf8(sheet.GetCellText(1, 2)), "\u0436\u0430x");
  EXPECT_EQ(Utf8(sheet.GetCellText(1, 3)), "b\u0443x");
  CalculatedCopyReadsAsTheOriginal("table-text.xls", false);
  SaveFile(wb, copy);
  // As the file had them: FORMULA, TABLE, STRING.
  const std::vector<Rec> recs = Records(copy), theirs = Records(DataFile("table-text.xls"));
  auto around = [](const std::vector<Rec>& rs) {
    std::string out;
    for (size_t i = 0; i < rs.size(); ++i)
      if (rs[i].Id == 0x0236) {
        out += "TABLE after " + std::to_string(rs[i - 1].Id) + " before " + std::to_string(rs[i + 1].Id) + ";";
        out += std::string(rs[i].Data.begin(), rs[i].Data.end()) + ";";
      }
    return out;
  };
  EXPECT_EQ(around(recs), around(theirs));
  EXPECT_EQ(around(recs).find("TABLE after 6 before 519;"), 0u) << around(recs);
}

TEST(KeptThroughSave, Biff8FormulasUnderOlderIdentifiers) {
  // FORMULA records of the Excel 97 layout with the identifier 0x0406, in a
  // sheet whose BOF gives no lowest version.
  TXLSWorkbook wb;
  LoadFile(wb, DataFile("formula-0406.xls"));
  TSheet& sheet = *wb.Sheets[0];
  EXPECT_EQ(Utf8(sheet.FormulaText(1, 0)), "A1+7");
  EXPECT_EQ(sheet.GetFormulaNumber(1, 0), 12);
  EXPECT_EQ(Utf8(sheet.GetFormulaString(1, 1)), "five!");
  CalculatedCopyReadsAsTheOriginal("formula-0406.xls");
}

TEST(KeptThroughSave, LongArrayTextsRefuseAnExcel5Save) {
  coretest::TempDir dir;
  const std::string copy = dir / "copy.xls";
  TXLSWorkbook wb;
  LoadFile(wb, DataFile("array-text-lo.xls"));
  ASSERT_EQ(static_cast<int>(wb.Sheets[0]->GetCell(1, 0)->Kind()), ckArrayFormula);
  wb.Sheets[0]->SetFormulaString(1, 0, std::u16string(256, u'a'));
  wb.SetVersion(xvExcel50);
  EXPECT_EQ(ErrorOfSave(wb, copy),
            "The workbook can not be saved as Excel 5.0: cell Arrays!B1: the text is longer than the 255 characters a "
            "cell holds");
  EXPECT_FALSE(std::ifstream(copy).good());
  wb.Sheets[0]->SetFormulaString(1, 0, std::u16string(255, u'a'));
  EXPECT_EQ(ErrorOfSave(wb, copy), "");
  EXPECT_NE(OtherReaders(dir, copy).find("Arrays 0 1 1 '" + std::string(255, 'a') + "'"), std::string::npos);
}

TEST(KeptThroughSave, FormulaRecordsAsLibreOfficeReadsThem) {
  // LibreOffice's formulas and values (after its own recalculation) of the
  // copies are those of the originals: shared formulas, data tables and
  // formulas under the older identifiers (it lists no array cells).
  coretest::TempDir dir;
  std::string files;
  for (const char* name : {"array-text-lo.xls", "shared-overlap.xls", "table-text.xls", "formula-0406.xls"}) {
    TXLSWorkbook wb;
    LoadFile(wb, DataFile(name));
    for (int i = 0; i < wb.Sheets.Count(); ++i) wb.Sheets[i]->Calculate();
    SaveFile(wb, dir / (std::string("copy-") + name));
    files += " '" + DataFile(name) + "' '" + (dir / (std::string("copy-") + name)) + "'";
  }
  const std::string seen = RunShell("timeout 300 /usr/bin/python3 " + Script("FormulaCellsCheck.py") + files);
  std::vector<std::string> theirs, ours;
  std::istringstream in(seen);
  for (std::string line; std::getline(in, line);)
    (line.rfind("copy-", 0) == 0 ? ours : theirs).push_back(line.rfind("copy-", 0) == 0 ? line.substr(5) : line);
  EXPECT_EQ(theirs.size(), 12u) << seen;
  EXPECT_EQ(ours, theirs) << seen;
}

TEST(KeptThroughSave, ArrayAndTableFormulasOfOlderVersionsAsOtherProgramsReadThem) {
  // Array and table formulas saved as Excel 5.0 and 4.0, and Gnumeric's Excel
  // 5.0 copy of the arrays saved as Excel 97 and 4.0: Gnumeric reads every
  // cell as in the original, LibreOffice the arrays' formulas and values and
  // the Excel 5.0 tables' (it shows the cells of Excel 4.0 tables empty).
  coretest::TempDir dir;
  const std::string arrays = DataFile("array-text-lo.xls"), tables = DataFile("table-text.xls");
  const std::string gnumeric5 = dir / "gnumeric5.xls";
  RunShell("ssconvert -T Gnumeric_Excel:excel_biff7 '" + arrays + "' '" + gnumeric5 + "' >/dev/null 2>&1");
  auto csv = [&](const std::string& path) {
    return RunShell("ssconvert '" + path + "' '" + (dir / "g.csv") + "' 2>&1 && cat '" + (dir / "g.csv") + "'");
  };
  const std::string arrayCells = csv(arrays);
  ASSERT_EQ(arrayCells, "1,small,2,\"plain 1\"\n2,\"big 2\",4,\n3,\"big 3\",6,after\n");
  struct TCopy {
    std::string Source;
    TExcelVersion Version;
  } const copies[] = {{arrays, xvExcel50}, {arrays, xvExcel40}, {tables, xvExcel50},
                      {tables, xvExcel40}, {gnumeric5, xvExcel97}, {gnumeric5, xvExcel40}};
  std::string files;
  for (size_t i = 0; i < std::size(copies); ++i) {
    const TCopy& c = copies[i];
    SCOPED_TRACE(c.Source + " as " + std::to_string(c.Version));
    TXLSWorkbook wb;
    LoadFile(wb, c.Source);
    wb.SetVersion(c.Version);
    const std::string copy = dir / ("copy" + std::to_string(i) + ".xls");
    ASSERT_EQ(ErrorOfSave(wb, copy), "");
    files += " '" + copy + "'";
    // The tables' Cyrillic letters have no Excel 5.0 text in the ANSI code page.
    EXPECT_EQ(csv(copy), c.Source == tables ? "in,\n,inx\n??,??x\nb?,b?x\n" : arrayCells);
  }
  const std::string seen =
      RunShell("timeout 300 /usr/bin/python3 " + Script("FormulaCellsCheck.py") + " --arrays" + files);
  for (const char* cell : {"copy0.xls\tArrays!B2\t{=IF(A1:A3>1;\"big \"&A1:A3;\"small\")}\tbig 2\n",
                           "copy0.xls\tArrays!C3\t{=A1:A3*2}\t6\n", "copy1.xls\tSheet1!C1\t{=A1:A3*2}\t2\n",
                           "copy2.xls\tTable!B3\t=TABLE(B$2;$A$1;$A3)\t??x\n",
                           "copy4.xls\tArrays!B3\t{=IF(A1:A3>1;\"big \"&A1:A3;\"small\")}\tbig 3\n",
                           "copy5.xls\tSheet1!C2\t{=A1:A3*2}\t4\n"})
    EXPECT_NE(seen.find(cell), std::string::npos) << cell << seen;
}

TEST(KeptThroughSave, SheetProtectionAsTheFileHadIt) {
  // LibreOffice writes the protection feature header (with no flags) for an
  // unprotected sheet too; protected sheets have PROTECT, one a PASSWORD.
  coretest::TempDir dir;
  const std::string original = DataFile("protection-lo.xls"), copy = dir / "copy.xls";
  TXLSWorkbook wb;
  LoadFile(wb, original);
  SaveFile(wb, copy);
  // The sheets' records (the globals get the skeleton's PROTECT and PASSWORD);
  // PROTECT 0 where the file had none.
  auto sheets = [](const std::string& path) {
    std::string bodies = Bodies(Records(path), {0x0012, 0x0013, 0x0867});
    return bodies.substr(bodies.find("\nBOF", 1));
  };
  std::string expected = sheets(original);
  expected.insert(4, " 0012:0000");
  EXPECT_EQ(sheets(copy), expected);
  EXPECT_EQ(OtherReaders(dir, copy), OtherReaders(dir, original));
  const std::string lo = LibreOffice("'" + original + "' '" + copy + "'");
  EXPECT_NE(lo.find("sheet Open open\nsheet Locked protected\nsheet Keyed protected\nfile 1\n"), std::string::npos)
      << lo;
  EXPECT_EQ(lo.substr(lo.find("file 1\n") + 7), lo.substr(7, lo.find("file 1\n") - 7));
}

// The colours of the first sheet's cells as xlrd sees them: font and fill
// colour of each cell through the file's palette.
std::string XlrdColours(const std::string& path) {
  return RunShell("/usr/bin/python3 -c \"import sys, xlrd\n"
                  "b = xlrd.open_workbook(sys.argv[1], formatting_info=True)\n"
                  "s = b.sheet_by_index(0)\n"
                  "for r in range(s.nrows):\n"
                  "    for c in range(s.ncols):\n"
                  "        x = b.xf_list[s.cell_xf_index(r, c)]\n"
                  "        print(r, c, b.colour_map.get(b.font_list[x.font_index].colour_index),\n"
                  "              b.colour_map.get(x.background.pattern_colour_index))\n\" '" +
                  path + "'");
}

TEST(KeptThroughSave, ColoursOfEachWorkbookStayItsOwn) {
  coretest::TempDir dir;
  const std::string original = DataFile("palette-lo.xls");
  TXLSWorkbook first;
  LoadFile(first, original);
  // A second workbook, new or loaded from a file with the default colours,
  // leaves the first one's palette as it was.
  TXLSWorkbook second;
  TXLSWorkbook third;
  LoadFile(third, DataFile("vba-macros.xls"));
  SaveFile(first, dir / "first.xls");
  SaveFile(third, dir / "third.xls");
  const std::vector<Rec> recs = Records(original);
  const Rec* palette = First(recs, 0x0092);
  ASSERT_NE(palette, nullptr);
  const std::vector<Rec> firstRecs = Records(dir / "first.xls"), thirdRecs = Records(dir / "third.xls");
  const Rec* saved = First(firstRecs, 0x0092);
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->Data, palette->Data);
  EXPECT_EQ(First(thirdRecs, 0x0092), nullptr);
  const std::string colours = XlrdColours(original);
  EXPECT_NE(colours.find("(18, 52, 86)"), std::string::npos) << colours;
  EXPECT_EQ(XlrdColours(dir / "first.xls"), colours);
  EXPECT_EQ(OtherReaders(dir, dir / "first.xls"), OtherReaders(dir, original));

  // A load starts from the default colours again.
  LoadFile(first, DataFile("vba-macros.xls"));
  EXPECT_EQ(first.Palette, DefaultPalette);
}

// The records of each substream (globals first), by identifier.
std::vector<std::vector<Rec>> Substreams(const std::vector<Rec>& recs) {
  std::vector<std::vector<Rec>> out;
  for (const Rec& r : recs) {
    if (r.Id == 0x0809) out.emplace_back();
    if (!out.empty()) out.back().push_back(r);
  }
  return out;
}

size_t Count(const std::vector<Rec>& recs, uint16_t id) {
  return static_cast<size_t>(std::count_if(recs.begin(), recs.end(), [id](const Rec& r) { return r.Id == id; }));
}

TEST(KeptThroughSave, ZoomWindowAndSelectedSheet) {
  coretest::TempDir dir;
  const std::string original = DataFile("window-xlwt.xls");
  const std::vector<Rec> theirs = Records(original);
  const std::vector<uint8_t> window1 = First(theirs, 0x003D)->Data;
  auto view = [](const std::string& path) {
    return RunShell("/usr/bin/python3 -c \"import sys, xlrd\n"
                    "for s in xlrd.open_workbook(sys.argv[1]).sheets():\n"
                    "    print(s.name, s.sheet_selected, s.scl_mag_factor)\" '" +
                    path + "'");
  };
  EXPECT_EQ(view(original), "First 0 150\nSecond 0 None\nThird 1 None\n");
  // Saved again and again: one SCL on the first sheet, the window as the file had it.
  std::string from = original;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    TXLSWorkbook wb;
    LoadFile(wb, from);
    EXPECT_EQ(wb.Sheets[0]->Zoom(), 150);
    EXPECT_EQ(wb.Workbook.SelectedTab(), 2);
    const std::string copy = dir / ("copy" + std::to_string(round) + ".xls");
    SaveFile(wb, copy);
    const std::vector<Rec> recs = Records(copy);
    const std::vector<std::vector<Rec>> subs = Substreams(recs);
    ASSERT_EQ(subs.size(), 4u);
    EXPECT_EQ(Count(subs[1], 0x00A0), 1u);
    EXPECT_EQ(First(subs[1], 0x00A0)->Data, (std::vector<uint8_t>{150, 0, 100, 0}));
    EXPECT_EQ(Count(subs[2], 0x00A0) + Count(subs[3], 0x00A0), 0u);
    ASSERT_NE(First(recs, 0x003D), nullptr);
    EXPECT_EQ(First(recs, 0x003D)->Data, window1);
    EXPECT_EQ(view(copy), view(original));
    EXPECT_EQ(OtherReaders(dir, copy), OtherReaders(dir, original));
    from = copy;
  }
  // An Excel 5.0 copy holds the zoom in SCL alone (its WINDOW2 has no zoom).
  TXLSWorkbook wb;
  LoadFile(wb, original);
  wb.SetVersion(xvExcel50);
  SaveFile(wb, dir / "biff5.xls");
  TXLSWorkbook back;
  LoadFile(back, dir / "biff5.xls");
  SaveFile(back, dir / "biff5-again.xls");
  for (const std::string name : {"biff5.xls", "biff5-again.xls"}) {
    const std::vector<Rec> recs = Records(dir / name);
    EXPECT_EQ(Count(Substreams(recs)[1], 0x00A0), 1u) << name;
    EXPECT_EQ(First(recs, 0x003D)->Data, window1) << name;
    EXPECT_EQ(view(dir / name), view(original)) << name;
  }

  // A selected or first tab past the sheets selects and shows the first one.
  TXLSWorkbook past;
  LoadFile(past, original);
  past.Workbook.SetSelectedTab(7);
  past.Workbook.SetFirstVisibleTab(3);
  SaveFile(past, dir / "past.xls");
  EXPECT_EQ(view(dir / "past.xls"), "First 1 150\nSecond 0 None\nThird 0 None\n");
  std::vector<uint8_t> first = window1;
  first[10] = first[12] = 0;
  const std::vector<Rec> pastRecs = Records(dir / "past.xls");
  EXPECT_EQ(First(pastRecs, 0x003D)->Data, first);
}

TEST(KeptThroughSave, RecordsAfterTheCellsStayAfterThem) {
  // DCON stands after the cell table of a worksheet.
  coretest::TempDir dir;
  TXLSWorkbook wb;
  LoadFile(wb, DataFile("order-xlwt.xls"));
  const std::string listing = Listing(wb);
  SaveFile(wb, dir / "copy.xls");
  const std::vector<std::vector<Rec>> subs = Substreams(Records(dir / "copy.xls"));
  ASSERT_EQ(subs.size(), 3u);
  const std::vector<uint16_t> ids = Ids(subs[1]);
  ASSERT_EQ(Count(subs[1], 0x0050), 1u);
  const size_t dcon = std::find(ids.begin(), ids.end(), 0x0050) - ids.begin();
  const size_t cells = std::find(ids.begin(), ids.end(), 0x00BD) - ids.begin();
  const size_t window2 = std::find(ids.begin(), ids.end(), 0x023E) - ids.begin();
  EXPECT_LT(cells, dcon);
  EXPECT_LT(dcon, window2);
  EXPECT_EQ(First(subs[1], 0x0050)->Data, (std::vector<uint8_t>{9, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(XlrdVerdict(dir / "copy.xls", listing).substr(0, 3), "OK ");
  EXPECT_EQ(OtherReaders(dir, dir / "copy.xls"), OtherReaders(dir, DataFile("order-xlwt.xls")));
}

// A row given the default format of its own, as a spreadsheet program writes
// a row set back to the plain format across a formatted column (own-format
// bit, XF 15; made with xlwt, whose default XF is then pointed at XF 15), keeps
// it through a save, also after rows are inserted above it, as xlrd reads it.
TEST(KeptThroughSave, RowsWithTheDefaultFormatOfTheirOwn) {
  coretest::TempDir dir;
  const std::string src = dir / "rows.xls", out = dir / "saved.xls", moved = dir / "moved.xls";
  std::ofstream(dir / "make.py") << "import struct, sys, olefile, xlwt\n"
                                    "w = xlwt.Workbook(); s = w.add_sheet('Rows')\n"
                                    "s.col(1).set_style(xlwt.easyxf('pattern: pattern solid, fore_colour yellow'))\n"
                                    "s.row(2).set_style(xlwt.Style.default_style)\n"
                                    "s.write(0, 0, 'a'); s.write(2, 0, 'plain row'); s.write(4, 1, 'b')\n"
                                    "w.save(sys.argv[1])\n"
                                    "ole = olefile.OleFileIO(sys.argv[1], write_mode=True)\n"
                                    "d = bytearray(ole.openstream('Workbook').read()); p = 0\n"
                                    "while p + 4 <= len(d):\n"
                                    "    rid, n = struct.unpack_from('<HH', d, p)\n"
                                    "    if rid == 0x0208 and struct.unpack_from('<H', d, p + 4)[0] == 2:\n"
                                    "        struct.pack_into('<H', d, p + 18, 15)\n"
                                    "    p += 4 + n\n"
                                    "ole.write_stream('Workbook', bytes(d))\n";
  RunShell("/usr/bin/python3 '" + (dir / "make.py") + "' '" + src + "'");
  TXLSWorkbook wb;
  LoadFile(wb, src);
  SaveFile(wb, out);
  wb.Sheets[0]->InsertRows(0, 1);
  SaveFile(wb, moved);
  auto rows = [](const std::string& file) {
    return RunShell("/usr/bin/python3 -c \"import sys, xlrd\n"
                    "s = xlrd.open_workbook(sys.argv[1], formatting_info=True).sheet_by_index(0)\n"
                    "print([(r, i.has_default_xf_index, i.xf_index) for r, i in sorted(s.rowinfo_map.items())])\" '" +
                    file + "'");
  };
  const std::string original = rows(src);
  EXPECT_NE(original.find("(2, 1, 15)"), std::string::npos) << original;
  EXPECT_EQ(rows(out), original);
  EXPECT_NE(rows(moved).find("(3, 1, 15)"), std::string::npos) << rows(moved);
}

}  // namespace
