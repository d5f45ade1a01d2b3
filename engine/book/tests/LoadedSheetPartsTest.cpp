// Loaded workbooks' validations, conditional formats, hyperlinks, auto-filters
// and drawings: saved again, moved with rows, columns and cells, and checked
// with LibreOffice, Gnumeric and xlrd.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "engine/book/Sheet.h"
#include "engine/book/XLSWorkbook.h"
#include "engine/book/tests/BookTestSupport.h"
#include "platform/cfb/CompoundFile.h"

namespace {

using namespace xls;
using namespace booktest;
using coretest::DataFile;
using coretest::RunShell;

std::string Script(const std::string& name) { return coretest::TestFile(name); }

// Per worksheet substream, the order in which merged cells, conditional
// formats, hyperlinks and validations first appear ("M C H V").
std::vector<std::string> PartOrder(const std::vector<Rec>& recs) {
  std::vector<std::string> sheets;
  bool inSheet = false;
  for (const Rec& r : recs) {
    if (r.Id == 0x0809 && r.Data.size() >= 4) {
      inSheet = GetU16(&r.Data[2]) == 0x10;
      if (inSheet) sheets.emplace_back();
      continue;
    }
    if (!inSheet) continue;
    static const std::map<uint16_t, char> kinds = {{0x00E5, 'M'}, {0x01B0, 'C'}, {0x01B8, 'H'}, {0x01B2, 'V'}};
    auto k = kinds.find(r.Id);
    if (k != kinds.end() && sheets.back().find(k->second) == std::string::npos) sheets.back() += k->second;
  }
  return sheets;
}

const char* kXlrdLinks =
    "\"import sys, xlrd\n"
    "for f in sys.argv[1:]:\n"
    "  b = xlrd.open_workbook(f, formatting_info=True)\n"
    "  for s in b.sheets():\n"
    "    for h in s.hyperlink_list:\n"
    "      print(s.name, h.frowx, h.fcolx, h.lrowx, h.lcolx, h.type, h.url_or_path, h.desc, h.textmark)\n"
    "  print('--')\" ";

// The Gnumeric view of validations and conditional formats (its own XML).
const char* kGnumericParts = R"(import sys, gzip, subprocess, re
for path in sys.argv[1:]:
    out = path + ".gnumeric"
    subprocess.run(["ssconvert", "--export-type=Gnumeric_XmlIO:sax", path, out], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    text = gzip.open(out).read().decode()
    print(sorted(l.strip() for l in text.splitlines()
                 if re.search("Validation|Expression|Condition|gnm:Filter|gnm:HyperLink", l)))
)";

// Fixtures of LibreOffice and Gnumeric, read and saved: every validation,
// conditional format, hyperlink and filter range is there again for
// LibreOffice, Gnumeric and xlrd, and the sheet writes them in the order
// merged cells, conditional formats, hyperlinks, validations.
TEST(LoadedSheetParts, OtherProgramsSeeThemAgainAfterASave) {
  coretest::TempDir dir;
  const std::vector<std::string> fixtures = {"sheetparts-lo.xls", "sheetparts-gnumeric.xls",
                                             "writer-kept-records.xls"};
  std::string files;
  for (size_t i = 0; i < fixtures.size(); ++i) {
    std::string src = dir / ("src" + std::to_string(i) + ".xls"), out = dir / ("out" + std::to_string(i) + ".xls");
    RunShell("cp '" + DataFile(fixtures[i]) + "' '" + src + "'");
    TXLSWorkbook wb;
    LoadFile(wb, src);
    for (int s = 0; s < wb.Sheets.Count(); ++s) wb.Sheets[s]->RecalcFormulas = false;
    SaveFile(wb, out);
    files += " '" + src + "' '" + out + "'";
    for (const std::string& order : PartOrder(Records(out))) {
      std::string expected;
      for (char k : std::string("MCHV"))
        if (order.find(k) != std::string::npos) expected += k;
      EXPECT_EQ(order, expected) << fixtures[i];
    }
  }
  EXPECT_EQ(PartOrder(Records(dir / "out0.xls")), (std::vector<std::string>{"CV", "H", ""}));

  std::string lo = RunShell("/usr/bin/python3 " + Script("SheetPartsListing.py") + files);
  for (size_t i = 0; i < fixtures.size(); ++i) {
    std::string a = ListingOf(lo, "src" + std::to_string(i) + ".xls");
    EXPECT_NE(a.find("cf "), std::string::npos) << fixtures[i] << "\n" << lo;
    EXPECT_NE(a.find("link "), std::string::npos) << fixtures[i];
    EXPECT_NE(a.find("filter "), std::string::npos) << fixtures[i];
    EXPECT_EQ(ListingOf(lo, "out" + std::to_string(i) + ".xls"), a) << fixtures[i];
  }

  // xlrd does not apply a file link's up-level count: the Gnumeric file's
  // "..\abs.txt" comes back as up-level 1 and "abs.txt", which LibreOffice
  // showed above as the same "../abs.txt".
  for (int i : {0, 2}) {
    std::string pair = " '" + dir / ("src" + std::to_string(i) + ".xls") + "' '" +
                       dir / ("out" + std::to_string(i) + ".xls") + "'";
    std::string links = RunShell("/usr/bin/python3 -c " + std::string(kXlrdLinks) + pair);
    size_t cut = links.find("--\n");
    ASSERT_NE(cut, std::string::npos) << links;
    EXPECT_NE(links.find("https://example.org"), std::string::npos) << links;
    EXPECT_EQ(links.substr(cut + 3), links.substr(0, cut + 3)) << links;
  }

  std::ofstream(dir / "gnumeric.py") << kGnumericParts;
  for (size_t i = 0; i < fixtures.size(); ++i) {
    std::string pair = " '" + dir / ("src" + std::to_string(i) + ".xls") + "' '" +
                       dir / ("out" + std::to_string(i) + ".xls") + "'";
    std::string seen = RunShell("cd '" + dir.path + "' && /usr/bin/python3 gnumeric.py" + pair);
    size_t cut = seen.find('\n');
    ASSERT_NE(cut, std::string::npos) << seen;
    EXPECT_EQ(seen.substr(cut + 1), seen.substr(0, cut + 1)) << fixtures[i];
  }
}

// A loaded sheet's validations and conditional formats follow inserted and
// deleted rows and columns and copied and moved cells, also to another sheet,
// as LibreOffice reads the saved file; hyperlinks follow inserted and
// deleted rows (the link of a deleted row goes with it).
TEST(LoadedSheetParts, ValidationsAndConditionalFormatsFollowRowsColumnsAndCells) {
  coretest::TempDir dir;
  TXLSWorkbook wb;
  LoadFile(wb, DataFile("sheetparts-lo.xls"));
  ASSERT_EQ(wb.Sheets.Count(), 3);
  TSheet& checks = *wb.Sheets[0];
  checks.InsertRows(0, 2);
  checks.DeleteColumns(3, 3);
  // Hyperlinks stay on their cells: one row inserted before A2, row 1 deleted.
  TSheet& links = *wb.Sheets[1];
  links.InsertRows(1, 1);
  links.DeleteRows(0, 0);
  wb.CopyCells(0, 1, 2, 1, 2, 0, 7, 0, 0x80);       // B3 -> H1, its validation only
  wb.MoveCells(0, 0, 2, 0, 11, 1, 4, 0, 0x80);      // A3:A12 -> Links!E1, validations
  wb.CopyCells(0, 4, 2, 4, 11, 1, 2, 0, 0x40);      // E3:E12 -> Links!C1, conditional formats
  for (int s = 0; s < wb.Sheets.Count(); ++s) wb.Sheets[s]->RecalcFormulas = false;
  SaveFile(wb, dir / "moved.xls");
  std::string seen = RunShell("/usr/bin/python3 " + Script("SheetPartsListing.py") + " '" + (dir / "moved.xls") + "'");
  // Rows 1-2 inserted and column D deleted: the list of column A (now
  // moved to Links!E1:E10) was A3:A12, the whole-number rule B3:B7 (and its
  // copy in H1), the length rule D4:D6; D1's rule went with its column; the
  // conditional formats were on F and G.
  // xlrd also sees the link of a kind LibreOffice does not show, kept as its record.
  EXPECT_EQ(RunShell("/usr/bin/python3 -c \"import sys, xlrd\n"
                     "for h in xlrd.open_workbook(sys.argv[1]).sheet_by_name('Links').hyperlink_list:\n"
                     "  print(h.frowx, h.lrowx, h.fcolx, h.desc)\" '" + (dir / "moved.xls") + "'"),
            "1 1 0 Mail\n2 2 0 Inside\n3 3 0 Up two\n4 4 0 Absolute\n");
  EXPECT_EQ(ListingOf(seen, "moved.xls"), R"(val Checks!H1 of:cell-content-is-whole-number() and cell-content-is-between(1,100)
val Checks!B3 of:cell-content-is-whole-number() and cell-content-is-between(1,100)
val Checks!C3 of:cell-content-is-in-list([$Links.$A$1:.$A$4])
val Checks!B4 of:cell-content-is-whole-number() and cell-content-is-between(1,100)
val Checks!C4 of:cell-content-is-in-list([$Links.$A$1:.$A$4])
val Checks!D4 of:cell-content-text-length()<=5
val Checks!B5 of:cell-content-is-whole-number() and cell-content-is-between(1,100)
val Checks!C5 of:cell-content-is-in-list([$Links.$A$1:.$A$4])
val Checks!D5 of:cell-content-text-length()<=5
val Checks!B6 of:cell-content-is-whole-number() and cell-content-is-between(1,100)
val Checks!D6 of:cell-content-text-length()<=5
val Checks!B7 of:cell-content-is-whole-number() and cell-content-is-between(1,100)
val Links!E1 of:cell-content-is-in-list("red";"green";"blue")
link Links!A2 mailto:someone@example.org
val Links!E2 of:cell-content-is-in-list("red";"green";"blue")
link Links!A3 #Checks.B2
val Links!E3 of:cell-content-is-in-list("red";"green";"blue")
val Links!E4 of:cell-content-is-in-list("red";"green";"blue")
link Links!A5 ../abs.txt
val Links!E5 of:cell-content-is-in-list("red";"green";"blue")
val Links!E6 of:cell-content-is-in-list("red";"green";"blue")
val Links!E7 of:cell-content-is-in-list("red";"green";"blue")
val Links!E8 of:cell-content-is-in-list("red";"green";"blue")
val Links!E9 of:cell-content-is-in-list("red";"green";"blue")
val Links!E10 of:cell-content-is-in-list("red";"green";"blue")
cf Checks!E3:Checks!E12 between(3,9)|>20
cf Checks!F3:Checks!F6 formula-is(MOD([.K3];2)=0)
cf Links!C1:Links!C10 between(3,9)|>20
filter Filter!A1:Filter!B6
)") << seen;
}

// The drawing records of one worksheet as DrawingRecords.py prints them.
std::string DrawingOf(const std::string& all, int sheet) {
  std::string start = "sheet " + std::to_string(sheet) + "\n", next = "sheet " + std::to_string(sheet + 1) + "\n";
  size_t from = all.find(start);
  if (from == std::string::npos) return "";
  size_t to = all.find(next, from);
  return all.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// What LibreOffice finds of notes, shapes, pictures, controls and charts.
std::string DrawingCensus(const std::string& dir, const std::string& files) {
  RunShell("cd '" + dir + "' && soffice --headless --norestore -env:UserInstallation=file://" + dir +
           "/profile --convert-to fods --outdir census " + files + " >/dev/null 2>&1");
  return RunShell("cd '" + dir + "/census' && for f in *.fods; do echo $f; grep -o '<office:annotation\\|"
                  "<draw:custom-shape\\|<draw:ellipse\\|<draw:rect\\|<draw:line\\|<draw:g>\\|<draw:frame\\|"
                  "<draw:control\\|<draw:image\\|<draw:object\\|<form:[a-z]*' $f | sort | uniq -c; done");
}

std::string Section(const std::string& census, const std::string& file) {
  size_t from = census.find(file + "\n");
  if (from == std::string::npos) return "";
  from += file.size() + 1;
  size_t to = census.find(".fods\n", from);
  to = to == std::string::npos ? census.size() : census.rfind('\n', to) + 1;
  return census.substr(from, to - from);
}

// A LibreOffice workbook with notes, a text box, shapes, a picture, form
// controls and a chart goes through the drawing model of its sheets: saved
// again, its drawing records are those of the file (the shape counts,
// picture identifiers and text forms the drawing rebuilds aside; controls
// are rebuilt and compared by what LibreOffice shows), and notes and
// controls added to the loaded sheets appear (the notes for xlrd: this
// LibreOffice does not show the notes of its own file either).
TEST(LoadedDrawings, ShapesNotesControlsAndChartSurviveASaveAndNewOnesAppear) {
  coretest::TempDir dir;
  const std::string src = dir / "original.xls";
  RunShell("cp '" + coretest::SourceDir() + "/engine/drawing/tests/data/lo-drawings.xls' '" + src + "'");
  TXLSWorkbook wb;
  LoadFile(wb, src);
  ASSERT_EQ(wb.Sheets.Count(), 4);
  // The items bound while reading: two notes and a text box, five controls.
  TSheet& notes = *wb.Sheets[0];
  TSheet& controls = *wb.Sheets[2];
  EXPECT_EQ(notes.DrawingObjects->Notes.Count(), 2);
  EXPECT_EQ(notes.DrawingObjects->Texts.Count(), 1);
  EXPECT_EQ(controls.ControlsObjects->Buttons.Count(), 1);
  EXPECT_EQ(controls.ControlsObjects->CheckBoxes.Count(), 1);
  EXPECT_EQ(controls.ControlsObjects->RadioButtons.Count(), 1);
  EXPECT_EQ(controls.ControlsObjects->ListBoxes.Count() + controls.ControlsObjects->ComboBoxes.Count(), 2);
  for (int s = 0; s < wb.Sheets.Count(); ++s) wb.Sheets[s]->RecalcFormulas = false;
  SaveFile(wb, dir / "saved.xls");

  const std::string dump = "/usr/bin/python3 " + Script("DrawingRecords.py") + " ";
  std::string before = RunShell(dump + "'" + src + "'"), after = RunShell(dump + "'" + (dir / "saved.xls") + "'");
  EXPECT_NE(before.find("chart "), std::string::npos) << before;
  for (int sheet : {0, 1, 3}) EXPECT_EQ(DrawingOf(after, sheet), DrawingOf(before, sheet)) << "sheet " << sheet;

  TDrwNote* note = notes.DrawingObjects->Notes.Add();
  note->SetText(u"Added later");
  note->SetAuthor(u"QA");
  note->SetCellCol(5);
  note->SetCellRow(9);
  controls.ControlsObjects->ListBoxes.Add()->SetSourceArea("A1:A3");
  SaveFile(wb, dir / "added.xls");

  const std::string xlrdNotes =
      "/usr/bin/python3 -c \"import sys, xlrd\n"
      "s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)\n"
      "for k in sorted(s.cell_note_map): print(k, s.cell_note_map[k].text)\" ";
  EXPECT_EQ(RunShell(xlrdNotes + "'" + (dir / "saved.xls") + "'"),
            "(0, 1) First note\n(4, 3) Second note, a little longer\n");
  EXPECT_EQ(RunShell(xlrdNotes + "'" + (dir / "added.xls") + "'"),
            "(0, 1) First note\n(4, 3) Second note, a little longer\n(9, 5) Added later\n");

  std::string census = DrawingCensus(dir.path, "original.xls saved.xls added.xls");
  std::string original = Section(census, "original.fods");
  EXPECT_NE(original.find("draw:control"), std::string::npos) << census;
  EXPECT_EQ(Section(census, "saved.fods"), original) << census;
  std::string added = Section(census, "added.fods");
  auto count = [](const std::string& section, const std::string& what) {
    size_t at = section.find(" " + what + "\n");
    if (at == std::string::npos) return 0;
    size_t start = section.rfind('\n', at);
    return std::stoi(section.substr(start == std::string::npos ? 0 : start + 1, at));
  };
  EXPECT_EQ(count(added, "<form:listbox"), count(original, "<form:listbox") + 1) << census;
}

// Shapes moved to another sheet take their items with them: the source
// sheet keeps no item of a shape it no longer has.
TEST(LoadedDrawings, ItemsFollowTheirShapesToAnotherSheet) {
  TXLSWorkbook wb;
  LoadFile(wb, coretest::SourceDir() + "/engine/drawing/tests/data/lo-drawings.xls");
  TSheet& notes = *wb.Sheets[0];
  TSheet& shapes = *wb.Sheets[1];
  int before = shapes.DrawingObjects->Notes.Count();
  wb.MoveCells(0, 0, 0, 255, 65535, 1, 0, 0, 0x10);
  EXPECT_EQ(notes.DrawingObjects->Notes.Count(), 0);
  EXPECT_EQ(notes.DrawingObjects->Texts.Count(), 0);
  EXPECT_EQ(shapes.DrawingObjects->Notes.Count(), before + 2);
  for (TDrwNote* n : shapes.DrawingObjects->Notes) EXPECT_NE(n->BoundShape(), nullptr);
}

// A damaged workbook (found by the load fuzz target) whose drawings leave the
// picture store without the cluster of one of them: emptying the workbook,
// which its destruction does too, must not fail.
TEST(LoadedDrawings, EmptyingDamagedDrawingsDoesNotFail) {
  std::vector<uint8_t> bytes = coretest::ReadFile(coretest::SourceDir() + "/engine/drawing/tests/data/damaged-drawing-ids.bin");
  ASSERT_GT(bytes.size(), 1u);
  TXLSWorkbook wb;
  ErrorOf(wb, std::vector<uint8_t>(bytes.begin() + 1, bytes.end()));
  EXPECT_NO_THROW(wb.Clear());
}

// The 8-bit path of a file link: a path of 8.3 names is its own short form,
// as other programs write it; any other path has none here.
TEST(LoadedSheetParts, ShortFormsOfFileLinkPaths) {
  const std::pair<std::u16string, std::string> cases[] = {
      {u"abs.txt", "abs.txt"},
      {u"..\\up\\abs.txt", "..\\up\\abs.txt"},
      {u"C:\\DATA\\REPORT.XLS", "C:\\DATA\\REPORT.XLS"},
      {u"\\top/sub/a.b", "\\top/sub/a.b"},
      {u"Long name.txt", ""},
      {u"abcdefghi.txt", ""},
      {u"a.text", ""},
      {u"a.b.c", ""},
      {u"caf\u00e9.txt", ""},
      {u"dir\\", ""},
      {u"a;b.txt", ""},
      {u"", ""},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(TSheet::ShortPathOf(path), expected) << Utf8(path);
}

// offsets3d-xlwt.xls holds, as Excel writes them, rules whose same-sheet
// references are 3-D ones with relative parts counted from the rule's first
// cell: a conditional format on B2:B6 "B2 > $A$1" and a validation on C3:C7
// "C3 < $A$2". Through rows and columns inserted before them, a row inserted
// inside them (their areas grow) and rows and columns deleted before them,
// each rule still checks its own cell against the same fixed cell, and rows
// inserted on another sheet change nothing, as LibreOffice reads the files.
TEST(LoadedSheetParts, RulesWithThreeDReferencesFollowRowsAndColumns) {
  coretest::TempDir dir;
  TXLSWorkbook wb;
  LoadFile(wb, DataFile("offsets3d-xlwt.xls"));
  TSheet& rules = *wb.Sheets[0];
  for (int s = 0; s < wb.Sheets.Count(); ++s) wb.Sheets[s]->RecalcFormulas = false;
  rules.InsertRows(0, 2);
  rules.InsertColumns(0, 1);
  rules.InsertRows(5, 1);
  wb.Sheets[1]->InsertRows(0, 5);
  SaveFile(wb, dir / "grown.xls");
  rules.DeleteRows(0, 0);
  rules.DeleteColumns(0, 0);
  SaveFile(wb, dir / "back.xls");
  const std::string seen = RunShell("/usr/bin/python3 " + Script("SheetPartsListing.py") + " '" +
                                    (dir / "grown.xls") + "' '" + (dir / "back.xls") + "'");
  std::string grown, back;
  for (int r = 5; r <= 10; ++r)
    grown += "val Rules!D" + std::to_string(r) + " of:is-true-formula([$Rules.D5]<[$Rules.$B$4])\n";
  for (int r = 4; r <= 9; ++r)
    back += "val Rules!C" + std::to_string(r) + " of:is-true-formula([$Rules.C4]<[$Rules.$A$3])\n";
  EXPECT_EQ(ListingOf(seen, "grown.xls"), grown + "cf Rules!C4:Rules!C9 formula-is([$Rules.C4]>[$Rules.$B$3])\n")
      << seen;
  EXPECT_EQ(ListingOf(seen, "back.xls"), back + "cf Rules!B3:Rules!B8 formula-is([$Rules.B3]>[$Rules.$A$2])\n")
      << seen;
}

// cf-rules-gnumeric.xls holds one conditional format over A1:A6 with five
// rules, a CONDFMT followed by five CF records as Gnumeric writes it: all
// five are kept, in order, through a save, through an inserted row and a copy
// of the cells' formats to another sheet, as LibreOffice and Gnumeric read
// the copies.
TEST(LoadedSheetParts, ConditionalFormatsKeepMoreThanThreeRules) {
  coretest::TempDir dir;
  const std::string src = dir / "src.xls";
  RunShell("cp '" + DataFile("cf-rules-gnumeric.xls") + "' '" + src + "'");
  TXLSWorkbook wb;
  LoadFile(wb, src);
  TSheet& sheet = *wb.Sheets[0];
  sheet.RecalcFormulas = false;
  ASSERT_EQ(sheet.ConditionalFormats.Count(), 1);
  TConditionalFormat& cf = *sheet.ConditionalFormats.GetItem(0);
  ASSERT_EQ(cf.ConditionSlots(), 5);
  EXPECT_EQ(cf.ConditionCount(), 5);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(cf.Condition(i).Formula1(), std::u16string(1, char16_t(u'1' + i))) << i;
  EXPECT_EQ(cf.Condition(4).CompOperator(), coGreater);
  EXPECT_EQ(cf.Condition(4).Formula1(), u"$B$1");
  EXPECT_TRUE(cf.Condition(3).FmtPattern.InUse());

  SaveFile(wb, dir / "same.xls");
  auto parts = [](const std::vector<Rec>& recs) {
    std::vector<Rec> out;
    for (const Rec& r : recs)
      if (r.Id == 0x01B0 || r.Id == 0x01B1) out.push_back(r);
    return out;
  };
  const std::vector<Rec> before = parts(Records(src)), after = parts(Records(dir / "same.xls"));
  ASSERT_EQ(before.size(), 6u);
  ASSERT_EQ(after.size(), 6u);
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i].Id, before[i].Id) << i;
    EXPECT_EQ(after[i].Data, before[i].Data) << i;
  }

  sheet.InsertRows(0, 1);
  wb.Sheets.Add(0);
  wb.Sheets[1]->RecalcFormulas = false;
  wb.Sheets[1]->SetName(u"Sheet2");
  wb.CopyCells(0, 0, 1, 0, 6, 1, 2, 1, 0x40);  // A2:A7 -> Sheet2!C2, conditional formats
  SaveFile(wb, dir / "edited.xls");
  const std::vector<Rec> edited = parts(Records(dir / "edited.xls"));
  ASSERT_EQ(edited.size(), 12u);
  EXPECT_EQ(GetU16(edited[0].Data.data()), 5);
  EXPECT_EQ(GetU16(edited[6].Data.data()), 5);

  const std::string lo = RunShell("/usr/bin/python3 " + Script("SheetPartsListing.py") + " '" + src + "' '" +
                                  (dir / "same.xls") + "' '" + (dir / "edited.xls") + "'");
  EXPECT_EQ(ListingOf(lo, "src.xls"), "cf Sheet1!A1:Sheet1!A6 =1|=2|=3|=4|>[.$B$1]\n") << lo;
  EXPECT_EQ(ListingOf(lo, "same.xls"), ListingOf(lo, "src.xls")) << lo;
  EXPECT_EQ(ListingOf(lo, "edited.xls"),
            "cf Sheet1!A2:Sheet1!A7 =1|=2|=3|=4|>[.$B$2]\ncf Sheet2!C2:Sheet2!C7 =1|=2|=3|=4|>[.$B$2]\n")
      << lo;

  std::ofstream(dir / "gnumeric.py") << kGnumericParts;
  const std::string seen =
      RunShell("cd '" + dir.path + "' && /usr/bin/python3 gnumeric.py '" + src + "' '" + (dir / "same.xls") + "'");
  size_t cut = seen.find('\n');
  ASSERT_NE(cut, std::string::npos) << seen;
  EXPECT_EQ(seen.substr(cut + 1), seen.substr(0, cut + 1));
  EXPECT_NE(seen.find("$B$1"), std::string::npos) << seen;
  EXPECT_EQ(RunShell("/usr/bin/python3 -c \"import sys, xlrd\n"
                     "print(xlrd.open_workbook(sys.argv[1], formatting_info=True).sheet_by_index(0).cell_value(1, 0))\" '" +
                     (dir / "edited.xls") + "'"),
            "1.0\n");
}

}  // namespace
