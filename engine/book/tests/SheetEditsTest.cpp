// Row and column edits of loaded workbooks compared with LibreOffice's own
// edits of the same files: cells and formulas, notes, shapes, merged cells,
// conditional formats, validations, page breaks, print titles and areas and
// names follow alike; xlrd and Gnumeric read the saved copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/book/Sheet.h"
#include "engine/book/XLSWorkbook.h"
#include "engine/book/tests/BookTestSupport.h"

namespace {

using namespace xls;
using namespace booktest;
using coretest::DataFile;
using coretest::RunShell;

// The workbook of other programs with Excel 5.0 notes (NOTE records the
// engine keeps as they were read), from the public corpus beside the tree.
std::string Biff5Comments() {
  return coretest::SourceDir() + "/../shared/corpus/sheetjs/biff5_comments_stress_test.xls";
}

struct TEditCase {
  const char* File;  // a fixture, or "biff5-comments"
  int Sheet;
  const char* Edit;  // as EditsListing.py names it
  int At, Count;
};

// Each edit of the table as the engine makes it.
void Apply(TSheet& sheet, const TEditCase& c) {
  const std::string edit = c.Edit;
  if (edit == "insert-rows") sheet.InsertRows(c.At, c.Count);
  else if (edit == "delete-rows") sheet.DeleteRows(c.At, c.At + c.Count - 1);
  else if (edit == "insert-columns") sheet.InsertColumns(c.At, c.Count);
  else sheet.DeleteColumns(c.At, c.At + c.Count - 1);
}

std::string CaseLines(const std::string& all, int n, const char* who) {
  return ListingOf(all, "case " + std::to_string(n) + " " + who);
}

// What Gnumeric reads of a file's notes: "FILE: SHEET CELL" per note, sorted.
const char* kGnumericNotes = R"py(import sys, gzip, subprocess, re
for path in sys.argv[1:]:
    out = path + ".gnumeric"
    subprocess.run(["ssconvert", "--export-type=Gnumeric_XmlIO:sax", path, out], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    text = gzip.open(out).read().decode()
    lines = []
    for sheet in text.split("<gnm:Sheet ")[1:]:
        name = re.search(r"<gnm:Name>([^<]*)</gnm:Name>", sheet).group(1)
        lines += ["%s %s" % (name, m.group(1))
                  for m in re.finditer(r'<gnm:CellComment [^>]*ObjectBound="([A-Z]+[0-9]+)"', sheet)]
    for line in sorted(lines):
        print("%s: %s" % (path, line))
)py";

// LibreOffice's notes in a case's listing, as the lines above.
std::string NoteCells(const std::string& listing) {
  std::vector<std::string> cells;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find(" note ");
    if (at == std::string::npos) continue;
    cells.push_back(line.substr(0, at) + " " + line.substr(at + 6));
  }
  std::sort(cells.begin(), cells.end());
  std::string out;
  for (const std::string& c : cells) out += c + "\n";
  return out;
}

// Every case of a table: the engine's edit, saved, reads in LibreOffice as
// LibreOffice's own edit of the original does; xlrd reads every cell of the
// copy as the engine holds it, and Gnumeric finds its notes where
// LibreOffice does.
void CompareWithLibreOffice(const std::vector<TEditCase>& cases) {
  const bool haveCorpus = std::filesystem::exists(Biff5Comments());
  if (!haveCorpus && std::string(cases.front().File) == "biff5-comments") GTEST_SKIP() << "no corpus beside the tree";
  coretest::TempDir dir;
  std::string input, ours;
  std::vector<int> run;
  for (size_t i = 0; i < cases.size(); ++i) {
    const TEditCase& c = cases[i];
    const bool corpus = std::string(c.File) == "biff5-comments";
    if (corpus && !haveCorpus) continue;
    // LibreOffice works on a copy: the lock file it leaves beside a file it
    // was killed over would keep it from opening that file again.
    const std::string original = dir / ("original" + std::to_string(i) + ".xls");
    std::filesystem::copy_file(corpus ? Biff5Comments() : DataFile(c.File), original);
    const std::string out = dir / ("case" + std::to_string(i) + ".xls");
    TXLSWorkbook wb;
    LoadFile(wb, original);
    for (int s = 0; s < wb.Sheets.Count(); ++s) wb.Sheets[s]->RecalcFormulas = false;
    Apply(*wb.Sheets[c.Sheet], c);
    SaveFile(wb, out);
    // One line per case, its fields apart by blanks (no paths with blanks here).
    input += original + " " + std::to_string(c.Sheet) + " " + c.Edit + " " + std::to_string(c.At) + " " +
             std::to_string(c.Count) + " " + out + "\n";
    ours += " '" + out + "'";
    run.push_back(static_cast<int>(i));
    // xlrd reads every cell of the copy as the engine holds it.
    EXPECT_EQ(XlrdVerdict(out, Listing(wb)).substr(0, 2), "OK") << i << " " << c.File << " " << c.Edit;
  }
  std::ofstream(dir / "cases.txt") << input;
  const std::string all = RunShell("/usr/bin/python3 " + coretest::TestFile("EditsListing.py") + " < '" +
                                   dir / "cases.txt" + "' 2>&1");
  for (size_t k = 0; k < run.size(); ++k) {
    const TEditCase& c = cases[static_cast<size_t>(run[k])];
    const std::string lo = CaseLines(all, static_cast<int>(k), "lo");
    EXPECT_NE(lo, "") << all;
    EXPECT_EQ(CaseLines(all, static_cast<int>(k), "ours"), lo) << run[k] << " " << c.File << " " << c.Edit << " "
                                                               << c.At << " " << c.Count;
  }
  // Gnumeric finds the notes of the copies where LibreOffice does.
  std::ofstream(dir / "notes.py") << kGnumericNotes;
  const std::string notes = RunShell("/usr/bin/python3 '" + dir / "notes.py" + "'" + ours);
  for (size_t k = 0; k < run.size(); ++k)
    EXPECT_EQ(ListingOf(notes, dir / ("case" + std::to_string(run[k]) + ".xls")),
              NoteCells(CaseLines(all, static_cast<int>(k), "lo")))
        << run[k] << " " << cases[static_cast<size_t>(run[k])].File;
}

TEST(SheetEdits, EveryPartFollowsAsLibreOfficesOwnEdit) {
  CompareWithLibreOffice({
      {"edits-lo.xls", 0, "insert-rows", 2, 3},
      {"edits-lo.xls", 0, "insert-rows", 5, 2},
      {"edits-lo.xls", 0, "delete-rows", 3, 2},
      {"edits-lo.xls", 0, "insert-columns", 1, 2},
      {"edits-lo.xls", 0, "delete-columns", 1, 1},
      {"edits-lo.xls", 0, "insert-rows", 1, 1},
  });
}

// Excel 5.0 notes are NOTE records the engine keeps as they were read (two
// cases: LibreOffice takes seconds for each note it lists).
TEST(SheetEdits, Excel5NotesFollowAsLibreOfficesOwnEdit) {
  CompareWithLibreOffice({
      {"biff5-comments", 0, "insert-rows", 1, 1},
      {"biff5-comments", 0, "delete-rows", 0, 1},
  });
}

TEST(SheetEdits, DataTablesFollowAsLibreOfficesOwnEdit) {
  CompareWithLibreOffice({
      {"table-text.xls", 0, "insert-rows", 0, 2},
      {"table-text.xls", 0, "insert-columns", 0, 1},
  });
}

// LibreOffice's pivot table, kept as its records were read: every edit of its
// sheet is refused with a message that names it and changes nothing; the
// other sheets' edits are made.
TEST(SheetEdits, RecordsKeptWithPositionsRefuseTheEdit) {
  TXLSWorkbook wb;
  LoadFile(wb, DataFile("pivot-lo.xls"));
  TSheet& sheet = *wb.Sheets[0];
  const std::string before = Listing(wb);
  for (const TEditCase& c : {TEditCase{"", 0, "insert-rows", 0, 1}, TEditCase{"", 0, "delete-rows", 0, 1},
                             TEditCase{"", 0, "insert-columns", 0, 1}, TEditCase{"", 0, "delete-columns", 0, 1}}) {
    const std::string error = testsupport::ErrorOf([&] { Apply(sheet, c); });
    EXPECT_NE(error.find("a pivot table (SXVIEW) kept as it was read can not follow"), std::string::npos)
        << c.Edit << ": " << error;
    EXPECT_EQ(error.find("Can not " + std::string(c.Edit[0] == 'i' ? "insert" : "delete")), 0u) << error;
    EXPECT_EQ(Listing(wb), before) << c.Edit;
  }
  ASSERT_GT(wb.Sheets.Count(), 1);
  wb.Sheets[1]->SetCellFloat(0, 0, 1);
  wb.Sheets[1]->InsertRows(0, 1);
  EXPECT_EQ(wb.Sheets[1]->GetCellFloat(0, 1), 1);
}

}  // namespace
