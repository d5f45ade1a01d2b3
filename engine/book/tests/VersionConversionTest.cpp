// Saving a workbook in another version than it was read in: formulas, names
// and 3-D references of Gnumeric's Excel 5.0 files saved as Excel 97 and of
// xlwt's Excel 97 files saved as Excel 5.0, checked by xlrd and npm xlsx, and
// the saves refused for what the target version can not hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/book/XLSWriter.h"
#include "engine/book/tests/BookTestSupport.h"

using namespace xls;
using namespace booktest;

namespace {

std::string Tool(const std::string& cmd) { return coretest::RunShell(cmd); }

// npm xlsx's reading of the formulas, cells and names with their sheets.
std::string NpmFormulas(const coretest::TempDir& dir, const std::string& path) {
  return NpmFormulaLines(dir, path, true);
}

// Formulas of every sheet as the engine decodes them.
std::string OurFormulas(TXLSWorkbook& wb) {
  std::string out;
  wb.ShowFormulas = true;
  for (int s = 0; s < wb.Sheets.Count(); ++s) {
    TSheet* sh = wb.Sheets[s];
    sh->Cells.ResetIterator();
    std::vector<std::pair<int, int>> cells;
    while (TCell* c = sh->Cells.Next())
      if (c->IsFormula()) cells.emplace_back(c->Col(), c->Row());
    for (auto [col, row] : cells)
      out += Utf8(sh->GetName()) + "!" + ColRowToRefStr(col, row, false, false) + "\t" +
             Utf8(sh->GetCellText(col, row)) + "\n";
  }
  wb.ShowFormulas = false;
  TInternalNames& names = wb.FormulaHandler()->InternalNames();
  for (int i = 0; i < names.Count(); ++i) {
    std::u16string text;
    const TInternalName& n = *names.GetItem(i);
    wb.FormulaHandler()->DecodeFormula(n.Definition.data(), n.DefinitionSize, text,
                                       static_cast<int>(n.Definition.size()));
    out += "name\t" + Utf8(n.DisplayName()) + "\t" + std::to_string(n.Sheet) + "\t" + Utf8(text) + "\n";
  }
  return out;
}

// An Excel 97 workbook of formulas that go through the link tables (3-D
// references and areas), jumps of nested IFs over tokens whose size
// changes, text, numbers, booleans and errors.
const char* kXlwtFormulas = R"PY(
import sys, xlwt
wb = xlwt.Workbook()
d = wb.add_sheet('Data'); o = wb.add_sheet('Other Sheet'); t = wb.add_sheet('Third')
for r in range(4):
    d.write(r, 0, r + 1); d.write(r, 1, (r + 1) * 10); o.write(r, 0, r * 2.5); o.write(r, 1, r); t.write(r, 0, 100 + r)
F = xlwt.Formula
d.write(0, 3, F('A1+B1*2'), ); d.write(1, 3, F("SUM('Other Sheet'!A1:B3)"))
d.write(2, 3, F('Third!A2*2')); d.write(3, 3, F('IF(A1>0,SUM(Third!A1:A3),Third!A4)'))
d.write(4, 3, F('IF(A1>9,Third!A1,IF(A2>0,"two",Third!A3))')); d.write(5, 3, F('"x"&"y"&B2'))
d.write(6, 3, F('IF(A2>5,"big","small")')); d.write(7, 3, F('ROUND(A1/3,2)+$B$4'))
d.write(8, 3, F('AND(TRUE,A1=1)')); d.write(9, 3, F('1/0')); d.write(10, 3, F('MAX(Data!A1:A4,Third!A1)'))
o.write(5, 0, F('Data!A1+Third!A1')); t.write(5, 0, F('SUM(A1:A4)-Data!B1'))
wb.save(sys.argv[1])
)PY";

}  // namespace

std::string CellLines(const std::string& listing) {
  std::istringstream in(listing);
  std::string line, out;
  while (std::getline(in, line))
    if (line.rfind("name\t", 0) != 0) out += line + "\n";
  return out;
}

// Gnumeric's Excel 5.0 copy of an xlwt workbook, saved as Excel 97: xlrd reads
// the file and its values, npm xlsx shows the formulas of xlwt's original and
// the names Gnumeric added, and the engine reads back what it decoded before.
TEST(VersionConversion, Excel50FormulasSavedAsExcel97) {
  coretest::TempDir dir;
  const std::string orig = dir / "orig.xls", src = dir / "src5.xls", out = dir / "out8.xls";
  std::ofstream(dir / "gen.py") << kXlwtFormulas;
  Tool("/usr/bin/python3 " + (dir / "gen.py") + " " + orig);
  Tool("ssconvert --export-type=Gnumeric_Excel:excel_biff7 " + orig + " " + src + " >/dev/null 2>&1");
  TXLSWorkbook wb;
  LoadFile(wb, src);
  ASSERT_EQ(wb.Version(), xvExcel50);
  const std::string before = OurFormulas(wb);
  wb.SetVersion(xvExcel97);
  // Changing the version does not change how the stored formulas read.
  EXPECT_EQ(OurFormulas(wb), before);
  SaveFile(wb, out);
  EXPECT_EQ(XlrdVerdict(out, Listing(wb)).substr(0, 3), "OK ") << XlrdVerdict(out, Listing(wb));
  const std::string npm = NpmFormulas(dir, out);
  EXPECT_EQ(CellLines(npm), NpmFormulas(dir, orig));
  EXPECT_NE(npm.find("name\t_xlnm.Sheet_Title\t1\t\"Other Sheet\"\n"), std::string::npos) << npm;
  TXLSWorkbook again;
  LoadFile(again, out);
  EXPECT_EQ(again.Version(), xvExcel97);
  // The names of the Excel 5.0 file are read too, and come back from the Excel 97 one.
  EXPECT_EQ(OurFormulas(again), before);
  EXPECT_EQ(Listing(again), Listing(wb));
}

// xlwt's Excel 97 workbook saved as Excel 5.0: the same checks the other way.
TEST(VersionConversion, Excel97FormulasSavedAsExcel50) {
  coretest::TempDir dir;
  const std::string orig = dir / "orig.xls", out = dir / "out5.xls";
  std::ofstream(dir / "gen.py") << kXlwtFormulas;
  Tool("/usr/bin/python3 " + (dir / "gen.py") + " " + orig);
  TXLSWorkbook wb;
  LoadFile(wb, orig);
  const std::string before = OurFormulas(wb);
  wb.SetVersion(xvExcel50);
  SaveFile(wb, out);
  EXPECT_EQ(XlrdVerdict(out, Listing(wb)).substr(0, 3), "OK ") << XlrdVerdict(out, Listing(wb));
  EXPECT_EQ(NpmFormulas(dir, out), NpmFormulas(dir, orig));
  TXLSWorkbook again;
  LoadFile(again, out);
  EXPECT_EQ(again.Version(), xvExcel50);
  EXPECT_EQ(OurFormulas(again), before);
}

// Gnumeric's Excel 5.0 names of LibreOffice's workbook (workbook and sheet
// names, built-in print areas and sheet titles, names used in formulas) as
// Excel 97 NAME records, and from there as Excel 5.0 ones again: npm xlsx
// reads the same formulas, names and cached values from all three files.
TEST(VersionConversion, NamesSavedAsExcel97AndBackAsExcel50) {
  coretest::TempDir dir;
  const std::string src = coretest::SourceDir() + "/engine/formula/tests/data/names/names-biff5.xls";
  const std::string out8 = dir / "out8.xls", out5 = dir / "out5.xls";
  const std::string expected =
      "Sheet1!A1\tRate*100\t10\nSheet1!A2\tSheet3!A1+1\t5\nSheet1!A3\tSUM(Block)+ab\t18\n"
      "Sheet1!A4\t#REF!*2\t84\nSheet1!A5\tLEN(#REF!)\t3\nSheet1!A6\tSUM(#REF!)\t3.5\n"
      "name\tBlock\tundefined\tSheet3!$A$1:$B$2\nname\tLocal\t1\tSheet2!$A$1\nname\tRate\tundefined\t0.1\n"
      "name\t_xlnm.Print_Area\t0\t#REF!\nname\t_xlnm.Print_Area\t1\tSheet2!$A$1:$D$10\n"
      "name\t_xlnm.Print_Area\t2\t#REF!\nname\t_xlnm.Sheet_Title\t0\t\"Sheet1\"\n"
      "name\t_xlnm.Sheet_Title\t1\t\"Sheet2\"\nname\t_xlnm.Sheet_Title\t2\t\"Sheet3\"\n"
      "name\tab\tundefined\tSheet2!$C$3\n";
  TXLSWorkbook wb;
  LoadFile(wb, src);
  wb.SetVersion(xvExcel97);
  SaveFile(wb, out8);
  EXPECT_EQ(XlrdVerdict(out8, Listing(wb)).substr(0, 3), "OK ") << XlrdVerdict(out8, Listing(wb));
  EXPECT_EQ(NpmFormulas(dir, out8), expected);
  TXLSWorkbook b8;
  LoadFile(b8, out8);
  ASSERT_EQ(b8.FormulaHandler()->InternalNames().Count(), 10);
  const std::string decoded = OurFormulas(b8);
  EXPECT_NE(decoded.find("name\tLocal\t2\tSheet2!$A$1\n"), std::string::npos) << decoded;
  b8.SetVersion(xvExcel50);
  SaveFile(b8, out5);
  EXPECT_EQ(XlrdVerdict(out5, Listing(b8)).substr(0, 3), "OK ") << XlrdVerdict(out5, Listing(b8));
  EXPECT_EQ(NpmFormulas(dir, out5), expected);
}

// What Excel 5.0 can not hold refuses the save with the place and the reason,
// and an existing file stays as it was.
TEST(VersionConversion, WhatExcel50CanNotHoldRefusesTheSave) {
  coretest::TempDir dir;
  const std::string path = dir / "kept.xls";
  const struct {
    const char* formula;
    const char* message;
  } cases[] = {
      {"HYPERLINK(\"x\")", "cell Sheet1!B2: function HYPERLINK does not exist in Excel 5.0"},
      {"A20000+1", "cell Sheet1!B2: row 20000 is past the last row (16384) of an Excel 5.0 sheet"},
      {"'C:\\dir\\[book.xls]Data'!A1",
       "cell Sheet1!B2: references to other workbooks can not be saved in Excel 5.0 format"},
  };
  for (const auto& c : cases) {
    std::ofstream(path) << "old";
    TXLSWorkbook wb;
    wb.Sheets.Add(0);
    wb.Sheets[0]->SetCellFormula(1, 1, c.formula);
    wb.Sheets[1]->SetCellFormula(0, 0, "Sheet1!A1*2");
    wb.SetVersion(xvExcel50);
    EXPECT_EQ(ErrorOfSave(wb, path), std::string("The workbook can not be saved as Excel 5.0: ") + c.message);
    EXPECT_EQ(testsupport::ReadText(path), "old") << c.formula;
    // The same workbook saves as Excel 97.
    wb.SetVersion(xvExcel97);
    EXPECT_EQ(ErrorOfSave(wb, path), "") << c.formula;
  }
  // Parts of Excel 97 sheets that Excel 5.0 files do not have.
  TXLSWorkbook parts;
  LoadFile(parts, coretest::DataFile("sheetparts-lo.xls"));
  parts.SetVersion(xvExcel50);
  std::ofstream(path) << "old";
  const std::string refused = ErrorOfSave(parts, path);
  EXPECT_EQ(refused.rfind("The workbook can not be saved as Excel 5.0: sheet ", 0), 0u) << refused;
  EXPECT_NE(refused.find(" exist in Excel 97 files only"), std::string::npos) << refused;
  EXPECT_EQ(testsupport::ReadText(path), "old");
}

// xlwt's Excel 97 workbook with sheets named in Greek: saved as Excel 5.0 in
// a code page without Greek the save is refused and names the sheet (two
// sheets named "????" would be the same name); in the Greek code page the
// names are kept, as xlrd and LibreOffice read the copy.
TEST(VersionConversion, SheetNamesTheCodePageCanNotHoldRefuseAnExcel50Save) {
  coretest::TempDir dir;
  const std::string src = dir / "greek.xls", path = dir / "out5.xls";
  Tool("/usr/bin/python3 -c \"import sys, xlwt\nw = xlwt.Workbook()\n"
       "for name in ['Data', '\\u0391\\u03b8\\u03b7\\u03bd\\u03b1', '\\u03a0\\u03b1\\u03c4\\u03c1\\u03b1']:\n"
       "  w.add_sheet(name).write(0, 0, name)\n"
       "w.save(sys.argv[1])\" '" + src + "'");
  TXLSWorkbook wb;
  LoadFile(wb, src);
  ASSERT_EQ(wb.Sheets.Count(), 3);
  wb.SetTextCodePage(1252);
  wb.SetVersion(xvExcel50);
  std::ofstream(path) << "old";
  EXPECT_EQ(ErrorOfSave(wb, path),
            "The workbook can not be saved as Excel 5.0: the name of sheet 2: it has characters that Excel 5.0 text "
            "in code page 1252 can not hold");
  EXPECT_EQ(testsupport::ReadText(path), "old");
  wb.SetTextCodePage(1253);
  EXPECT_EQ(ErrorOfSave(wb, path), "");
  const std::string names =
      "['Data', '\u0391\u03b8\u03b7\u03bd\u03b1', '\u03a0\u03b1\u03c4\u03c1\u03b1']\n";
  EXPECT_EQ(Tool("/usr/bin/python3 -c \"import sys, xlrd\n"
                 "b = xlrd.open_workbook(sys.argv[1]); print(b.biff_version < 80, [s.name for s in b.sheets()])\" '" +
                 path + "'"),
            "True " + names);
  EXPECT_EQ(Tool("timeout 300 /usr/bin/python3 " + coretest::SourceDir() +
                 "/engine/book/tests/LibreOfficeListing.py '" + path + "' | grep '^sheet' | cut -d' ' -f2"),
            "Data\n\u0391\u03b8\u03b7\u03bd\u03b1\n\u03a0\u03b1\u03c4\u03c1\u03b1\n");
}

// Record identifiers of a written workbook's record stream.
std::vector<uint16_t> RecordIds(const std::string& path) {
  auto cf = cfb::CompoundFile::OpenFile(path);
  cfb::Stream* s = cf->Root().OpenStream(u"Workbook");
  std::vector<uint16_t> ids;
  if (!s) return ids;
  const std::vector<uint8_t>& b = s->Data();
  for (size_t p = 0; p + 4 <= b.size(); p += 4 + GetU16(&b[p + 2])) {
    if (GetU16(&b[p]) == 0 && GetU16(&b[p + 2]) == 0) break;
    ids.push_back(GetU16(&b[p]));
  }
  return ids;
}

// An EXTERNSHEET list too long for one record goes on in a CONTINUE record;
// read again, the CONTINUE belongs to the list and is not kept besides it.
TEST(LinkTables, LongExternSheetListReadsBackWithItsContinue) {
  coretest::TempDir dir;
  const std::string first = dir / "first.xls", second = dir / "second.xls";
  TXLSWorkbook wb;
  wb.Sheets.Add(0);
  TExternalNames& links = wb.FormulaHandler()->ExternalNames();
  wb.Sheets[0]->SetCellFormula(0, 0, "Sheet2!A1");
  for (int i = 1; i < 1500; ++i) links.AddExtSheet({0, 1, static_cast<uint16_t>(i % 2)});
  SaveFile(wb, first);
  TXLSWorkbook again;
  LoadFile(again, first);
  EXPECT_EQ(again.FormulaHandler()->ExternalNames().ExtSheetCount(), 1500);
  SaveFile(again, second);
  const std::vector<uint16_t> ids = RecordIds(second);
  EXPECT_EQ(RecordIds(first), ids);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 0x003C), 1);
  EXPECT_EQ(XlrdVerdict(second, Listing(again)).substr(0, 3), "OK ") << XlrdVerdict(second, Listing(again));
}

// LibreOffice's workbook of a thousand formulas (shared formulas, an array
// formula, IF with its jumps) saved as Excel 5.0 and that file as Excel 97:
// npm xlsx reads the formulas and cached values of the original from both.
TEST(VersionConversion, LibreOfficeFormulasThereAndBack) {
  coretest::TempDir dir;
  const std::string src = coretest::DataFile("libreoffice-book.xls"), out5 = dir / "out5.xls", out8 = dir / "out8.xls";
  const std::string expected = NpmFormulas(dir, src);
  TXLSWorkbook wb;
  LoadFile(wb, src);
  wb.SetVersion(xvExcel50);
  SaveFile(wb, out5);
  EXPECT_EQ(NpmFormulas(dir, out5), expected);
  // Text cells keep what the code page holds of them.
  TXLSWorkbook b5;
  LoadFile(b5, out5);
  EXPECT_EQ(XlrdVerdict(out5, Listing(b5)).substr(0, 3), "OK ") << XlrdVerdict(out5, Listing(b5));
  b5.SetVersion(xvExcel97);
  SaveFile(b5, out8);
  EXPECT_EQ(XlrdVerdict(out8, Listing(b5)).substr(0, 3), "OK ") << XlrdVerdict(out8, Listing(b5));
  EXPECT_EQ(NpmFormulas(dir, out8), expected);
}

// Array constants typed into formulas, saved as Excel 97 and as Excel 5.0:
// LibreOffice computes their values from both files, npm xlsx reads the
// formula texts of the Excel 97 one (it shows Excel 5.0 arrays, Gnumeric's
// too, as "{}"), the engine those of both; Gnumeric's own Excel 5.0 array
// constants come through a save as Excel 97.
TEST(ArrayConstants, TypedFormulasReadByOtherPrograms) {
  coretest::TempDir dir;
  const char* formulas[] = {"SUM({1,2;3,4})", "INDEX({10,20,30},1,2)", "COUNTA({\"x\",TRUE,#N/A})",
                            "SUM({-1.5;2.5})*2"};
  TXLSWorkbook wb;
  for (int i = 0; i < 4; ++i) wb.Sheets[0]->SetCellFormula(0, i, formulas[i]);
  SaveFile(wb, dir / "a8.xls");
  wb.SetVersion(xvExcel50);
  SaveFile(wb, dir / "a5.xls");
  std::string expected, ours;
  for (int i = 0; i < 4; ++i) {
    expected += "Sheet1!A" + std::to_string(i + 1) + "\t" + formulas[i] + "\t0\n";
    ours += "Sheet1!A" + std::to_string(i + 1) + "\t" + formulas[i] + "\n";
  }
  EXPECT_EQ(NpmFormulas(dir, dir / "a8.xls"), expected);
  for (const char* f : {"a8.xls", "a5.xls"}) {
    TXLSWorkbook again;
    LoadFile(again, dir / f);
    EXPECT_EQ(OurFormulas(again), ours) << f;
  }
  std::ofstream(dir / "typed.csv") << "\"=SUM({1,2;3,4})\"\n\"=COUNTA({\"\"x\"\",TRUE})\"\n";
  Tool("ssconvert --export-type=Gnumeric_Excel:excel_biff7 " + (dir / "typed.csv") + " " + (dir / "g5.xls") +
       " >/dev/null 2>&1");
  TXLSWorkbook g;
  LoadFile(g, dir / "g5.xls");
  // Typed into the Excel 5.0 workbook, an array constant takes that layout.
  g.Sheets[0]->SetCellFormula(1, 0, "SUM({5,6;7,8})");
  SaveFile(g, dir / "g5b.xls");
  g.SetVersion(xvExcel97);
  SaveFile(g, dir / "g8.xls");
  const std::string g8 = NpmFormulas(dir, dir / "g8.xls");
  EXPECT_NE(g8.find("!A1\tSUM({1,2;3,4})\t10\n"), std::string::npos) << g8;
  EXPECT_NE(g8.find("!A2\tCOUNTA({\"x\",TRUE})\t2\n"), std::string::npos) << g8;
  EXPECT_NE(g8.find("!B1\tSUM({5,6;7,8})\t0\n"), std::string::npos) << g8;
  // One LibreOffice run computes the values of the three files.
  Tool("cd " + dir.path + " && HOME=" + dir.path + " soffice --headless --norestore --convert-to csv --outdir " +
       (dir / "lo") + " " + (dir / "a8.xls") + " " + (dir / "a5.xls") + " " + (dir / "g5b.xls") + " >/dev/null 2>&1");
  EXPECT_EQ(Tool("cat " + (dir / "lo/a8.csv")), "10\n20\n3\n2\n");
  EXPECT_EQ(Tool("cat " + (dir / "lo/a5.csv")), "10\n20\n3\n2\n");
  EXPECT_EQ(Tool("head -1 " + (dir / "lo/g5b.csv")), "10,26\n");
}

// Gnumeric's Excel 5.0 page breaks saved as Excel 97: xlrd finds them at the
// same rows and columns, across the whole sheet, as in the original.
TEST(VersionConversion, PageBreaksOfExcel5KeepTheirPlaceInExcel97) {
  coretest::TempDir dir;
  const std::string src = coretest::DataFile("pagebreaks-gnumeric5.xls"), out8 = dir / "out8.xls";
  std::ofstream(dir / "breaks.py") << "import sys, xlrd\n"
                                      "b = xlrd.open_workbook(sys.argv[1], formatting_info=True)\n"
                                      "s = b.sheet_by_index(0)\n"
                                      "print(b.biff_version, s.horizontal_page_breaks, s.vertical_page_breaks)\n";
  const std::string check = "/usr/bin/python3 " + (dir / "breaks.py") + " ";
  EXPECT_EQ(Tool(check + src), "50 [(4, 0, 255), (20, 0, 255)] [(3, 0, 65535), (7, 0, 65535)]\n");
  TXLSWorkbook wb;
  LoadFile(wb, src);
  ASSERT_EQ(wb.Version(), xvExcel50);
  wb.SetVersion(xvExcel97);
  SaveFile(wb, out8);
  EXPECT_EQ(Tool(check + out8 + " 2>&1"), "80 [(4, 0, 255), (20, 0, 255)] [(3, 0, 65535), (7, 0, 65535)]\n");
  // The model keeps the breaks as they were read, and a second save writes the same.
  const TPrintSettings& ps = wb.Sheets[0]->PrintSettings;
  ASSERT_EQ(ps.HorizPagebreaks.Count(), 2);
  EXPECT_EQ(ps.HorizPagebreaks[0].Row, 3);
  EXPECT_EQ(ps.VertPagebreaks[1].Col, 6);
  SaveFile(wb, dir / "again.xls");
  EXPECT_EQ(Tool("cmp " + out8 + " " + (dir / "again.xls") + " && echo same"), "same\n");
}

// Notes go into an Excel 5.0 file as their cell and text, which xlrd reads
// back; what an Excel 5.0 note can not hold (an author, characters outside the
// code page) and other shapes refuse the save, naming the sheet and the note.
TEST(VersionConversion, NotesInExcel50Files) {
  coretest::TempDir dir;
  const std::string path = dir / "notes.xls";
  const struct {
    const char* what;
    std::u16string author, text;
    bool shape;
    const char* refusal;
  } cases[] = {
      {"plain", u"", u"Plain note\nsecond line", false, nullptr},
      {"author", u"QA", u"Plain note", false,
       "sheet Sheet1: the note of cell B3: the author of a note does not exist in Excel 5.0 files"},
      {"greek", u"", u"\u03a3\u03b7\u03bc\u03b5\u03af\u03c9\u03c3\u03b7", false,
       "sheet Sheet1: the note of cell B3: the text has characters that Excel 5.0 text in this code page can not "
       "hold"},
      {"line", u"", u"Plain note", true,
       "sheet Sheet1: drawings, pictures, controls and charts exist in Excel 97 files only"},
  };
  for (const auto& c : cases) {
    std::ofstream(path) << "old";
    TXLSWorkbook wb;
    wb.Sheets[0]->SetCellFloat(1, 2, 7.0);
    TDrwNote* note = wb.Sheets[0]->DrawingObjects->Notes.Add();
    note->SetCellCol(1);
    note->SetCellRow(2);
    note->SetText(c.text);
    note->SetAuthor(c.author);
    if (c.shape) wb.Sheets[0]->DrawingObjects->Basics.Add();
    wb.SetVersion(xvExcel50);
    const std::string error = ErrorOfSave(wb, path);
    if (c.refusal) {
      EXPECT_EQ(error, std::string("The workbook can not be saved as Excel 5.0: ") + c.refusal) << c.what;
      EXPECT_EQ(testsupport::ReadText(path), "old") << c.what;
      continue;
    }
    ASSERT_EQ(error, "") << c.what;
    EXPECT_EQ(Tool("/usr/bin/python3 -c \"import sys, xlrd\n"
                   "b = xlrd.open_workbook(sys.argv[1], formatting_info=True); s = b.sheet_by_index(0)\n"
                   "print(b.biff_version, s.cell_value(2, 1), {k: v.text for k, v in s.cell_note_map.items()})\" " +
                   path),
              "70 7.0 {(2, 1): 'Plain note\\nsecond line'}\n");
  }
  // An Excel 5.0 workbook saved as Excel 5.0 again: a note given to it goes
  // into the file, another shape refuses the save rather than being left out.
  for (bool shape : {false, true}) {
    TXLSWorkbook wb;
    LoadFile(wb, coretest::DataFile("calc-gnumeric-biff5.xls"));
    ASSERT_EQ(wb.Version(), xvExcel50);
    TDrwNote* note = wb.Sheets[0]->DrawingObjects->Notes.Add();
    note->SetCellCol(3);
    note->SetCellRow(0);
    note->SetText(u"Added to an Excel 5.0 file");
    if (shape) wb.Sheets[0]->DrawingObjects->Basics.Add();
    std::ofstream(path) << "old";
    const std::string error = ErrorOfSave(wb, path);
    if (shape) {
      EXPECT_EQ(error, "The workbook can not be saved as Excel 5.0: sheet " + Utf8(wb.Sheets[0]->GetName()) +
                           ": drawings, pictures, controls and charts exist in Excel 97 files only");
      EXPECT_EQ(testsupport::ReadText(path), "old");
      continue;
    }
    ASSERT_EQ(error, "");
    EXPECT_EQ(Tool("/usr/bin/python3 -c \"import sys, xlrd\n"
                   "s = xlrd.open_workbook(sys.argv[1], formatting_info=True).sheet_by_index(0)\n"
                   "print({k: v.text for k, v in s.cell_note_map.items()})\" " +
                   path),
              "{(0, 3): 'Added to an Excel 5.0 file'}\n");
  }
}
