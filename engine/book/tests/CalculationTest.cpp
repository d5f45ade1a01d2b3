// Calculation of whole workbooks: the corpus of files written by LibreOffice,
// Gnumeric and xlwt against LibreOffice's recalculation of each, and the
// workbook-level behaviours (stale areas, long chains, failing cells).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "engine/book/tests/BookTestSupport.h"

using namespace xls;
using namespace booktest;

namespace {

struct TExpected {
  std::string File, Sheet, Cell, Kind, Value, Foreign, Formula;
};

std::vector<TExpected> Corpus() {
  std::vector<TExpected> rows;
  std::ifstream in(coretest::DataFile("calc-corpus.tsv"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    TExpected e;
    std::getline(f, e.File, '\t');
    std::getline(f, e.Sheet, '\t');
    std::getline(f, e.Cell, '\t');
    std::getline(f, e.Kind, '\t');
    std::getline(f, e.Value, '\t');
    std::getline(f, e.Foreign, '\t');
    std::getline(f, e.Formula);
    rows.push_back(e);
  }
  return rows;
}

// LibreOffice's reading of a saved file: "file<TAB>sheet!cell<TAB>formula<TAB>value"
// for each formula cell, the lines filtered through the shell command given.
std::string LibreOfficeFormulas(const std::string& file, const std::string& filter) {
  return coretest::RunShell("timeout 300 /usr/bin/python3 " + coretest::SourceDir() +
                            "/engine/book/tests/FormulaCellsCheck.py '" + file + "' 2>/dev/null | " + filter);
}

// What the cell holds after the calculation, in the corpus's terms; "" when it agrees.
std::string Disagreement(TSheet& s, const TExpected& e) {
  int col = 0, row = 0;
  bool absCol, absRow;
  RefStrToColRow(e.Cell, col, row, absCol, absRow);
  if (e.Foreign != "-") {
    const std::string want = "Can not calculate function " + e.Foreign.substr(0, e.Foreign.find(','));
    const std::string got = testsupport::ErrorOf([&] { s.RaiseCalculateFailure(col, row); });
    return got.find(want) != std::string::npos ? "" : "failure \"" + got + "\", want " + want;
  }
  const std::string failure = testsupport::ErrorOf([&] { s.RaiseCalculateFailure(col, row); });
  if (!failure.empty() && e.Value != "Err:522") return "failure " + failure;
  const TCellKind kind = s.GetCellKind(col, row);
  const std::string text = Utf8(s.GetCellText(col, row));
  if (e.Kind == "e") {
    // LibreOffice's loop error is #VALUE! in the file format.
    const std::string want = e.Value == "Err:522" ? "#VALUE!" : e.Value;
    return kind == ckErrorFormula && text == want ? "" : "error " + want + ", got " + text;
  }
  if (e.Kind == "s") return kind == ckStringFormula && text == e.Value ? "" : "text " + e.Value + ", got " + text;
  double got;
  if (kind == ckBooleanFormula) got = s.GetFormulaBoolean(col, row) ? 1 : 0;
  else if (kind == ckNumberFormula) got = s.GetFormulaNumber(col, row);
  else return "number " + e.Value + ", got " + text;
  const double want = std::stod(e.Value);
  return std::fabs(got - want) <= 1e-12 * std::max(1.0, std::fabs(want)) ? "" : "number " + e.Value + ", got " + text;
}

TEST(CalculationCorpus, EveryFormulaCellAsLibreOfficeRecalculatesIt) {
  std::map<std::string, std::vector<TExpected>> byFile;
  std::map<std::string, TExpected> written;
  for (auto& e : Corpus()) {
    byFile[e.File].push_back(e);
    if (e.File == "calc-lo.xls") written[e.Sheet + "!" + e.Cell] = e;
  }
  // LibreOffice reads a name whose definition uses a name of a later NAME
  // record as a formula it cannot parse (Err:508); the other programs' files
  // hold the same workbook, whose cell then has the value of LibreOffice's own file.
  for (auto& [file, rows] : byFile)
    for (auto& e : rows)
      if (e.Value == "Err:508" && written.count(e.Sheet + "!" + e.Cell))
        e = written[e.Sheet + "!" + e.Cell], e.File = file;
  ASSERT_EQ(byFile.size(), 6u);
  for (auto& [file, rows] : byFile) {
    TXLSWorkbook wb;
    LoadFile(wb, coretest::DataFile(file));
    int checked = 0;
    for (int sheet = 0; sheet < wb.Sheets.Count(); ++sheet) {
      TSheet* s = wb.Sheets[sheet];
      s->Calculate();
      for (auto& e : rows)
        if (e.Sheet == Utf8(s->GetName())) {
          ++checked;
          const std::string d = Disagreement(*s, e);
          EXPECT_EQ(d, "") << file << " " << Utf8(s->GetName()) << "!" << e.Cell << " " << e.Formula;
        }
    }
    EXPECT_EQ(checked, static_cast<int>(rows.size())) << file;
  }
}

// The example of a sum over formula cells that the sum reaches before them.
TEST(Calculation, AreasCalculateTheirFormulaCellsFirst) {
  TXLSWorkbook wb;
  wb.Sheets.Add(1);
  TSheet* s = wb.Sheets[0];
  s->SetCellFloat(0, 0, 3);
  s->SetCellFormula(15, 0, "SUM(P2:P3)+P2");
  s->SetCellFormula(15, 1, "P3*2");
  s->SetCellFormula(15, 2, "A1+1");
  // A 3-D area over formulas of a sheet calculated later.
  TSheet* t = wb.Sheets[1];
  t->SetCellFormula(0, 0, "A2*2");
  t->SetCellFormula(0, 1, "Sheet1!A1+1");
  s->SetCellFormula(1, 0, "SUM(Sheet2!A1:A2)");
  s->Calculate();
  EXPECT_EQ(s->GetFormulaNumber(15, 0), 20);
  EXPECT_EQ(s->GetFormulaNumber(1, 0), 12);
  // A change on the other sheet is seen by the next calculation of this one.
  t->SetCellFloat(0, 1, 10);
  s->Calculate();
  EXPECT_EQ(s->GetFormulaNumber(1, 0), 30);
}

// A sheet reads the cells of an area by walking its storage: it must give what
// asking every position of the area gives, in the same order (sums add in it),
// over blocks of rows that are missing, cells deleted, and each kind of cell.
TEST(Calculation, AreaCellsReadAsEveryPositionOfTheAreaReadsThem) {
  TXLSWorkbook wb;
  TSheet* s = wb.Sheets[0];
  uint64_t seed = 88172645463325252u;
  auto next = [&](uint64_t n) {
    seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
    return static_cast<int>(seed % n);
  };
  for (int i = 0; i < 3000; ++i) {
    const int col = next(24), row = next(4) == 0 ? 600 + next(100) : next(300);
    switch (next(8)) {
      case 0: s->SetCellString(col, row, u"text"); break;
      case 1: s->SetCellBoolean(col, row, true); break;
      case 2: s->SetCellError(col, row, cevDiv0); break;
      case 3: s->SetCellFormula(col, row, next(2) ? "1+2" : "LEN(\"ab\")"); break;
      default: s->SetCellFloat(col, row, next(1000) / 8.0); break;
    }
  }
  // Some formulas calculated (the unknown function's fail), the rest out of date.
  s->Calculate();
  for (int i = 0; i < 200; ++i) s->SetCellFormula(next(24), next(300), "2*3");
  for (int i = 0; i < 400; ++i) s->DeleteCell(next(24), next(700));
  TWorkbookFormulaContext& ctx = wb.FormulaContext();
  auto same = [](const TAreaCellReading& a, const TAreaCellReading& b) {
    return a.Col == b.Col && a.Row == b.Row && a.Reading == b.Reading && a.Failure == b.Failure &&
           a.Value.Kind == b.Value.Kind &&
           ((a.Value.Kind != fvkBoolean && a.Value.Kind != fvkError) || a.Value.BoolOrError == b.Value.BoolOrError) &&
           (a.Value.Kind != fvkFloat || a.Value.Number == b.Value.Number) &&
           (a.Value.Kind != fvkString || a.Value.Text == b.Value.Text);
  };
  int failed = 0, stale = 0;
  for (int i = 0; i < 400; ++i) {
    int c1 = next(30), c2 = next(30), r1 = next(800), r2 = next(800);
    if (i % 10 == 0) r1 = 0, r2 = 65535;  // whole columns
    NormalizeArea(c1, r1, c2, r2);
    std::vector<TAreaCellReading> walked, asked;
    ctx.ReadAreaCells(0, c1, r1, c2, r2, walked);
    ctx.IFormulaContext::ReadAreaCells(0, c1, r1, c2, r2, asked);
    ASSERT_EQ(walked.size(), asked.size()) << c1 << ":" << r1 << " " << c2 << ":" << r2;
    for (size_t k = 0; k < asked.size(); ++k) {
      ASSERT_TRUE(same(walked[k], asked[k])) << "cell " << asked[k].Col << ":" << asked[k].Row;
      failed += asked[k].Reading == crFailed;
      stale += asked[k].Reading == crStale;
    }
  }
  EXPECT_GT(failed, 0);
  EXPECT_GT(stale, 0);
}

// Chains of 100,000 cells up a column, down it and across sheets calculate
// without exhausting the stack; closed into a loop they end in #VALUE!.
TEST(Calculation, LongChainsAndLoopsOfAWholeWorkbook) {
  const int n = 100000;
  TXLSWorkbook wb;
  wb.Sheets.Add(1);
  TSheet* s = wb.Sheets[0];
  TSheet* t = wb.Sheets[1];
  auto ref = [](int i) { return ColRowToRefStr(i / 65536, i % 65536, false, false); };
  // Cell i of Sheet1 needs cell i + 1; the last one needs Sheet2, whose chain runs the other way.
  for (int i = 0; i + 1 < n; ++i) s->SetCellFormula(i / 65536, i % 65536, ref(i + 1) + "+1");
  s->SetCellFormula((n - 1) / 65536, (n - 1) % 65536, "Sheet2!" + ref(n - 1));
  t->SetCellFloat(0, 0, 0.5);
  for (int i = 1; i < n; ++i) t->SetCellFormula(i / 65536, i % 65536, ref(i - 1) + "+1");
  s->Calculate();
  EXPECT_EQ(s->GetFormulaNumber(0, 0), (n - 1) + (n - 1) + 0.5);
  EXPECT_EQ(t->GetFormulaNumber(1, 70000 - 65536), 70000.5);

  // Closed into a loop: every cell of it fails with the loop, and its users get #VALUE!.
  t->SetCellFormula(0, 0, "Sheet1!A1");
  s->SetCellFormula(2, 0, "A1*2");
  s->Calculate();
  EXPECT_EQ(s->GetCellText(0, 0), u"#VALUE!");
  EXPECT_EQ(s->GetCellText(2, 0), u"#VALUE!");
  EXPECT_EQ(t->GetCellText(0, 5), u"#VALUE!");
  const std::string loop = testsupport::ErrorOf([&] { s->RaiseCalculateFailure(0, 0); });
  EXPECT_NE(loop.find("Circular reference"), std::string::npos) << loop;
  for (int i = 0; i < n; i += 997)
    for (TSheet* sheet : {s, t})
      ASSERT_NE(testsupport::ErrorOf([&] { sheet->RaiseCalculateFailure(i / 65536, i % 65536); })
                    .find("Circular reference"),
                std::string::npos)
          << Utf8(sheet->GetName()) << " " << ref(i);
  EXPECT_EQ(testsupport::ErrorOf([&] { s->RaiseCalculateFailure(2, 0); }), "");
}

// A function that nobody computes leaves its cell with the result it held, and
// the cells that use it keep theirs too; the getters report the failure.
TEST(Calculation, AFunctionNobodyComputesKeepsTheResultsItsCellsHeld) {
  TXLSWorkbook wb;
  TSheet* s = wb.Sheets[0];
  s->SetCellString(0, 0, u"hello");
  s->SetCellFormula(1, 0, "LEN(A1)");
  s->SetCellFormula(1, 1, "B1*2");
  s->SetCellFormula(1, 2, "ISERROR(B1)");
  s->SetCellFormula(1, 3, "SUM({1;2;3})+SUM({1,2;3,4})*2");
  s->SetCellFormula(1, 4, "SUM(B1:B2)");
  s->SetFormulaNumber(1, 0, 7);
  s->SetFormulaString(1, 2, u"kept");
  s->Calculate();
  EXPECT_EQ(testsupport::ErrorOf([&] { s->RaiseCalculateFailure(1, 0); }),
            "Calculate error on cell Sheet1!B1 (0:1:0)\r\"Can not calculate function LEN\"");
  for (int row : {1, 2, 4})
    EXPECT_EQ(testsupport::ErrorOf([&] { s->RaiseCalculateFailure(1, row); }),
              "Calculate error on cell Sheet1!B" + std::to_string(row + 1) + " (0:1:" + std::to_string(row) +
                  ")\r\"Can not calculate function LEN\"");
  EXPECT_EQ(s->GetFormulaNumber(1, 0), 7);
  EXPECT_EQ(s->GetFormulaNumber(1, 1), 0);
  EXPECT_EQ(s->GetFormulaString(1, 2), u"kept");
  EXPECT_EQ(s->GetFormulaNumber(1, 3), 26);
  EXPECT_EQ(testsupport::ErrorOf([&] { s->RaiseCalculateFailure(1, 3); }), "");
  // With an OnFunction handler the same cells calculate.
  wb.OnFunction = [](void*, const std::u16string& name, const TFormulaValueArray&, TFormulaValue& r) {
    if (name == u"LEN") FormulaValueSetFloat(r, 5);
  };
  s->Calculate();
  EXPECT_EQ(s->GetFormulaNumber(1, 1), 10);
  EXPECT_FALSE(s->GetFormulaBoolean(1, 2));
  EXPECT_EQ(s->GetFormulaNumber(1, 4), 15);
  EXPECT_EQ(testsupport::ErrorOf([&] { s->RaiseCalculateFailure(1, 0); }), "");
}

// Array constants take part value by value in every formula; ranges beside
// them still stand for the cell in the formula's row (LibreOffice's results).
TEST(Calculation, ArrayConstantsOfPlainFormulasTakePartValueByValue) {
  TXLSWorkbook wb;
  TSheet* s = wb.Sheets[0];
  s->SetCellFloat(0, 0, 5);
  s->SetCellFloat(0, 1, 2);
  s->SetCellFloat(0, 2, 3);
  struct TCase {
    const char* Formula;
    const char16_t* Text;
  } cases[] = {
      {"SUM({1,2,3}*2)", u"12"},          {"SUM({1;2;3}*A1)", u"30"},       {"SUM({1;2;3}+{10;20;30})", u"66"},
      {"SUM({1,2,3}*{1;2})", u"18"},      {"SUM(-{1,2,3})", u"-6"},         {"SUM({1,2,3}^2)", u"14"},
      {"SUM(({1,2,3}>1)*1)", u"2"},       {"SUM({1,2;3,4}*{10;100})", u"730"}, {"MAX({1,5,3}*2)", u"10"},
      {"{1,2,3}*2", u"2"},                {"SUM({1,2,3}%)", u"0.06"},       {"COUNT({1,2,3}*A1)", u"3"},
      {"SUM({1,2,3}*2+1)", u"15"},        {"AVERAGE({2,4}*A1)", u"15"},     {"SUM(ABS({-1,-2}))", u"3"},
      {"SUM({1,2,3}*A1:A3)", u"#VALUE!"}, {"SUM({\"a\",1}*2)", u"#VALUE!"}, {"SUM(IF({1,0,1},{1,2,3},0))", u"4"},
      {"MIN({4,5,6}-A1)", u"-1"},         {"SUM(2*{1,2,3}-1)", u"9"},       {"CONCATENATE({\"a\",\"b\"}&\"x\")", u"ax"},
      {"SUM({1,2,3}*{1,2})", u"#N/A"},    {"SUM(ROUND({1.26,2.5},1))", u"3.8"},
  };
  int row = 15;
  for (const TCase& c : cases) s->SetCellFormula(1, row++, c.Formula);
  s->Calculate();
  row = 15;
  for (const TCase& c : cases) EXPECT_EQ(Utf8(s->GetCellText(1, row++)), Utf8(c.Text)) << c.Formula;
}

// Tokens the evaluator does not compute (a data table's, an unknown one in a
// name) leave the cells with their results: no "Unknown ptg" text is stored.
TEST(Calculation, TokensNotComputedKeepTheResults) {
  TXLSWorkbook wb;
  TSheet* s = wb.Sheets[0];
  const uint8_t table[] = {0x02, 0, 0, 1, 0};
  s->AddNumberFormula(0, 0, 15, table, sizeof table, sizeof table, 42);
  TInternalName* name = wb.FormulaHandler()->InternalNames().Add();
  name->SetName(u"Odd");
  name->Definition = {0x18, 0x01, 0, 0, 0, 0};
  name->DefinitionSize = static_cast<uint16_t>(name->Definition.size());
  s->SetCellFormula(1, 0, "Odd+1");
  s->SetFormulaNumber(1, 0, 8);
  s->SetCellFormula(2, 0, "A1*2");
  s->SetFormulaNumber(2, 0, 84);
  s->Calculate();
  EXPECT_EQ(s->GetCellText(0, 0), u"42");
  EXPECT_EQ(s->GetCellText(1, 0), u"8");
  EXPECT_EQ(s->GetCellText(2, 0), u"84");
  EXPECT_NE(testsupport::ErrorOf([&] { s->RaiseCalculateFailure(0, 0); }).find("\"Unknown ptg[02]\""),
            std::string::npos);
  EXPECT_NE(testsupport::ErrorOf([&] { s->RaiseCalculateFailure(1, 0); }).find("\"Unknown ptg[18]\""),
            std::string::npos);
  EXPECT_NE(testsupport::ErrorOf([&] { s->RaiseCalculateFailure(2, 0); }).find("\"Unknown ptg[02]\""),
            std::string::npos);
}

// The cells of a sheet calculate one after another on one value stack: what a
// cell that failed left there (a number, an array, a reference) is gone for
// the next cell, whose operator lacks its other value as it would alone.
TEST(Calculation, ACellThatFailedLeavesNothingOnTheStackOfTheNext) {
  TXLSWorkbook wb;
  TSheet* s = wb.Sheets[0];
  s->SetCellFormula(0, 0, "LEN(\"a\")");
  s->SetCellFormula(1, 0, "{1,2}+2+3*A1");
  const uint8_t lone[] = {0x1E, 5, 0, 0x03};  // 5, then + with nothing before it
  s->AddNumberFormula(2, 0, 15, lone, sizeof lone, sizeof lone, 42);
  s->Calculate();
  EXPECT_NE(testsupport::ErrorOf([&] { s->RaiseCalculateFailure(1, 0); }).find("\"Can not calculate function LEN\""),
            std::string::npos);
  EXPECT_EQ(s->GetCellText(2, 0), u"42");
  EXPECT_NE(testsupport::ErrorOf([&] { s->RaiseCalculateFailure(2, 0); }).find("\"Value is missing\""),
            std::string::npos);
}

// xlrd's reading of cells of a saved file: "sheet!A1=type:value" per cell.
std::string XlrdCells(const std::string& file, const std::string& cells) {
  return coretest::RunShell(
      "/usr/bin/python3 -c \"import sys, xlrd\n"
      "b = xlrd.open_workbook(sys.argv[1])\n"
      "for a in sys.argv[2].split():\n"
      "  n, r = a.split('!')\n"
      "  c = b.sheet_by_name(n).cell(int(r[1:]) - 1, ord(r[0]) - 65)\n"
      "  print(a + '=%d:%r' % (c.ctype, c.value))\n\" '" +
      file + "' '" + cells + "'");
}

// A workbook LibreOffice wrote: formulas with functions not computed here and
// the cells that use them keep LibreOffice's results through a calculation
// and a save; the other formulas are calculated.
TEST(Calculation, ResultsOfFunctionsNotComputedSurviveASave) {
  TXLSWorkbook wb;
  LoadFile(wb, coretest::DataFile("kept-results-lo.xls"));
  TSheet* s = wb.Sheets[0];
  ASSERT_EQ(s->FormulaText(3, 0), u"VLOOKUP(1,A1:B3,2,0)");
  s->SetCellFloat(0, 2, 5);  // a change that the cells of plain formulas show
  s->Calculate();
  struct TKept {
    int Col, Row;
    const char* Function;
  };
  for (const TKept& k : {TKept{3, 0, "VLOOKUP"}, TKept{3, 3, "TEXT"}, TKept{3, 4, "ISEVEN"}, TKept{3, 5, "DATE"},
                         TKept{4, 0, "VLOOKUP"}, TKept{4, 1, "VLOOKUP"}, TKept{4, 2, "VLOOKUP"}, TKept{4, 3, "VLOOKUP"},
                         TKept{4, 4, "ISEVEN"}}) {
    const std::string failure = testsupport::ErrorOf([&] { s->RaiseCalculateFailure(k.Col, k.Row); });
    EXPECT_NE(failure.find(std::string("Can not calculate function ") + k.Function), std::string::npos)
        << k.Col << ":" << k.Row << " " << failure;
  }
  EXPECT_EQ(s->GetFormulaNumber(3, 0), 200);
  EXPECT_EQ(s->GetFormulaString(3, 1), u"abc");
  EXPECT_EQ(s->GetFormulaString(3, 3), u"2.00");
  EXPECT_EQ(s->GetFormulaNumber(4, 3), 401);
  EXPECT_EQ(s->GetFormulaString(4, 1), u"abc!");
  EXPECT_EQ(s->GetFormulaNumber(5, 1), 16);
  coretest::TempDir dir;
  const std::string file = dir.path + "/kept.xls";
  SaveFile(wb, file);
  EXPECT_EQ(XlrdCells(file, "Kept!D1 Kept!D2 Kept!D3 Kept!D4 Kept!D5 Kept!D6 Kept!E1 Kept!E2 Kept!E3 Kept!E4 "
                            "Kept!E5 Kept!F1 Kept!F2"),
            "Kept!D1=2:200.0\nKept!D2=1:'abc'\nKept!D3=2:0.08\nKept!D4=1:'2.00'\nKept!D5=4:1\n"
            "Kept!D6=2:43890.0\nKept!E1=2:400.0\nKept!E2=1:'abc!'\nKept!E3=2:200.08\nKept!E4=2:401.0\n"
            "Kept!E5=2:1.0\nKept!F1=2:3.0\nKept!F2=2:16.0\n");
}

// Array formulas calculate: every cell of one takes its value of the array,
// a single value or a row spreads over the cells; the getters read each cell.
TEST(Calculation, ArrayFormulasCalculateEveryCell) {
  TXLSWorkbook wb;
  LoadFile(wb, coretest::DataFile("kept-results-lo.xls"));
  TSheet* s = wb.Sheets[1];
  ASSERT_EQ(Utf8(s->GetName()), "Arrays");
  ASSERT_EQ(s->GetCellKind(2, 1), ckArrayFormula);
  s->Calculate();
  // As LibreOffice computed them.
  EXPECT_EQ(s->GetFormulaNumber(2, 1), 4);
  EXPECT_EQ(s->GetFormulaNumber(3, 5), 43);
  EXPECT_EQ(s->GetFormulaNumber(4, 6), 200);
  EXPECT_EQ(s->GetFormulaNumber(5, 7), -1);
  EXPECT_EQ(s->GetFormulaNumber(7, 10), 6);
  EXPECT_EQ(s->GetFormulaString(6, 12), u"2x");
  s->SetCellFloat(0, 0, 5);
  s->SetCellFloat(1, 2, 100);
  s->Calculate();
  struct TWant {
    int Col, Row;
    double Value;
  };
  for (const TWant& w : {TWant{2, 0, 10}, TWant{2, 1, 4}, TWant{2, 2, 6}, TWant{3, 3, 25}, TWant{3, 4, 32},
                         TWant{3, 5, 103}, TWant{4, 6, 5 * 20 + 2 * 30 + 3 * 100}, TWant{5, 7, 20}, TWant{5, 8, 30},
                         TWant{5, 9, 100}, TWant{6, 10, 5}, TWant{7, 10, 6}}) {
    EXPECT_EQ(testsupport::ErrorOf([&] { s->RaiseCalculateFailure(w.Col, w.Row); }), "");
    EXPECT_EQ(s->GetFormulaNumber(w.Col, w.Row), w.Value) << w.Col << ":" << w.Row;
  }
  EXPECT_EQ(s->GetFormulaString(6, 11), u"1x");
  EXPECT_THROW(s->GetFormulaString(2, 0), EXLSError) << "a number is no text";
  coretest::TempDir dir;
  const std::string file = dir.path + "/arrays.xls";
  SaveFile(wb, file);
  EXPECT_EQ(XlrdCells(file, "Arrays!C1 Arrays!C3 Arrays!D4 Arrays!D6 Arrays!E7 Arrays!F8 Arrays!F10 Arrays!G11 "
                            "Arrays!H11 Arrays!G13"),
            "Arrays!C1=2:10.0\nArrays!C3=2:6.0\nArrays!D4=2:25.0\nArrays!D6=2:103.0\nArrays!E7=2:460.0\n"
            "Arrays!F8=2:20.0\nArrays!F10=2:100.0\nArrays!G11=2:5.0\nArrays!H11=2:6.0\nArrays!G13=1:'2x'\n");
}

// Names that hold an array constant or a union of ranges stand for all their
// values where a function takes all values.
TEST(Calculation, NamesOfArraysAndUnionsGiveAllTheirValues) {
  TXLSWorkbook wb;
  LoadFile(wb, coretest::DataFile("kept-results-lo.xls"));
  TSheet* s = wb.Sheets[0];
  ASSERT_EQ(s->FormulaText(6, 0), u"SUM(Consts)");
  s->Calculate();
  EXPECT_EQ(s->GetFormulaNumber(6, 0), -20000);
  EXPECT_EQ(s->GetFormulaNumber(6, 1), 21);
  EXPECT_EQ(s->GetFormulaNumber(6, 2), 16);
  s->SetCellFloat(0, 0, 10);
  s->Calculate();
  EXPECT_EQ(s->GetFormulaNumber(6, 1), 10 + 2 + 3 + 12 + 30);
  EXPECT_EQ(s->GetFormulaNumber(6, 2), 4 + 30);
}

// References into other workbooks: saved with the path encoded so that
// LibreOffice reads the same path back, and calculated from cached values.
TEST(Calculation, OtherWorkbooksThroughTheirPathsAndCachedValues) {
  coretest::TempDir dir;
  TXLSWorkbook wb;
  TSheet* s = wb.Sheets[0];
  s->SetCellFormula(0, 0, "'C:\\dir\\sub\\[book.xls]Sheet1'!A1");
  s->SetCellFormula(0, 1, "'\\\\server\\share\\[other.xls]Data'!B2+1");
  s->SetCellFormula(0, 2, "SUM('C:\\dir\\sub\\[book.xls]Sheet1'!A1:A3)");
  EXPECT_EQ(wb.FormulaHandler()->ExternalNames().SupBookCount(), 2) << "the first book is found again";
  EXPECT_EQ(s->FormulaText(0, 2), u"SUM('C:\\dir\\sub\\[book.xls]Sheet1'!A1:A3)");
  // No value is cached for these cells: they keep the results they hold.
  s->Calculate();
  EXPECT_EQ(s->GetCellText(0, 0), u"0");
  EXPECT_EQ(testsupport::ErrorOf([&] { s->RaiseCalculateFailure(0, 0); }),
            "Calculate error on cell Sheet1!A1 (0:0:0)\r\"No value of that cell of another workbook is kept in the file\"");
  const std::string file = dir.path + "/links.xls";
  SaveFile(wb, file);
  EXPECT_EQ(LibreOfficeFormulas(file, "cut -f2,3"),
            "Sheet1!A1\t='file:///C:/dir/sub/book.xls'#$Sheet1.A1\n"
            "Sheet1!A2\t='file://server/share/other.xls'#$Data.B2+1\n"
            "Sheet1!A3\t=SUM('file:///C:/dir/sub/book.xls'#$Sheet1.A1:A3)\n");
}

// relative-link-xlwt.xls links to b.xls in its own folder, a file name
// without drive or root: the decoder shows it without a path, and that text
// typed back gives the same link; so does the file's folder written out, as
// the folder of the loaded file is the base of such names. LibreOffice reads
// both cells of the saved copy as links to b.xls beside it.
TEST(Calculation, LinksRelativeToTheWorkbookTypeBackAsTheyRead) {
  coretest::TempDir dir;
  const std::string src = dir / "a.xls";
  coretest::RunShell("cp '" + coretest::DataFile("relative-link-xlwt.xls") + "' '" + src + "'");
  TXLSWorkbook wb;
  LoadFile(wb, src);
  TExternalNames& links = wb.FormulaHandler()->ExternalNames();
  EXPECT_EQ(links.BasePath(), dir.path + "/");
  TSheet* s = wb.Sheets[0];
  ASSERT_EQ(s->FormulaText(0, 0), u"'[b.xls]Sheet1'!B1*2");
  ASSERT_EQ(links.SupBookCount(), 1);
  s->SetCellFormula(0, 1, "'[b.xls]Sheet1'!B1*2");
  s->SetCellFormula(0, 2, "SUM('[B.XLS]Sheet1'!B1:C2)");
  EXPECT_EQ(s->FormulaText(0, 1), u"'[b.xls]Sheet1'!B1*2");
  EXPECT_EQ(s->FormulaText(0, 2), u"SUM('[b.xls]Sheet1'!B1:C2)");
  EXPECT_EQ(links.SupBookCount(), 1) << "the link of the file is found again";
  EXPECT_EQ(links.ExtSheetCount(), 1);
  int extSheet = -1, position = -1;
  const std::u16string folder(links.BasePath().begin(), links.BasePath().end());
  links.FindExternSheet(folder, u"b.xls", u"Sheet1", extSheet, position);
  EXPECT_EQ(extSheet, 0);
  EXPECT_EQ(position, 0);
  extSheet = position = -1;
  links.FindExternSheet(u"/elsewhere/", u"b.xls", u"Sheet1", extSheet, position);
  EXPECT_EQ(position, -1) << "a file of the same name in another folder is another file";

  const std::string copy = dir / "copy.xls";
  SaveFile(wb, copy);
  const std::string link = "'file://" + dir.path + "/b.xls'#$Sheet1";
  EXPECT_EQ(LibreOfficeFormulas(copy, "cut -f2,3"),
            "Sheet1!A1\t=" + link + ".B1*2\nSheet1!A2\t=" + link + ".B1*2\nSheet1!A3\t=SUM(" + link + ".B1:C2)\n");
}

// The defined names of an Excel 4.0 workbook, which the calculation takes
// from the workbook's NAME records by their order, follow those records as
// they are deleted, inserted and replaced, and as the version read changes.
TEST(Calculation, Excel4NamesFollowTheNameRecords) {
  TXLSWorkbook wb;
  LoadFile(wb, coretest::DataFile("biff4-names.xls"));
  ASSERT_EQ(wb.Version(), xvExcel40);
  auto names = [&] {
    std::vector<std::string> out;
    TDefinedNameInfo info;
    for (int i = 0; wb.FormulaContext().GetDefinedName(i, info); ++i) out.push_back(Utf8(info.Text));
    EXPECT_FALSE(wb.FormulaContext().GetDefinedName(-1, info));
    return out;
  };
  auto nameRecords = [&] {
    std::vector<int> at;
    for (int i = 0; i < wb.Records.Count(); ++i)
      if (const TRecordBlock* r = wb.Records.GetRec(i); r && r->RecID() == 0x0218) at.push_back(i);
    return at;
  };
  const std::vector<std::string> loaded = names();
  ASSERT_GE(loaded.size(), 3u);
  ASSERT_NE(std::find(loaded.begin(), loaded.end(), "Total"), loaded.end());
  ASSERT_EQ(nameRecords().size(), loaded.size());
  std::vector<std::string> expected(loaded.begin() + 1, loaded.end());

  const struct {
    const char* change;
    std::function<void()> apply;
    std::function<void()> expect;
  } steps[] = {
      {"first NAME record deleted", [&] { wb.Records.Delete(nameRecords().front()); }, [] {}},
      {"last NAME record copied in front",
       [&] {
         const TRecordBlock* last = wb.Records.GetRec(nameRecords().back());
         wb.Records.InsertRec(nameRecords().front(), last->Header(), last->Data());
       },
       [&] { expected.insert(expected.begin(), loaded.back()); }},
      {"second NAME record replaced by a record of another kind",
       [&] {
         const uint8_t word[2] = {0, 0};
         wb.Records.SetRec(nameRecords()[1], std::make_unique<TRecordBlock>(0x0022, 2, word));
       },
       [&] { expected.erase(expected.begin() + 1); }},
  };
  for (const auto& step : steps) {
    step.apply();
    step.expect();
    EXPECT_EQ(names(), expected) << step.change;
  }
  // Excel 2.1 names have a record of their own: none of these is one.
  wb.SetVersion(xvExcel21);
  EXPECT_EQ(names(), std::vector<std::string>()) << "read as Excel 2.1";
  wb.SetVersion(xvExcel40);
  EXPECT_EQ(names(), expected) << "read as Excel 4.0 again";
}

// The NAME records of an Excel 5.0 workbook: formulas decode with the names'
// texts and calculate with their definitions; the records are written back as read.
TEST(Calculation, Excel5NamesDecodeAndCalculate) {
  TXLSWorkbook wb;
  LoadFile(wb, coretest::DataFile("calc-gnumeric-biff5.xls"));
  ASSERT_EQ(wb.Version(), xvExcel50);
  TSheet* s = wb.Sheets[0];
  EXPECT_EQ(s->FormulaText(11, 0), u"Rate*Total");
  EXPECT_EQ(s->FormulaText(11, 1), u"SUM(Block)");
  s->Calculate();
  EXPECT_NEAR(s->GetFormulaNumber(11, 0), 1.95, 1e-12);
  EXPECT_EQ(s->GetFormulaNumber(11, 1), 22);
  coretest::TempDir dir;
  SaveFile(wb, dir.path + "/names5.xls");
  TXLSWorkbook again;
  LoadFile(again, dir.path + "/names5.xls");
  EXPECT_EQ(again.FormulaHandler()->InternalNames().Count(), wb.FormulaHandler()->InternalNames().Count());
  again.Sheets[0]->Calculate();
  EXPECT_EQ(again.Sheets[0]->GetFormulaNumber(11, 1), 22);
}

// A chart sheet before the worksheets: the link tables' sheet numbers count
// it, for the formulas read, the ones typed in and the file saved.
TEST(Calculation, SheetNumbersCountChartSheets) {
  TXLSWorkbook wb;
  LoadFile(wb, coretest::DataFile("calc-chart-first.xls"));
  ASSERT_EQ(wb.ChartSheets.Count(), 1);
  TSheet* s = wb.Sheets[0];
  EXPECT_EQ(s->FormulaText(4, 0), u"SUM(Calc!A1:A10)");
  s->SetCellFormula(17, 0, "Calc!A2*2+'it''s'!A1");
  s->SetCellFormula(17, 1, "SUM(Data!A1:A2)");
  EXPECT_EQ(s->FormulaText(17, 0), u"Calc!A2*2+'it''s'!A1");
  s->Calculate();
  EXPECT_EQ(s->GetFormulaNumber(17, 0), 19);
  EXPECT_EQ(s->GetFormulaNumber(17, 1), 7);
  coretest::TempDir dir;
  const std::string file = dir.path + "/chart-first.xls";
  SaveFile(wb, file);
  EXPECT_EQ(LibreOfficeFormulas(file, "grep -E 'Data!(R1|R2|E1)\t'"),
            "chart-first.xls\tData!E1\t=SUM($Calc.A1:A10)\t199.5\n"
            "chart-first.xls\tData!R1\t=$Calc.A2*2+$'it''s'.A1\t19\n"
            "chart-first.xls\tData!R2\t=SUM($Data.A1:A2)\t7\n");
}

// A function of the add-in SUPBOOK, as Gnumeric writes functions of its own:
// the bare name with its arguments, encoded back into the same tokens, and
// calculated through OnFunction; Gnumeric computes the copy saved here.
TEST(Calculation, AddInFunctionsByTheirBareNames) {
  TXLSWorkbook wb;
  LoadFile(wb, coretest::DataFile("gnumeric-addin.xls"));
  TSheet* s = wb.Sheets[0];
  ASSERT_EQ(s->FormulaText(1, 1), u"ODF.SUMPRODUCT(A1:A3,G1:G3)");
  s->SetCellFormula(1, 2, "odf.sumproduct(A1:A3,G1:G3)");
  auto tokens = [&](int row) {
    auto* f = static_cast<TFormulaCell*>(s->GetCell(1, row));
    return std::vector<uint8_t>(f->Data.begin(), f->Data.begin() + f->TokenLength);
  };
  EXPECT_EQ(tokens(2), tokens(1));
  EXPECT_EQ(wb.FormulaHandler()->ExternalNames().ExtSheetCount(), 1) << "the add-in's entry is used again";
  EXPECT_THROW(s->SetCellFormula(1, 4, "NOSUCH.FUNCTION(A1)"), EXLSError);
  s->Calculate();
  EXPECT_NE(testsupport::ErrorOf([&] { s->RaiseCalculateFailure(1, 2); }).find("Can not calculate function ODF.SUMPRODUCT"),
            std::string::npos);
  EXPECT_EQ(s->GetFormulaNumber(1, 3), 6);
  wb.OnFunction = [](void*, const std::u16string& name, const TFormulaValueArray& args, TFormulaValue& r) {
    if (name == u"ODF.SUMPRODUCT" && args.size() == 2) FormulaValueSetFloat(r, 140);
  };
  s->Calculate();
  EXPECT_EQ(s->GetFormulaNumber(1, 2), 140);
  coretest::TempDir dir;
  SaveFile(wb, dir.path + "/addin.xls");
  EXPECT_EQ(coretest::RunShell("ssconvert '" + dir.path + "/addin.xls' '" + dir.path +
                               "/addin.csv' >/dev/null 2>&1; cut -d, -f2 '" + dir.path + "/addin.csv'"),
            "\n140\n140\n6\n");
}

// Unions of references: read from the file and typed in, they decode with the
// list separator inside parentheses and compute over all their parts, as
// LibreOffice does with the file saved here.
TEST(Calculation, UnionsOfReferences) {
  TXLSWorkbook wb;
  LoadFile(wb, coretest::DataFile("calc-lo.xls"));
  TSheet* s = wb.Sheets[0];
  EXPECT_EQ(s->FormulaText(12, 0), u"SUM((A1:A3,B3))");
  s->SetCellFormula(12, 5, "SUM((A1:A3,B3))+COUNT((A1,A2,A2))");
  s->SetCellFormula(12, 6, "MIN((Calc!A1:A3, A4))");
  EXPECT_EQ(s->FormulaText(12, 5), u"SUM((A1:A3,B3))+COUNT((A1,A2,A2))");
  s->Calculate();
  EXPECT_EQ(s->GetFormulaNumber(12, 5), 22);
  EXPECT_EQ(s->GetFormulaNumber(12, 6), -2.5);
  coretest::TempDir dir;
  const std::string file = dir.path + "/unions.xls";
  SaveFile(wb, file);
  EXPECT_EQ(LibreOfficeFormulas(file, "grep -E 'Data!M[67]\t' | cut -f3,4"),
            "=SUM((A1:A3~B3))+COUNT((A1~A2~A2))\t22\n=MIN(($Calc.A1:A3~A4))\t-2.5\n");
}

// A union that takes in its own formula's cell cannot read its cells: AREAS
// counts its references all the same, and every other function given it as
// an argument, wherever it stands among the arguments, fails with the loop.
TEST(Calculation, AUnionThroughItsOwnCellFailsTheFunctionsThatReadIt) {
  TXLSWorkbook wb;
  TSheet* s = wb.Sheets[0];
  s->SetCellFloat(1, 0, 5);
  s->SetCellFormula(0, 0, "AREAS((A1,B2:C3))");
  s->SetCellFormula(0, 1, "AREAS((A2,B1))+1");
  s->SetCellFormula(0, 2, "SUM((A3,B1))");
  s->SetCellFormula(0, 3, "SUM(1,(A4,B1),2)");
  s->SetCellFormula(0, 4, "SUM((B1,B1),B1)");
  s->Calculate();
  EXPECT_EQ(s->GetCellText(0, 0), u"2");
  EXPECT_EQ(s->GetCellText(0, 1), u"3");
  for (int row : {2, 3})
    EXPECT_NE(testsupport::ErrorOf([&] { s->RaiseCalculateFailure(0, row); }).find("Circular reference"),
              std::string::npos)
        << row;
  EXPECT_EQ(s->GetCellText(0, 4), u"15");
}

// A calculation after another with nothing changed between calculates no
// formula again, on any sheet; a change (a cell, a formula, rows inserted or
// deleted) puts every formula out of date, and the next calculation of any
// sheet gives the new results, those read through 3-D references too.
TEST(Calculation, ResultsStandUntilAChange) {
  TXLSWorkbook wb;
  wb.Sheets.Add(1);
  TSheet* s = wb.Sheets[0];
  TSheet* t = wb.Sheets[1];
  s->SetCellFloat(0, 0, 2);
  s->SetCellFormula(1, 0, "A1*10");
  s->SetCellFormula(1, 1, "SUM(A1:B1)");
  s->SetCellFormula(2, 0, "LEN(A1)");  // fails: nobody computes LEN
  t->SetCellFormula(0, 0, "Sheet1!B2+1");
  t->SetCellFormula(0, 1, "SUM(Sheet1!A1:B2)*2");
  auto calculated = [&](TSheet* sheet) {
    const uint64_t before = wb.CalculatedCells();
    sheet->Calculate();
    return wb.CalculatedCells() - before;
  };
  auto failure = [](TSheet* sheet, int col, int row) {
    return testsupport::ErrorOf([&] { sheet->RaiseCalculateFailure(col, row); });
  };
  EXPECT_EQ(calculated(s), 3u);
  EXPECT_EQ(calculated(s), 0u);
  EXPECT_NE(failure(s, 2, 0), "") << "a failure stands with the results";
  // The second sheet calculates its own formulas and reads the first one's results.
  EXPECT_EQ(calculated(t), 2u);
  EXPECT_EQ(calculated(t), 0u);
  EXPECT_EQ(calculated(s), 0u);
  EXPECT_EQ(t->GetFormulaNumber(0, 0), 23);
  EXPECT_EQ(t->GetFormulaNumber(0, 1), 88);

  struct TStep {
    const char* What;
    std::function<void()> Change;
    int Shift;             // rows the first sheet's cells moved down
    double First, Second;  // Sheet2!A1 and A2 after the change
  };
  const TStep steps[] = {
      {"a value read through a 3-D reference", [&] { s->SetCellFloat(0, 0, 3); }, 0, 34, 132},
      {"a new formula", [&] { s->SetCellFormula(1, 0, "A1*100"); }, 0, 304, 1212},
      {"rows inserted above the cells", [&] { s->InsertRows(0, 2); }, 2, 304, 1212},
      {"a value in an inserted row", [&] { s->SetCellFloat(0, 1, 1000); }, 2, 304, 1212},
      {"rows deleted above the cells", [&] { s->DeleteRows(0, 1); }, 0, 304, 1212},
      {"the input deleted", [&] { s->DeleteCell(0, 0); }, 0, 1, 0},
  };
  for (const TStep& step : steps) {
    step.Change();
    // The second sheet's two cells and the two of the first they read.
    EXPECT_EQ(calculated(t), 4u) << step.What;
    EXPECT_EQ(t->GetFormulaNumber(0, 0), step.First) << step.What;
    EXPECT_EQ(t->GetFormulaNumber(0, 1), step.Second) << step.What;
    // What the second sheet needed of the first is calculated already; the failing cell is the first's own.
    EXPECT_EQ(calculated(s), 1u) << step.What;
    EXPECT_EQ(calculated(s), 0u) << step.What;
    EXPECT_EQ(calculated(t), 0u) << step.What;
    EXPECT_NE(failure(s, 2, step.Shift), "") << step.What;
  }

  // A handler of the functions nobody else computes may answer anew every
  // time: with one, every calculation is a new one.
  int calls = 0;
  wb.OnFunction = [&](void*, const std::u16string&, const TFormulaValueArray&, TFormulaValue& r) {
    FormulaValueSetFloat(r, ++calls);
  };
  s->Calculate();
  s->Calculate();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(s->GetFormulaNumber(2, 0), 2);
  EXPECT_EQ(failure(s, 2, 0), "");
}

// Copies with reference adjusting after Version was changed: the tokens keep
// the layout of the file they were read from, and are adjusted in that layout.
TEST(Calculation, CopiesAfterAVersionChangeAdjustTheStoredLayout) {
  TXLSWorkbook wb;
  LoadFile(wb, coretest::DataFile("calc-gnumeric-biff5.xls"));
  wb.SetVersion(xvExcel97);
  TSheet* s = wb.Sheets[0];
  // P2:P3 (P3*2, A1+1) copied to S5:S6 with their relative references moved.
  wb.CopyCells(0, 15, 1, 15, 2, 0, 18, 4, 0x09);
  EXPECT_EQ(s->FormulaText(18, 4), u"S6*2");
  EXPECT_EQ(s->FormulaText(18, 5), u"D4+1");
  s->SetCellFloat(3, 3, 9);
  s->Calculate();
  EXPECT_EQ(s->GetFormulaNumber(18, 4), 20);
  coretest::TempDir dir;
  SaveFile(wb, dir.path + "/copied97.xls");
  TXLSWorkbook again;
  LoadFile(again, dir.path + "/copied97.xls");
  EXPECT_EQ(again.Sheets[0]->FormulaText(18, 4), u"S6*2");
}

}  // namespace

// Number constants the decoder writes in exponent form (LibreOffice's formulas
// with 1E+20, 1.5E-07, 1E-300, ...) can be typed back as they are shown, and
// calculate to the file's results.
TEST(Calculation, FormulaTextsWithExponentsCanBeTypedBack) {
  TXLSWorkbook wb;
  LoadFile(wb, coretest::DataFile("exponent-formulas-lo.xls"));
  TSheet& s = *wb.Sheets[0];
  for (int row = 1; row <= 6; ++row) {
    const std::u16string text = s.FormulaText(0, row);
    const double stored = s.GetFormulaNumber(0, row);
    EXPECT_NE(Utf8(text).find_first_of("E"), std::string::npos) << Utf8(text);
    s.SetCellFormula(0, row, Utf8(text));
    s.Calculate();
    EXPECT_EQ(s.FormulaText(0, row), text);
    EXPECT_NEAR(s.GetFormulaNumber(0, row) / stored, 1.0, 1e-14) << Utf8(text);
  }
}
