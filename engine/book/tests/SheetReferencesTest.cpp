// References follow inserted and deleted rows and columns across sheets: cell
// formulas of every sheet, 3-D references, defined names, array formulas;
// checked against LibreOffice doing the same operations itself.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>

#include "engine/book/Sheet.h"
#include "engine/book/XLSWorkbook.h"
#include "engine/book/tests/BookTestSupport.h"

namespace {

using namespace xls;
using namespace booktest;
using coretest::DataFile;
using coretest::RunShell;

std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::string Script() { return coretest::SourceDir() + "/engine/book/tests/ReferencesCheck.py"; }

struct Op {
  const char* Label;
  const char* Sheet;
  const char* What;
  int First, Count;
};

// The same table as the script's: both sides do these on the fixture.
const Op Operations[] = {
    {"ins-above", "Other", "insert-rows", 0, 1},   {"ins-inside", "Other", "insert-rows", 2, 2},
    {"ins-below", "Other", "insert-rows", 6, 3},   {"del-part", "Other", "delete-rows", 1, 2},
    {"del-all", "Other", "delete-rows", 0, 5},     {"ins-cols", "Other", "insert-columns", 0, 2},
    {"del-col", "Other", "delete-columns", 0, 1},  {"calc-ins", "Calc", "insert-rows", 0, 2},
    {"calc-del", "Calc", "delete-rows", 2, 1},     {"calc-ins-between", "Calc", "insert-rows", 5, 1},
    {"calc-ins-inside", "Calc", "insert-rows", 9, 2},   {"calc-del-between", "Calc", "delete-rows", 6, 1},
    {"calc-del-target", "Calc", "delete-rows", 3, 2},   {"calc-del-first", "Calc", "delete-rows", 6, 3},
    {"calc-ins-cols", "Calc", "insert-columns", 1, 2},  {"calc-del-col", "Calc", "delete-columns", 2, 1},
};

void Apply(TSheet& s, const Op& op) {
  const std::string what = op.What;
  if (what == "insert-rows") s.InsertRows(op.First, op.Count);
  else if (what == "delete-rows") s.DeleteRows(op.First, op.First + op.Count - 1);
  else if (what == "insert-columns") s.InsertColumns(op.First, op.Count);
  else s.DeleteColumns(op.First, op.First + op.Count - 1);
}

// Each operation applied to a fresh load of `source` and saved as
// <label>.xls in `dir`; the saved files, quoted, for the listing script.
template <class Ops>
std::string SaveEachOperation(const std::string& source, const Ops& ops, const coretest::TempDir& dir) {
  std::string files;
  for (const Op& op : ops) {
    TXLSWorkbook wb;
    LoadFile(wb, source);
    TSheet* s = wb.Sheets.FindByName(W(op.Sheet));
    if (!s) throw std::runtime_error(std::string("no sheet ") + op.Sheet);
    Apply(*s, op);
    wb.Filename = W(dir / (std::string(op.Label) + ".xls"));
    wb.Write();
    files += " '" + dir / (std::string(op.Label) + ".xls") + "'";
  }
  return files;
}

// "label cell" -> "formula = value"; a reference into deleted cells is
// compared by its #REF! value alone, as LibreOffice keeps what the deleted
// reference was in its own text.
std::map<std::string, std::string> Parse(const std::string& out) {
  std::map<std::string, std::string> m;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    std::string part;
    while (std::getline(fields, part, '\t')) f.push_back(part);
    if (f.size() < 3) continue;
    std::string formula = f[2], value = f.size() > 3 ? f[3] : "";
    formula = std::regex_replace(formula, std::regex(R"(\$?[A-Z]{0,2}\$?#REF!\$?[0-9]*)"), "#REF!");
    formula = std::regex_replace(formula, std::regex("#REF!(:?#REF!)+"), "#REF!");
    m[f[0] + " " + f[1]] = value.rfind("#REF!", 0) == 0 ? value : formula + " = " + value;
  }
  return m;
}

TEST(SheetReferences, FormulasAndNamesFollowRowsAndColumnsOfAnySheetAsLibreOfficeDoes) {
  coretest::TempDir dir;
  const std::string files = SaveEachOperation(DataFile("references-lo.xls"), Operations, dir);
  const std::string fixture = dir / "fixture.xls";
  RunShell("cp '" + DataFile("references-lo.xls") + "' '" + fixture + "'");
  const std::string theirs = RunShell("timeout 300 /usr/bin/python3 " + Script() + " ops '" + fixture + "' 2>/dev/null");
  const std::string ours = RunShell("timeout 300 /usr/bin/python3 " + Script() + " dump" + files + " 2>/dev/null");
  std::map<std::string, std::string> expected = Parse(theirs), seen = Parse(ours);
  ASSERT_EQ(expected["ins-above Calc!C5"], "Other!A2*2 = 84") << theirs;
  // An operation LibreOffice refuses ends its listing there.
  for (const Op& op : Operations)
    EXPECT_NE(expected.lower_bound(std::string(op.Label) + " "), expected.upper_bound(std::string(op.Label) + "~"))
        << op.Label << " missing from\n" << theirs;
  // Rows deleted through the first cell of a rule with offsets: LibreOffice
  // leaves the rule's base cell at row 8, now the rule's second cell, so that
  // its first cell refers one row higher up than the first cell did; here the
  // first cell keeps referring where the deleted first cell did.
  const std::map<std::string, std::string> ownWay = {
      {"calc-del-first validation H7", "A4<SUM(A5:A6) = "},
      {"calc-del-first validation H8", "A5<SUM(A6:A7) = "},
      {"calc-del-first condition J7", "A4<$A$5+A$6 = "},
      {"calc-del-first condition J8", "A5<$A$5+A$6 = "},
  };
  for (const auto& [key, text] : expected) {
    if (ownWay.count(key)) {
      EXPECT_EQ(seen[key], ownWay.at(key)) << key;
      continue;
    }
    // LibreOffice keeps a chart's range when all its cells are deleted; the
    // file's series points at #REF!, which LibreOffice shows as no range.
    if (key == "del-all chart 0" || key == "del-col chart 0") {
      EXPECT_EQ(seen.count(key), 0u) << key;
      continue;
    }
    EXPECT_EQ(seen[key], text) << key;
  }
}

// Shapes of the drawings fixture, groups and the shapes in them included, go
// where LibreOffice moves shapes anchored to their first cell. A place is
// "RnCm +dx +dy" (tenths of millimetres into the cell) with "WxH" for the
// shapes of a group; offsets may differ by LibreOffice's rounding.
TEST(SheetReferences, ShapesAndTheirGroupsFollowRowsAndColumnsAsLibreOfficeDoes) {
  const Op shapeOps[] = {
      {"shapes-ins-above", "Shapes", "insert-rows", 1, 2},  {"shapes-ins-between", "Shapes", "insert-rows", 12, 1},
      {"shapes-del-above", "Shapes", "delete-rows", 0, 2},  {"shapes-ins-cols", "Shapes", "insert-columns", 0, 2},
  };
  const std::string original = coretest::SourceDir() + "/engine/drawing/tests/data/lo-drawings.xls";
  coretest::TempDir dir;
  const std::string files = SaveEachOperation(original, shapeOps, dir);
  const std::string fixture = dir / "drawings.xls";
  RunShell("cp '" + original + "' '" + fixture + "'");
  const std::string theirs =
      RunShell("timeout 300 /usr/bin/python3 " + Script() + " shape-ops '" + fixture + "' 2>/dev/null");
  const std::string ours = RunShell("timeout 300 /usr/bin/python3 " + Script() + " shapes" + files + " 2>/dev/null");
  std::map<std::string, std::string> expected = Parse(theirs), seen = Parse(ours);
  ASSERT_EQ(expected.count("shapes-ins-above shape 4.2"), 1u) << theirs;
  EXPECT_EQ(seen.size(), expected.size()) << ours;
  const std::regex place(R"(R(\d+)C(\d+) \+(\d+) \+(\d+)( \d+x\d+)? = )");
  for (const auto& [key, text] : expected) {
    std::smatch a, b;
    ASSERT_TRUE(std::regex_match(text, a, place)) << text;
    ASSERT_TRUE(std::regex_match(seen[key], b, place)) << key << ": " << seen[key];
    EXPECT_EQ(b[1].str() + " " + b[2].str() + b[5].str(), a[1].str() + " " + a[2].str() + a[5].str()) << key;
    EXPECT_NEAR(std::stoi(b[3]), std::stoi(a[3]), 10) << key;
    EXPECT_NEAR(std::stoi(b[4]), std::stoi(a[4]), 10) << key;
  }
}

// A list box's source area and linked cell follow rows and columns of their
// sheet, as LibreOffice reads the saved file.
TEST(SheetReferences, ListBoxLinksFollowRowsAndColumns) {
  coretest::TempDir dir;
  TXLSWorkbook wb;
  LoadFile(wb, DataFile("references-lo.xls"));
  TSheet& calc = *wb.Sheets[0];
  TControlListBox* list = calc.ControlsObjects->ListBoxes.Add();
  list->SetSourceArea("A2:A3");
  list->SetDestCell("C4");
  calc.InsertRows(0, 2);
  calc.DeleteColumns(1, 1);
  EXPECT_EQ(list->GetSourceArea(), "$A$4:$A$5");
  EXPECT_EQ(list->GetDestCell(), "$B$6");
  // Rows on another sheet leave them alone.
  wb.Sheets[1]->InsertRows(0, 3);
  EXPECT_EQ(list->GetSourceArea(), "$A$4:$A$5");
  wb.Filename = W(dir / "list.xls");
  wb.Write();
  RunShell("cd '" + dir.path + "' && soffice --headless --norestore -env:UserInstallation=file://" + dir.path +
           "/profile --convert-to fods list.xls >/dev/null 2>&1");
  EXPECT_EQ(RunShell("grep -o 'linked-cell=\"[^\"]*\"\\|source-cell-range=\"[^\"]*\"' '" + dir.path +
                     "/list.fods'"),
            "linked-cell=\"Calc.B6\"\nsource-cell-range=\"Calc.A4:Calc.A5\"\n");
}

// A chart sheet: its series links follow the rows of the
// sheet they point at, and only those.
TEST(SheetReferences, ChartSheetSeriesFollowTheirSheet) {
  TXLSWorkbook wb;
  TSheet* data = wb.Sheets.Add(0);
  data->SetName(u"Data");
  TFormulaHandler& h = *wb.FormulaHandler();
  uint8_t tokens[64];
  const int n = h.EncodeFormula(u"Data!$A$2:$A$4", 0x40, tokens, sizeof tokens);
  std::vector<uint8_t> ai = {1, 2, 0, 0, 0, 0, static_cast<uint8_t>(n), 0};
  ai.insert(ai.end(), tokens, tokens + n);
  TChartRecord* link = wb.ChartSheets.Add(u"Chart", 1).Root->InsertRecord(-1, 0x1051, false, 0);
  link->Data = ai;
  auto series = [&] {
    std::u16string text;
    h.DecodeFormula(link->Data.data() + 8, n, text);
    return Utf8(text);
  };
  wb.Sheets[0]->InsertRows(0, 5);
  EXPECT_EQ(series(), "Data!$A$2:$A$4");
  data->InsertRows(1, 2);
  EXPECT_EQ(series(), "Data!$A$4:$A$6");
  data->DeleteRows(0, 5);
  EXPECT_EQ(series(), "Data!#REF!");
}

}  // namespace
