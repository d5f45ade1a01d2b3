// Saves as Excel 4.0 and of Excel 3.0 and 4.0 workbooks in later versions:
// formulas and defined names go into the other version's layout, page setup
// comes back as it was, and what an Excel 4.0 file can not hold refuses the
// save. npm xlsx reads the formulas and names of the copies, xlrd their
// values, Gnumeric and LibreOffice open them.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "engine/book/tests/BookTestSupport.h"

using namespace xls;
using namespace booktest;

namespace {

std::string Tool(const std::string& cmd) { return coretest::RunShell(cmd); }

// npm xlsx's reading of the formulas, cell and name without their sheet.
std::string NpmFormulas(const coretest::TempDir& dir, const std::string& path) {
  return NpmFormulaLines(dir, path, false);
}

// An Excel 97 workbook of one sheet with formulas of every kind of result.
const char* kXlwtBook = R"PY(
import sys, xlwt
wb = xlwt.Workbook()
s = wb.add_sheet('Data')
for r in range(4):
    s.write(r, 0, r + 1); s.write(r, 1, (r + 1) * 10)
F = xlwt.Formula
s.write(0, 3, F('A1+B1*2')); s.write(1, 3, F('SUM(A1:B4)')); s.write(2, 3, F('IF(A2>1,"big","small")'))
s.write(3, 3, F('ROUND(B2/3,2)')); s.write(4, 3, F('AND(TRUE,A1=1)')); s.write(5, 3, F('1/0'))
s.write(6, 3, F('"x"&"y"&B2')); s.write(7, 3, F('MAX($A$1:A4)*-1'))
s.set_portrait(0); s.paper_size_code = 8
s.horz_page_breaks = [(5, 0, 255), (12, 0, 255)]; s.vert_page_breaks = [(2, 0, 65535)]
wb.save(sys.argv[1])
)PY";

std::string XlwtBook(const coretest::TempDir& dir) {
  std::ofstream(dir / "book.py") << kXlwtBook;
  const std::string path = dir / "xlwt.xls";
  Tool("/usr/bin/python3 " + (dir / "book.py") + " " + path);
  return path;
}

// What the engine calculates for every formula cell, as "cell<TAB>text".
std::string Calculated(TXLSWorkbook& wb) {
  std::string out;
  TSheet* sh = wb.Sheets[0];
  std::vector<std::pair<int, int>> cells;
  sh->Cells.ResetIterator();
  while (TCell* c = sh->Cells.Next())
    if (c->IsFormula()) cells.emplace_back(c->Col(), c->Row());
  for (auto [col, row] : cells)
    out += ColRowToRefStr(col, row, false, false) + "\t" + Utf8(sh->GetCellText(col, row)) + "\n";
  return out;
}

std::string PageSetup(TXLSWorkbook& wb) {
  const TPrintSettings& ps = wb.Sheets[0]->PrintSettings;
  std::string out = "paper " + std::to_string(static_cast<int>(ps.PaperSize())) + (ps.Options() & psoPortrait ? " portrait" : " landscape");
  for (int i = 0; i < ps.HorizPagebreaks.Count(); ++i) out += " row " + std::to_string(ps.HorizPagebreaks[i].Row);
  for (int i = 0; i < ps.VertPagebreaks.Count(); ++i) out += " col " + std::to_string(ps.VertPagebreaks[i].Col);
  return out;
}

}  // namespace

// xlwt's Excel 97 workbook and Gnumeric's Excel 5.0 copy of it, saved as
// Excel 4.0: npm xlsx reads the formulas of the original from the copy, xlrd
// the values, the engine calculates the same from it, and the page setup
// (landscape, A3, the manual breaks) comes back as it was.
TEST(Excel4Save, FormulasAndPageSetupOfLaterVersions) {
  coretest::TempDir dir;
  const std::string src8 = XlwtBook(dir), src5 = dir / "gnumeric5.xls";
  Tool("ssconvert --export-type=Gnumeric_Excel:excel_biff7 " + src8 + " " + src5 + " >/dev/null 2>&1");
  std::string expected;
  {
    TXLSWorkbook wb;
    LoadFile(wb, src8);
    expected = Calculated(wb);
  }
  const std::string formulas = NpmFormulas(dir, src8);
  ASSERT_NE(formulas.find("D2\tSUM(A1:B4)"), std::string::npos) << formulas;
  for (const std::string& src : {src8, src5}) {
    TXLSWorkbook wb;
    LoadFile(wb, src);
    const std::string setup = PageSetup(wb);
    EXPECT_EQ(setup, "paper 8 landscape row 4 row 11 col 1") << src;
    wb.SetVersion(xvExcel40);
    const std::string out = dir / "out4.xls";
    ASSERT_EQ(ErrorOfSave(wb, out), "") << src;
    // The formulas themselves, with the values calculated before the save.
    std::string lines;
    {
      std::istringstream in(NpmFormulas(dir, out));
      std::string line;
      while (std::getline(in, line))
        if (line.rfind("name\t", 0) != 0) lines += line.substr(0, line.rfind('\t')) + "\n";
    }
    std::string want;
    {
      std::istringstream in(formulas);
      std::string line;
      while (std::getline(in, line)) want += line.substr(0, line.rfind('\t')) + "\n";
    }
    EXPECT_EQ(lines, want) << src;
    const std::string listing = Listing(wb, false);
    EXPECT_EQ(XlrdVerdict(out, listing, false).substr(0, 3), "OK ") << XlrdVerdict(out, listing, false);
    TXLSWorkbook again;
    LoadFile(again, out);
    ASSERT_EQ(again.Version(), xvExcel40);
    EXPECT_EQ(Calculated(again), expected) << src;
    EXPECT_EQ(PageSetup(again), setup) << src;
    EXPECT_EQ(Tool("/usr/bin/python3 -c \"import sys, xlrd\n"
                   "s = xlrd.open_workbook(sys.argv[1], formatting_info=True).sheet_by_index(0)\n"
                   "print(s.horizontal_page_breaks, s.vertical_page_breaks)\" " + out),
              "[(5, 0, 255), (12, 0, 255)] [(2, 0, 65535)]\n");
    EXPECT_EQ(Tool("ssconvert " + out + " " + (dir / "g.csv") + " >/dev/null 2>&1 && sed -n 2p " + (dir / "g.csv")),
              "2,20,,110\n");
  }
}

// An Excel 3.0 and an Excel 4.0 worksheet with defined names (a reference, a
// number, the print area) and formulas that use them: saved as Excel 97 and
// as Excel 5.0, and the Excel 4.0 one saved as Excel 4.0 again, npm xlsx reads
// the same formulas, values and names as from the original.
TEST(Excel4Save, NamesOfExcel3And4WorkbooksInEveryVersion) {
  coretest::TempDir dir;
  for (const char* file : {"biff3-names.xls", "biff4-names.xls"}) {
    const std::string src = coretest::DataFile(file);
    const std::string expected = NpmFormulas(dir, src);
    ASSERT_NE(expected.find("name\tTotal\t$A$1:$A$4"), std::string::npos) << expected;
    const TExcelVersion targets[] = {xvExcel97, xvExcel50, xvExcel40};
    for (TExcelVersion v : targets) {
      if (v == xvExcel40 && std::string(file) == "biff3-names.xls") continue;
      TXLSWorkbook wb;
      LoadFile(wb, src);
      wb.SetVersion(v);
      const std::string out = dir / ("out" + std::to_string(v) + ".xls");
      ASSERT_EQ(ErrorOfSave(wb, out), "") << file << " as " << v;
      EXPECT_EQ(NpmFormulas(dir, out), expected) << file << " as " << v;
      TXLSWorkbook again;
      LoadFile(again, out);
      EXPECT_EQ(Utf8(again.Sheets[0]->GetCellText(1, 0)), "10") << file << " as " << v;
    }
  }
}

// What an Excel 4.0 file has no place for refuses the save, naming it, and
// leaves the file as it was.
TEST(Excel4Save, WhatExcel4CanNotHoldRefusesTheSave) {
  coretest::TempDir dir;
  const std::string path = dir / "kept.xls";
  const struct {
    const char* what;
    std::function<void(TXLSWorkbook&)> add;
    const char* message;
  } cases[] = {
      {"validation", [](TXLSWorkbook& wb) { wb.Sheets[0]->Validations.Add(); },
       "sheet Sheet1: data validations do not exist in Excel 4.0 files"},
      {"conditional format", [](TXLSWorkbook& wb) { wb.Sheets[0]->ConditionalFormats.Add(); },
       "sheet Sheet1: conditional formats do not exist in Excel 4.0 files"},
      {"hyperlink", [](TXLSWorkbook& wb) { wb.Sheets[0]->Hyperlinks.Add(); },
       "sheet Sheet1: hyperlinks do not exist in Excel 4.0 files"},
      {"merged cells",
       [](TXLSWorkbook& wb) {
         TCellArea* a = wb.Sheets[0]->MergedCells.Add();
         a->Col2 = 2;
       },
       "sheet Sheet1: merged cells do not exist in Excel 4.0 files"},
      {"name with a description",
       [](TXLSWorkbook& wb) {
         TInternalName* n = wb.FormulaHandler()->InternalNames().Add();
         n->SetName(u"Described");
         n->Definition = {0x1E, 0x01, 0x00};
         n->DefinitionSize = 3;
         n->Description = std::string("\0text", 5);
       },
       "defined name 1 (Described): menu, description, help and status texts of names do not exist in Excel 4.0 files"},
      {"function of Excel 5.0",
       [](TXLSWorkbook& wb) { wb.Sheets[0]->SetCellFormula(1, 1, "SUMIF(A1:A3,\">1\")"); },
       "cell Sheet1!B2: function SUMIF does not exist in Excel 4.0"},
      {"reference to another sheet",
       [](TXLSWorkbook& wb) {
         wb.Sheets.Add(0);
         wb.Sheets[0]->SetCellFormula(1, 1, "Sheet2!A1+1");
       },
       nullptr},
  };
  for (const auto& c : cases) {
    std::ofstream(path) << "old";
    TXLSWorkbook wb;
    wb.Sheets[0]->SetCellFloat(0, 0, 1.0);
    c.add(wb);
    wb.SetVersion(xvExcel40);
    const std::string error = ErrorOfSave(wb, path);
    if (c.message)
      EXPECT_EQ(error, std::string("The workbook can not be saved as Excel 4.0: ") + c.message) << c.what;
    else
      EXPECT_NE(error, "") << c.what;
    EXPECT_EQ(testsupport::ReadText(path), "old") << c.what;
  }
  // A workbook without them saves, and LibreOffice opens it.
  TXLSWorkbook plain;
  plain.Sheets[0]->SetCellFloat(0, 0, 5.0);
  plain.Sheets[0]->SetCellFormula(1, 0, "A1*3");
  plain.SetVersion(xvExcel40);
  ASSERT_EQ(ErrorOfSave(plain, path), "");
  Tool("cd " + dir.path + " && HOME=" + dir.path + " soffice --headless --norestore -env:UserInstallation=file://" +
       dir.path + "/lo-profile --convert-to csv --outdir " + (dir / "lo") + " " + path + " >/dev/null 2>&1");
  EXPECT_EQ(Tool("cat " + (dir / "lo/kept.csv")), "5,15\n");
}

// Workbooks in the 1904 date system, of Excel 97 (xlwt), Excel 5.0 (npm
// xlsx) and Excel 4.0 (npm xlsx's file with the 1904 record the format
// gives it), saved in every version the writer offers: xlrd reads each copy
// in the 1904 system with the same numbers, LibreOffice shows the same dates.
TEST(Excel4Save, DateSystemOfEveryVersion) {
  coretest::TempDir dir;
  std::ofstream(dir / "book1904.py") << "import sys, datetime, xlwt\n"
                                    "wb = xlwt.Workbook(); wb.dates_1904 = True\n"
                                    "s = wb.add_sheet('D')\n"
                                    "s.write(0, 0, datetime.date(2020, 5, 17), xlwt.easyxf(num_format_str='yyyy-mm-dd'))\n"
                                    "s.write(1, 0, 1.5)\n"
                                    "wb.save(sys.argv[1])\n";
  EXPECT_EQ(Tool("/usr/bin/python3 " + (dir / "book1904.py") + " " + (dir / "src6.xls") + " 2>&1"), "");
  std::ofstream(dir / "npm.js") << "const XLSX = require(process.argv[2] + '/xlsx');\n"
                                   "const wb = XLSX.utils.book_new();\n"
                                   "XLSX.utils.book_append_sheet(wb, XLSX.utils.aoa_to_sheet([[43968], [1.5]]), 'D');\n"
                                   "wb.Workbook = {WBProps: {date1904: true}};\n"
                                   "XLSX.writeFile(wb, process.argv[3], {bookType: process.argv[4]});\n";
  for (const char* t : {"biff5", "biff4"})
    Tool("node " + (dir / "npm.js") + " " + coretest::NodeModules() + " " + (dir / (std::string("src-") + t + ".xls")) +
         " " + t);
  std::rename((dir / "src-biff5.xls").c_str(), (dir / "src5.xls").c_str());
  // Its Excel 4.0 file has no 1904 record: the record goes in after the BOF.
  std::vector<uint8_t> biff4 = testsupport::ReadFile(dir / "src-biff4.xls");
  ASSERT_GT(biff4.size(), 10u);
  ASSERT_EQ(GetU16(biff4.data()), 0x0409);
  const std::vector<uint8_t> datemode = {0x22, 0x00, 0x02, 0x00, 0x01, 0x00};
  biff4.insert(biff4.begin() + 4 + GetU16(biff4.data() + 2), datemode.begin(), datemode.end());
  testsupport::WriteFile(dir / "src4.xls", biff4);
  const char* read = "/usr/bin/python3 -c \"import sys, xlrd\n"
                     "for f in sys.argv[1:]:\n"
                     "    b = xlrd.open_workbook(f); s = b.sheet_by_index(0)\n"
                     "    print(b.datemode, s.cell_value(0, 0), s.cell_value(1, 0))\"";
  std::string sources, copies, expected, files;
  for (TExcelVersion from : {xvExcel97, xvExcel50, xvExcel40}) {
    const std::string src = dir / ("src" + std::to_string(from) + ".xls");
    sources += " " + src;
    files += " " + src;
    for (TExcelVersion to : {xvExcel97, xvExcel50, xvExcel40}) {
      TXLSWorkbook wb;
      LoadFile(wb, src);
      EXPECT_TRUE(wb.Workbook.Date1904()) << from;
      wb.SetVersion(to);
      const std::string out = dir / ("out" + std::to_string(from) + "-" + std::to_string(to) + ".xls");
      SaveFile(wb, out);
      copies += " " + out;
      files += " " + out;
      // xlwt's date, 2020-05-17, is day 42506 of the 1904 system.
      expected += from == xvExcel97 ? "1 42506.0 1.5\n" : "1 43968.0 1.5\n";
    }
  }
  EXPECT_EQ(Tool(std::string(read) + sources), "1 42506.0 1.5\n1 43968.0 1.5\n1 43968.0 1.5\n");
  EXPECT_EQ(Tool(std::string(read) + copies), expected);
  Tool("cd " + dir.path + " && soffice -env:UserInstallation=file://" + dir.path +
       "/lo --headless --convert-to csv --outdir " + (dir / "csv") + files + " >/dev/null 2>&1");
  const std::string date = testsupport::ReadText(dir / "csv/src6.csv");
  EXPECT_EQ(date, "2020-05-17\n1.5\n");
  for (const char* to : {"6", "5", "4"})
    EXPECT_EQ(testsupport::ReadText(dir / ("csv/out6-" + std::string(to) + ".csv")), date) << to;
}

namespace {

std::string DrawingScript(const std::string& name) {
  return coretest::SourceDir() + "/engine/drawing/tests/" + name;
}

// The notes of the first sheet as xlrd reads them: cell, length and text.
std::string XlrdNotes(const std::string& files) {
  return Tool("/usr/bin/python3 -c \"import sys, xlrd\n"
              "for f in sys.argv[1:]:\n"
              "    s = xlrd.open_workbook(f, formatting_info=True).sheet_by_index(0)\n"
              "    for k in sorted(s.cell_note_map):\n"
              "        t = s.cell_note_map[k].text\n"
              "        print(k, len(t), repr(t[:30]), repr(t[-30:]))\" " +
              files);
}

// What LibreOffice shows of the drawings of each file (LibreOfficeShapes.py),
// each line without its file name; a note's line without the place of its box,
// which a file of Excel 4.0 does not hold. An office that gave nothing is asked again.
std::map<std::string, std::string> OfficeDrawings(const std::string& files) {
  const std::string cmd =
      "/usr/bin/python3 " + DrawingScript("LibreOfficeShapes.py") + " --geometry " + files + " 2>/dev/null";
  std::string out = Tool(cmd);
  if (out.find(": sheet ") == std::string::npos) out = Tool(cmd);
  std::map<std::string, std::string> byFile;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    const size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    std::istringstream words(line.substr(colon + 2));
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    std::string shown;
    for (size_t i = 0; i < w.size(); ++i)
      if (!(w[0] == "note" && (i == 2 || i == 3))) shown += (shown.empty() ? "" : " ") + w[i];
    byFile[line.substr(0, colon)] += shown + "\n";
  }
  return byFile;
}

}  // namespace

// An Excel 4.0 worksheet with notes (one of 2,100 characters, its text run on
// in a second NOTE record; one on an empty cell): the notes are the sheet's,
// and saved as Excel 97 and as Excel 5.0 xlrd and LibreOffice read the copy's
// notes as the original's. A save as Excel 4.0 is still refused.
TEST(Excel4Save, NotesOfExcel4WorkbooksInLaterVersions) {
  coretest::TempDir dir;
  const std::string src = coretest::DataFile("biff4-notes.xls");
  const std::string expected = XlrdNotes(src);
  ASSERT_NE(expected.find("(2, 2) 2100 'First line of a long note\\nCaf"), std::string::npos) << expected;
  {
    TXLSWorkbook wb;
    LoadFile(wb, src);
    TDrawingObjects& objects = *wb.Sheets[0]->DrawingObjects;
    ASSERT_EQ(objects.Notes.Count(), 3);
    EXPECT_EQ(Utf8(objects.Notes.Items(0)->GetText()), "A short note");
    EXPECT_EQ(objects.Notes.Items(1)->GetCellCol(), 2);
    EXPECT_EQ(objects.Notes.Items(1)->GetText().size(), 2100u);
    EXPECT_EQ(objects.Notes.Items(2)->GetCellRow(), 4);
    wb.SetVersion(xvExcel40);
    EXPECT_EQ(ErrorOfSave(wb, dir / "out4.xls"),
              "The workbook can not be saved as Excel 4.0: sheet Sheet1: drawings, notes, pictures, controls and "
              "charts are not written in Excel 4.0 files");
  }
  std::string copies;
  for (TExcelVersion v : {xvExcel97, xvExcel50}) {
    TXLSWorkbook wb;
    LoadFile(wb, src);
    wb.SetVersion(v);
    const std::string out = dir / ("notes" + std::to_string(v) + ".xls");
    ASSERT_EQ(ErrorOfSave(wb, out), "") << v;
    EXPECT_EQ(XlrdNotes(out), expected) << v;
    TXLSWorkbook again;
    LoadFile(again, out);
    // Notes of Excel 5.0 files stay records as read.
    if (v == xvExcel97) {
      EXPECT_EQ(again.Sheets[0]->DrawingObjects->Notes.Count(), 3);
    }
    EXPECT_EQ(Utf8(again.Sheets[0]->GetCellText(2, 2)), "noted") << v;
    copies += " " + out;
  }
  if (Tool("command -v soffice").empty()) GTEST_SKIP() << "LibreOffice is not installed";
  std::map<std::string, std::string> shown = OfficeDrawings(src + copies);
  const std::string original = shown["biff4-notes.xls"];
  EXPECT_NE(original.find("note C3 2100 0 First_line_of_a_long"), std::string::npos) << original;
  EXPECT_EQ(shown["notes6.xls"], original);
  EXPECT_EQ(shown["notes5.xls"], original);
}

// An Excel 4.0 worksheet with a line, a rectangle, an oval and a text box in
// the automatic look, and notes: they are shapes of the sheet's drawing, and
// saved as Excel 97 LibreOffice shows the same shapes at the same cells as in
// the original, the text box with its text, and xlrd reads the same notes.
// Excel 5.0 has no place for the shapes and Excel 4.0 none for a drawing:
// those saves are refused.
TEST(Excel4Save, DrawingObjectsOfExcel4WorkbooksInExcel97) {
  coretest::TempDir dir;
  const std::string src = coretest::DataFile("biff4-objects.xls");
  const std::string out = dir / "objects.xls";
  {
    TXLSWorkbook wb;
    LoadFile(wb, src);
    TSheet& sheet = *wb.Sheets[0];
    ASSERT_EQ(sheet.DrawingObjects->Texts.Count(), 1);
    EXPECT_EQ(Utf8(sheet.DrawingObjects->Texts.Items(0)->GetText()), "Hello box\nsecond line!");
    ASSERT_EQ(sheet.DrawingObjects->Basics.Count(), 3);
    EXPECT_EQ(sheet.DrawingObjects->Basics.Items(0)->GetShapeType(), bstLine);
    EXPECT_TRUE(sheet.DrawingObjects->Basics.Items(0)->GetFlipVertical());
    EXPECT_EQ(sheet.DrawingObjects->Basics.Items(1)->GetShapeType(), bstRectangle);
    EXPECT_EQ(sheet.DrawingObjects->Basics.Items(1)->GetCol1Offset(), 0.25);
    EXPECT_EQ(sheet.DrawingObjects->Basics.Items(2)->GetShapeType(), bstEllipse);
    EXPECT_EQ(sheet.DrawingObjects->Notes.Count(), 3);
    for (TExcelVersion refused : {xvExcel50, xvExcel40}) {
      wb.SetVersion(refused);
      EXPECT_NE(ErrorOfSave(wb, out), "") << refused;
    }
    wb.SetVersion(xvExcel97);
    ASSERT_EQ(ErrorOfSave(wb, out), "");
  }
  EXPECT_EQ(XlrdNotes(out), XlrdNotes(src));
  TXLSWorkbook again;
  LoadFile(again, out);
  EXPECT_EQ(again.Sheets[0]->Drawing->GetShapeCount(), 7);
  EXPECT_EQ(again.Sheets[0]->DrawingObjects->Texts.Count(), 1);
  if (Tool("command -v soffice").empty()) GTEST_SKIP() << "LibreOffice is not installed";
  // The office reads the shapes of an Excel 4.0 file into shapes of their
  // own kind and those of Excel 97 into shapes of a geometry: a text box is a
  // rectangle with a text in both.
  std::map<std::string, std::string> shown = OfficeDrawings(src + " " + out);
  for (auto& [file, listing] : shown)
    for (const char* kind : {"RectangleShape", "EllipseShape"}) {
      const std::string named = std::string(" ") + kind + " ";
      for (size_t at; (at = listing.find(named)) != std::string::npos;)
        listing.replace(at, named.size(), kind[0] == 'R' ? " CustomShape/rectangle " : " CustomShape/ellipse ");
    }
  for (size_t at; (at = shown["objects.xls"].find("/mso-spt202 ")) != std::string::npos;)
    shown["objects.xls"].replace(at, 12, "/rectangle ");
  const std::string original = shown["biff4-objects.xls"];
  EXPECT_NE(original.find("shape LineShape/rising B2:D5 0 0 -\n"), std::string::npos) << original;
  EXPECT_NE(original.find("shape CustomShape/rectangle E7:H10 22 0 Hello_box\n"), std::string::npos) << original;
  EXPECT_NE(original.find("note C3 2100 0 First_line_of_a_long"), std::string::npos) << original;
  EXPECT_EQ(shown["objects.xls"], original);
}

// Objects of Excel 4.0 files that a drawing of Excel 97 can not take as they
// are stay as their records: a save as Excel 97 or Excel 5.0 is refused,
// naming the sheet, the object and why, and leaves the file as it was. Beside
// the arc, the text box is a shape of the drawing.
TEST(Excel4Save, ObjectsThatAreNotConvertedRefuseTheSave) {
  coretest::TempDir dir;
  const std::string path = dir / "kept.xls";
  const struct {
    const char* file;
    const char* refusal;
  } cases[] = {
      {"biff4-arc.xls", "the arc (object 2) at I2: objects of this kind are not converted from Excel 4.0 files"},
      {"biff4-button.xls", "the button (object 1) at I6: objects of this kind are not converted from Excel 4.0 files"},
      {"biff4-metafile.xls", "the picture (object 1) at I2: images other than bitmaps for Windows are not converted"},
      {"biff4-formatted.xls",
       "the rectangle (object 1) at E13: a fill or line of its own colour, pattern or weight is not converted"},
  };
  for (const auto& c : cases)
    for (TExcelVersion v : {xvExcel97, xvExcel50}) {
      TXLSWorkbook wb;
      LoadFile(wb, coretest::DataFile(c.file));
      EXPECT_EQ(wb.Sheets[0]->DrawingObjects->Texts.Count(), std::string(c.file) == "biff4-arc.xls" ? 1 : 0);
      std::ofstream(path) << "old";
      wb.SetVersion(v);
      EXPECT_EQ(ErrorOfSave(wb, path), std::string("The workbook can not be saved as ") +
                                           (v == xvExcel97 ? "Excel 97" : "Excel 5.0") + ": sheet Sheet1: " +
                                           c.refusal)
          << c.file;
      EXPECT_EQ(testsupport::ReadText(path), "old") << c.file;
    }
}

namespace {

using TRecordList = std::vector<std::pair<uint16_t, std::vector<uint8_t>>>;

// The records of a plain record stream, and the stream of a list of records.
TRecordList PlainRecords(const std::vector<uint8_t>& file) {
  TRecordList out;
  for (size_t at = 0; at + 4 <= file.size();) {
    const size_t length = GetU16(file.data() + at + 2);
    out.push_back({GetU16(file.data() + at), {file.begin() + at + 4, file.begin() + at + 4 + length}});
    at += 4 + length;
  }
  return out;
}

std::vector<uint8_t> PlainStream(const TRecordList& records) {
  std::vector<uint8_t> out;
  for (const auto& [id, body] : records) {
    out.insert(out.end(), {uint8_t(id), uint8_t(id >> 8), uint8_t(body.size()), uint8_t(body.size() >> 8)});
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

// The n-th record of an id.
std::vector<uint8_t>& RecordOf(TRecordList& records, uint16_t id, int n) {
  for (auto& [rid, body] : records)
    if (rid == id && n-- == 0) return body;
  throw std::runtime_error("no such record");
}

}  // namespace

// Damaged objects and notes of an Excel 4.0 sheet: the workbook loads, what
// is damaged stays as its record, and a save as Excel 97 is refused naming
// it; a note whose text ends before its length keeps the text there is.
TEST(Excel4Save, DamagedObjectsAndNotesStayRecords) {
  coretest::TempDir dir;
  const TRecordList original = PlainRecords(testsupport::ReadFile(coretest::DataFile("biff4-objects.xls")));
  const struct {
    const char* what;
    std::function<void(TRecordList&)> damage;
    const char* refusal;  // nullptr: the save works
  } cases[] = {
      {"text box cut short", [](TRecordList& r) { RecordOf(r, 0x005D, 3).resize(20); },
       "an object: the record is too short"},
      {"text longer than the record", [](TRecordList& r) { PutU16(RecordOf(r, 0x005D, 3).data() + 44, 200); },
       "the text box (object 4) at E7: its text and formatting runs do not fill the record"},
      {"runs out of order",
       [](TRecordList& r) {
         std::vector<uint8_t>& b = RecordOf(r, 0x005D, 3);
         PutU16(b.data() + b.size() - 4, 0);
       },
       "the text box (object 4) at E7: its formatting runs are not in the order of its text"},
      {"corner past the last column", [](TRecordList& r) { PutU16(RecordOf(r, 0x005D, 1).data() + 18, 300); },
       "the rectangle (object 2) at E2: its corners are not cells of the sheet in order"},
      {"note cut short", [](TRecordList& r) { RecordOf(r, 0x001C, 0).resize(4); },
       "a note kept as its record (cell A1) is not converted"},
      {"rest of a note missing",
       [](TRecordList& r) {
         for (size_t i = 0; i < r.size(); ++i)
           if (r[i].first == 0x001C && GetU16(r[i].second.data()) == 0xFFFF) r.erase(r.begin() + i);
       },
       nullptr},
  };
  for (const auto& c : cases) {
    TRecordList records = original;
    c.damage(records);
    const std::string src = dir / "damaged.xls", out = dir / "out.xls";
    testsupport::WriteFile(src, PlainStream(records));
    TXLSWorkbook wb;
    ASSERT_EQ(testsupport::ErrorOf([&] { LoadFile(wb, src); }), "") << c.what;
    EXPECT_EQ(Utf8(wb.Sheets[0]->GetCellText(2, 2)), "noted") << c.what;
    std::ofstream(out) << "old";
    wb.SetVersion(xvExcel97);
    const std::string error = ErrorOfSave(wb, out);
    if (c.refusal) {
      EXPECT_EQ(error, std::string("The workbook can not be saved as Excel 97: sheet Sheet1: ") + c.refusal) << c.what;
      EXPECT_EQ(testsupport::ReadText(out), "old") << c.what;
      continue;
    }
    ASSERT_EQ(error, "") << c.what;
    EXPECT_NE(XlrdNotes(out).find("(2, 2) 2048 'First line of a long note"), std::string::npos) << XlrdNotes(out);
  }
}

// Rows inserted above them move the shapes and notes of an Excel 4.0 sheet
// with their cells, and the copy saved as Excel 97 has them there.
TEST(Excel4Save, ShapesAndNotesOfExcel4SheetsFollowInsertedRows) {
  coretest::TempDir dir;
  TXLSWorkbook wb;
  LoadFile(wb, coretest::DataFile("biff4-objects.xls"));
  wb.Sheets[0]->InsertRows(0, 2);
  wb.SetVersion(xvExcel97);
  const std::string out = dir / "moved.xls";
  ASSERT_EQ(ErrorOfSave(wb, out), "");
  TXLSWorkbook again;
  LoadFile(again, out);
  EXPECT_EQ(Utf8(again.Sheets[0]->GetCellText(2, 4)), "noted");
  EXPECT_EQ(again.Sheets[0]->DrawingObjects->Texts.Items(0)->GetRow1(), 8);
  const std::string notes = XlrdNotes(out);
  EXPECT_NE(notes.find("(2, 0) 12 'A short note'"), std::string::npos) << notes;
  EXPECT_NE(notes.find("(4, 2) 2100 "), std::string::npos) << notes;
}

// The pictures of an Excel 4.0 worksheet, bitmaps of 24 and of 8 bits a
// pixel: saved as Excel 97 they are pictures of the drawing, which LibreOffice shows at the cells, in the size
// and with the pixels of the original.
TEST(Excel4Save, BitmapPicturesOfExcel4WorkbooksInExcel97) {
  coretest::TempDir dir;
  const std::string src = coretest::DataFile("biff4-picture.xls");
  const std::string out = dir / "picture.xls";
  TXLSWorkbook wb;
  LoadFile(wb, src);
  ASSERT_EQ(wb.Sheets[0]->DrawingObjects->Pictures.Count(), 2);
  EXPECT_EQ(wb.Sheets[0]->DrawingObjects->Pictures.Items(1)->GetPictureId(), 2);
  wb.SetVersion(xvExcel97);
  ASSERT_EQ(ErrorOfSave(wb, out), "");
  if (Tool("command -v soffice").empty()) GTEST_SKIP() << "LibreOffice is not installed";
  std::map<std::string, std::string> shown = OfficeDrawings(src + " " + out);
  const std::string original = shown["biff4-picture.xls"];
  EXPECT_NE(original.find("shape GraphicObjectShape/3x2/"), std::string::npos) << original;
  EXPECT_NE(original.find(" I2:J3 0 0 -\n"), std::string::npos) << original;
  EXPECT_NE(original.find("shape GraphicObjectShape/5x1/"), std::string::npos) << original;
  EXPECT_EQ(shown["picture.xls"], shown["biff4-picture.xls"]);
}
