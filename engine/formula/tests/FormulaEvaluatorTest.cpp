// Formula evaluator: operators and their value rules, references to formula
// cells, names, 3-D references, token errors, circular and very long chains.
#include "engine/formula/FormulaEvaluator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "FakeFormulaContext.h"
#include "engine/cells/FormatSettings.h"

using namespace eval_test;

namespace {

struct Case {
  const char* Formula;
  const char* Expected;  // Show() of the result
};

class EvaluatorTest : public ::testing::Test {
protected:
  FakeWorkbook Book;
};

TEST_F(EvaluatorTest, OperatorsFollowTheSpreadsheetValueRules) {
  Book.Text(0, "A2", u"yes");
  Book.Number(0, "A3", 4);
  Book.Boolean(0, "A4", true);
  Book.Error(0, "A5", cevNA);
  // A9 stays empty.
  const Case cases[] = {
      {"1+2*3", "7"},          {"10/0", "#DIV/0!"},      {"\"a\"&1", "\"a1\""},   {"50%", "0.5"},
      {"-2^2", "4"},           {"2^-1", "0.5"},          {"0^-1", "#DIV/0!"},     {"(-8)^(1/3)", "-2"},
      {"(-8)^0.5", "#NUM!"},   {"10^400", "#NUM!"},      {"TRUE+1", "2"},         {"\"2\"+1", "3"},
      {"\" 2.5 \"*2", "5"},    {"\"x\"+1", "#VALUE!"},   {"\"\"+1", "#VALUE!"},   {"#DIV/0!+1", "#DIV/0!"},
      {"1+#N/A", "#N/A"},      {"#REF!&\"x\"", "#REF!"}, {"A5=1", "#N/A"},        {"\"abc\"=0", "FALSE"},
      {"\"a\"=\"A\"", "TRUE"}, {"\"b\">\"A\"", "TRUE"},  {"1<\"a\"", "TRUE"},     {"\"z\"<TRUE", "TRUE"},
      {"A2=\"YES\"", "TRUE"},  {"A2=\"no\"", "FALSE"},   {"A9", "0"},             {"A9+1", "1"},
      {"A9&\"x\"", "\"x\""},   {"A9=0", "TRUE"},         {"A9=\"\"", "TRUE"},     {"A9=FALSE", "TRUE"},
      {"A3*A4", "4"},          {"A4&\"\"", "\"TRUE\""},  {"(1/3)&\"x\"", "\"0.333333333333333x\""},
      {"+\"t\"", "\"t\""},     {"-A2", "#VALUE!"},       {"10^308*10", "#NUM!"},
  };
  for (const Case& c : cases) EXPECT_EQ(Show(Book.Eval(c.Formula, 0, "C1")), c.Expected) << c.Formula;
}

// An operator of two cells reads each once: a formula cell not yet calculated
// is calculated on the way, and a cell that holds no number goes the general
// way with the value read, on either side.
TEST_F(EvaluatorTest, OperatorsOfTwoCellsReadEachOnceWhateverTheyHold) {
  Book.Number(0, "A1", 5);
  const Case cases[] = {
      {"B1+B2", "7"},        {"B2+B1", "7"},         {"B2*B3", "#DIV/0!"}, {"B3*B2", "#DIV/0!"},
      {"B2&B1", "\"43\""}, {"B1&B2", "\"34\""},  {"B2>B1", "FALSE"},   {"B1>B2", "TRUE"},
      {"B4+B2", "5"},        {"B2-B4", "3"},         {"A1-B2", "1"},       {"B2-A1", "-1"},
      {"B5+B2", "4"},        {"B2=B5", "FALSE"},     {"B6+B2", "#VALUE!"}, {"B2+B6", "#VALUE!"},
      {"Sheet2!A1+B2", "4"}, {"B2/Sheet2!A1", "#DIV/0!"},
  };
  for (const Case& c : cases) {
    // The cells a formula reads are out of date before each.
    Book.Formula(0, "B1", "\"3\"");
    Book.Formula(0, "B2", "2*2");
    Book.Formula(0, "B3", "1/0");
    Book.Formula(0, "B4", "TRUE");
    Book.Formula(0, "B5", "A9");
    Book.Formula(0, "B6", "\"x\"");
    EXPECT_EQ(Show(Book.Eval(c.Formula, 0, "C1")), c.Expected) << c.Formula;
    EXPECT_EQ(Show(Book.Value(0, "B2")), "4") << c.Formula;
  }
}

// Numbers compare at the digits spreadsheets compare at, and sums that cancel
// to within them are 0; LibreOffice's results of the same formulas.
TEST_F(EvaluatorTest, NumbersCompareAtFifteenSignificantDigits) {
  Book.Number(0, "A1", 0.1);
  Book.Number(0, "A2", 0.2);
  Book.Number(0, "A3", 0.3);
  Book.Number(0, "A4", 1e15);
  Book.Number(0, "A5", 1e15 + 1);
  Book.Text(0, "A6", u"x");
  const Case cases[] = {
      {"0.1+0.2=0.3", "TRUE"},     {"0.3-0.1-0.2=0", "TRUE"},   {"A1+A2=A3", "TRUE"},
      {"A1+A2<>A3", "FALSE"},      {"A1+A2>A3", "FALSE"},       {"A3<A1+A2", "FALSE"},
      {"A1+A2<=A3", "TRUE"},       {"A3>=A1+A2", "TRUE"},       {"1+0.000000000000001=1", "TRUE"},
      {"1+0.0000000000001=1", "FALSE"}, {"1+0.0000000000001>1", "TRUE"}, {"A5=A4", "FALSE"},
      {"A5>A4", "TRUE"},           {"-0.1-0.2=-0.3", "TRUE"},   {"1/3*3=1", "TRUE"},
      {"0.3-0.1-0.2", "0"},        {"A1+A2-A3", "0"},           {"1-0.9-0.1", "0"},
      {"0.1+0.2", "0.3"},          {"A1/1000000=0", "FALSE"},  {"0=-0", "TRUE"},
      {"IF(0.1+0.2=0.3,1,2)", "1"}, {"(A1+A2)&\"\"=\"0.3\"", "TRUE"}, {"A6=0.3", "FALSE"},
  };
  for (const Case& c : cases) EXPECT_EQ(Show(Book.Eval(c.Formula, 0, "C1")), c.Expected) << c.Formula;
  // A sum that cancels short of those digits keeps what is left.
  EXPECT_EQ(Book.Eval("1+0.0000000000001-1", 0, "C1").Number, 1 + 1e-13 - 1);
}

TEST_F(EvaluatorTest, BooleanWordsOfTheWorkbookAreUsedInText) {
  Book.TrueWord = u"WAHR";
  EXPECT_EQ(Show(Book.Eval("(1=1)&\"\"")), "\"WAHR\"");
}

TEST_F(EvaluatorTest, ReferencedFormulaCellsAreCalculatedFirst) {
  Book.Formula(0, "A1", "B1*2");
  Book.Formula(0, "B1", "3");
  Book.CalculateAll();
  EXPECT_EQ(Show(Book.Value(0, "A1")), "6");
  EXPECT_EQ(Book.At(0, "B1").Stores, 1) << "a cell computed for another is not computed again";

  // With option bit 0 references read what is stored.
  Book.At(0, "B1").Tokens = Book.Encode("5");
  Book.At(0, "B1").Calculated = false;
  EXPECT_EQ(Show(Book.Eval("B1*2", 0, "", coReferencesAsStored)), "6");
  EXPECT_EQ(Show(Book.Eval("B1*2")), "10");
}

TEST_F(EvaluatorTest, AreasAndOtherSheetsNeverReadStaleResults) {
  Book.Formula(0, "A1", "SUM(B1:B2)+Sheet2!A1");
  Book.Formula(0, "B1", "1+1");
  Book.Formula(0, "B2", "B1*10");
  Book.Formula(1, "A1", "100");
  Book.Formula(0, "A2", "B2");  // reads B2 after it was computed for A1
  Book.CalculateAll();
  EXPECT_EQ(Show(Book.Value(0, "A1")), "122");
  EXPECT_EQ(Show(Book.Value(0, "A2")), "20");
}

TEST_F(EvaluatorTest, RangesInPlaceOfOneValueIntersectTheFormulaCell) {
  for (int r = 1; r <= 3; ++r) Book.Number(0, "A" + std::to_string(r), r * 10);
  EXPECT_EQ(Show(Book.Eval("A1:A3*2", 0, "C2")), "40");
  EXPECT_EQ(Show(Book.Eval("A1:A3*2", 0, "C5")), "#VALUE!");
  EXPECT_EQ(Show(Book.Eval("A1:A3", 0, "B3")), "30");
  // A block of rows and columns: the cell in both the formula's row and column.
  Book.Number(1, "B2", 7);
  Book.Text(1, "C3", u"c3");
  EXPECT_EQ(Show(Book.Eval("Sheet2!A1:C3*2", 0, "B2")), "14");
  EXPECT_EQ(Show(Book.Eval("+Sheet2!A1:C3", 0, "C3")), "\"c3\"");
  EXPECT_EQ(Show(Book.Eval("ABS(Sheet2!A1:C3)", 0, "A1")), "0") << "an empty cell";
  EXPECT_EQ(Show(Book.Eval("Sheet2!A1:C3", 0, "D2")), "#VALUE!");
  EXPECT_EQ(Show(Book.Eval("Sheet2!A1:C3", 0, "B4")), "#VALUE!");
  EXPECT_EQ(Show(Book.Eval("A1:B3*2", 0, "C2")), "#VALUE!");
  // Without a cell an area result is handed back as an area.
  EXPECT_EQ(Book.Eval("A1:A3").Kind, fvkArea);
}

TEST_F(EvaluatorTest, NamesAndThreeDimensionalReferences) {
  Book.Name("Rate", "0.1");
  Book.Name("Macro", "1", 0x0002);
  Book.Number(1, "B3", 4);
  Book.Name("Block", "Sheet2!$B$3:$B$4");
  EXPECT_EQ(Show(Book.Eval("Rate*100")), "10");
  EXPECT_EQ(Show(Book.Eval("Macro")), "\"Macro\"");
  EXPECT_EQ(Show(Book.Eval("Sheet2!B3+1")), "5");
  EXPECT_EQ(Show(Book.Eval("SUM(Block)*2")), "8");
  EXPECT_EQ(Show(Book.Eval("ROW(Block)")), "3");

  // A deleted sheet's entry and an index beyond the list give #REF!.
  auto tokens = Book.Encode("Sheet2!B3+1");
  TExtSheetEntry dead{0, 0xFFFF, 0xFFFF};
  Book.FormulaHandler().ExternalNames().AddExtSheet(dead);
  tokens[1] = static_cast<uint8_t>(Book.FormulaHandler().ExternalNames().ExtSheetCount() - 1);
  EXPECT_EQ(Show(Book.EvalTokens(tokens)), "#REF!");
  tokens[1] = 0x77;
  EXPECT_EQ(Show(Book.EvalTokens(tokens)), "#REF!");

  // Sheet1:Sheet3!B3 is read by the functions that take all values; elsewhere it is #VALUE!.
  Book.Number(0, "B3", 1);
  Book.Number(2, "B3", 10);
  Book.FormulaHandler().ExternalNames().AddExtSheet({0, 0, 2});
  const uint8_t range = static_cast<uint8_t>(Book.FormulaHandler().ExternalNames().ExtSheetCount() - 1);
  EXPECT_EQ(Show(Book.EvalTokens({0x3A, range, 0, 2, 0, 1, 0xC0, 0x42, 1, 4, 0})), "15");
  EXPECT_EQ(Show(Book.EvalTokens({0x3B, range, 0, 2, 0, 3, 0, 1, 0xC0, 1, 0xC0, 0x42, 1, 0, 0})), "3") << "COUNT";
  EXPECT_EQ(Show(Book.EvalTokens({0x3A, range, 0, 2, 0, 1, 0xC0, 0x41, 24, 0})), "#VALUE!");
  EXPECT_EQ(Show(Book.EvalTokens({0x3A, range, 0, 2, 0, 1, 0xC0})), "#VALUE!");
  // ROW and COLUMN read its first cell; ISERROR sees the #VALUE! of one value; LOOKUP gives #VALUE!.
  EXPECT_EQ(Show(Book.EvalTokens({0x3A, range, 0, 2, 0, 1, 0xC0, 0x42, 1, 8, 0})), "3");
  EXPECT_EQ(Show(Book.EvalTokens({0x3A, range, 0, 2, 0, 1, 0xC0, 0x41, 3, 0})), "TRUE");
  EXPECT_EQ(Show(Book.EvalTokens({0x1E, 1, 0, 0x3A, range, 0, 2, 0, 1, 0xC0, 0x42, 2, 28, 0})), "#VALUE!");
  // A function not computed here is not computed: the event cannot take a range of sheets.
  bool called = false;
  Book.OnFunction = [&](void*, const std::u16string&, const TFormulaValueArray&, TFormulaValue& r) {
    called = true;
    FormulaValueSetFloat(r, 1);
  };
  try {
    Book.EvalTokens({0x3A, range, 0, 2, 0, 1, 0xC0, 0x42, 1, 0xA9, 0});
    ADD_FAILURE() << "COUNTA of a range of sheets was computed";
  } catch (const EXLSError& e) {
    EXPECT_STREQ(e.what(), "Can not calculate function COUNTA");
  }
  EXPECT_FALSE(called);
  Book.FormulaHandler().ExternalNames().AddExtSheet({0, 0, 0});
  const uint8_t one = static_cast<uint8_t>(Book.FormulaHandler().ExternalNames().ExtSheetCount() - 1);
  EXPECT_EQ(Show(Book.EvalTokens({0x3A, one, 0, 2, 0, 1, 0xC0, 0x42, 1, 0xA9, 0})), "1") << "one sheet";
  EXPECT_TRUE(called);
  Book.OnFunction = nullptr;
}

TEST_F(EvaluatorTest, TokensOfEveryLayoutAndTheirErrors) {
  Book.Number(1, "B3", 4);
  Book.Number(0, "C4", 7);
  struct TokenCase {
    std::vector<uint8_t> Tokens;
    TExcelVersion Version;
    const char* Message;  // empty: the result is compared instead
    const char* Result;
  };
  const TokenCase cases[] = {
      {{0x01, 0, 0, 0, 0}, xvExcel97, "Illegal ptg in formula", ""},
      // Excel 5.0 names calculate as the others; this book has none.
      {{0x23, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, xvExcel50, "", "#NAME?"},
      {{0x1E, 1, 0, 0x03}, xvExcel97, "Value is missing", ""},
      {{0x13}, xvExcel97, "Value is missing", ""},
      {{}, xvExcel97, "Empty stack", ""},
      {{0x1F, 0, 0}, xvExcel97, "Formula tokens end inside a token", ""},
      {{0x17, 5, 1, 'a', 0}, xvExcel97, "Formula tokens end inside a token", ""},
      // A token whose fixed fields are cut short: a reference, an area, a
      // 3-D area, an attribute, a function of several arguments.
      {{0x24, 2, 0, 1}, xvExcel97, "Formula tokens end inside a token", ""},
      {{0x44, 2, 0}, xvExcel50, "Formula tokens end inside a token", ""},
      {{0x25, 2, 0, 2, 0, 1, 0xC0, 1}, xvExcel97, "Formula tokens end inside a token", ""},
      {{0x3B, 0, 0, 2, 0, 2, 0, 1, 0xC0, 1}, xvExcel97, "Formula tokens end inside a token", ""},
      {{0x1E, 4, 0, 0x19, 0x10, 0}, xvExcel97, "Formula tokens end inside a token", ""},
      {{0x1E, 4, 0, 0x42, 1, 4}, xvExcel97, "Formula tokens end inside a token", ""},
      // Whole, they read C4, alone and summed as an area.
      {{0x24, 3, 0, 2, 0xC0}, xvExcel97, "", "7"},
      {{0x44, 3, 0xC0, 2}, xvExcel50, "", "7"},
      {{0x25, 3, 0, 3, 0, 2, 0xC0, 2, 0xC0, 0x19, 0x10, 0, 0}, xvExcel97, "", "7"},
      {{0x25, 3, 0, 3, 0, 2, 2, 0x42, 1, 4, 0}, xvExcel50, "", "7"},
      // Tokens not computed here leave the formula without a value.
      {{0x1E, 1, 0, 0x30, 0x1E, 2, 0}, xvExcel97, "Unknown ptg[30]", ""},
      {{0x02, 0, 0, 1, 0}, xvExcel97, "Unknown ptg[02]", ""},
      {{0x1E, 1, 0, 0x41, 0x90, 0x01}, xvExcel97, "Can not calculate function ?<400>?", ""},
      {{0x1C, 0x07}, xvExcel97, "", "#DIV/0!"},
      {{0x2A, 0, 0, 0, 0}, xvExcel97, "", "#REF!"},
      {{0x17, 2, 'h', 'i'}, xvExcel50, "", "\"hi\""},
      {{0x44, 1, 0, 2}, xvExcel50, "", "0"},
      // IF and SUM as the workbook program stores them, with jump and sum attributes.
      {{0x1D, 1, 0x19, 0x02, 4, 0, 0x1E, 5, 0, 0x19, 0x08, 3, 0, 0x1E, 6, 0, 0x19, 0x08, 3, 0, 0x42, 3, 1, 0},
       xvExcel97, "", "5"},
      {{0x1E, 4, 0, 0x19, 0x10, 0, 0}, xvExcel97, "", "4"},
      // Older 3-D references name their sheet in the token: Sheet2!B3, another workbook, a sheet range.
      {{0x5A, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0x02, 0xC0, 0x01}, xvExcel50, "", "4"},
      {{0x5A, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0x02, 0xC0, 0x01}, xvExcel50, "", "#REF!"},
      {{0x5A, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0x02, 0xC0, 0x01}, xvExcel50, "", "#VALUE!"},
      {{0x5A, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0x02, 0xC0, 0x01, 0x42, 1, 4, 0}, xvExcel50, "", "4"},
      {{0x5A, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 9, 0, 0x02, 0xC0, 0x01}, xvExcel50, "", "#REF!"},
  };
  for (const TokenCase& c : cases) {
    Book.FileVersion = c.Version;
    if (*c.Message) {
      try {
        Book.EvalTokens(c.Tokens);
        ADD_FAILURE() << "no error for " << c.Message;
      } catch (const EXLSError& e) {
        EXPECT_STREQ(e.what(), c.Message);
      }
    } else {
      EXPECT_EQ(Show(Book.EvalTokens(c.Tokens)), c.Result) << c.Result;
    }
  }
}

// An Excel 5.0 name reference through a link of this workbook calculates the
// name; one through another workbook's link stands for the name's text.
TEST_F(EvaluatorTest, Excel5NameReferencesOfThisWorkbookCalculate) {
  Book.Name("Two", "1+1");
  Book.FileVersion = xvExcel50;
  std::vector<uint8_t> own = {0x39, 0xFE, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Show(Book.EvalTokens(own)), "2");
  own[1] = 1, own[2] = 0;
  EXPECT_EQ(Show(Book.EvalTokens(own)), "\"Two\"");
}

TEST_F(EvaluatorTest, ArrayConstantsAfterTheTokens) {
  // {1,"a";TRUE,2.5} and {-5}: column count - 1, row count - 1, then typed values row by row.
  auto number = [](std::vector<uint8_t>& d, double v) {
    d.push_back(0x01);
    const auto* b = reinterpret_cast<const uint8_t*>(&v);
    d.insert(d.end(), b, b + 8);
  };
  std::vector<uint8_t> data = {1, 1, 0};
  number(data, 1);
  data.insert(data.end(), {0x02, 1, 0, 0, 'a', 0x04, 1, 0, 0, 0, 0, 0, 0, 0});
  number(data, 2.5);
  data.insert(data.end(), {0, 0, 0});
  number(data, -5);
  const std::vector<uint8_t> array = {0x60, 0, 0, 0, 0, 0, 0, 0};
  auto eval = [&](std::vector<uint8_t> tail, const std::vector<uint8_t>& arrayData) {
    std::vector<uint8_t> t = array;
    t.insert(t.end(), tail.begin(), tail.end());
    TCellRefArray refs;
    TFormulaValue v;
    CalculateFormula(Book, t, 2, 2, 0, 0, refs, v, arrayData);
    return Show(v);
  };
  EXPECT_EQ(eval({0x42, 1, 4, 0}, data), "3.5") << "SUM skips text and booleans of arrays";
  EXPECT_EQ(eval({0x42, 1, 0, 0}, data), "2") << "COUNT";
  EXPECT_EQ(eval({0x1E, 1, 0, 0x03}, data), "2") << "the first element where one value is wanted";
  std::vector<uint8_t> second(array);
  second.insert(second.end(), {0x42, 2, 7, 0});  // MAX of both arrays
  EXPECT_EQ(eval(second, data), "2.5");
  EXPECT_THROW(eval({}, {1, 1, 0, 1}), EXLSError) << "cut short";
  EXPECT_THROW(eval({}, {}), EXLSError) << "missing";
  EXPECT_THROW(eval({}, {0, 0, 0, 0x07, 0, 0, 0, 0, 0, 0, 0, 0}), EXLSError) << "bad type";
}

// The cells under evaluation: a chain that grows past the short scan, shrinks
// back below it and grows again answers as a plain list of its cells does.
TEST(CellRefArray, ChainsLongerThanTheShortScanAnswerAsAList) {
  TCellRefArray refs;
  std::vector<std::tuple<int, int, int>> model;
  auto in = [&](int sheet, int col, int row) {
    return std::find(model.begin(), model.end(), std::make_tuple(sheet, col, row)) != model.end();
  };
  auto check = [&](const char* when) {
    ASSERT_EQ(refs.Count(), model.size()) << when;
    for (int sheet = 0; sheet < 2; ++sheet)
      for (int row = 0; row < 90; ++row)
        for (int col = 0; col < 2; ++col)
          ASSERT_EQ(refs.Contains(sheet, col, row), in(sheet, col, row)) << when << " " << sheet << ":" << col << ":" << row;
  };
  // Steps: add (sheet, col, row) cells of rows from..to, or drop the last n.
  struct Step {
    bool Add;
    int Sheet, Col, From, To;
  };
  const Step steps[] = {
      {true, 0, 0, 0, 20},   // short
      {true, 1, 1, 0, 9},    // 31 cells
      {true, 0, 1, 0, 1},    // 33: past the short scan
      {false, 0, 0, 0, 5},   // back to 28
      {true, 1, 0, 30, 79},  // 78
      {false, 0, 0, 0, 70},  // back to 8
      {true, 0, 1, 40, 60},  // 29
  };
  for (const Step& s : steps) {
    if (s.Add) {
      for (int row = s.From; row <= s.To; ++row) {
        const bool fresh = !in(s.Sheet, s.Col, row);
        ASSERT_EQ(refs.Add(s.Sheet, s.Col, row), fresh);
        if (fresh) model.emplace_back(s.Sheet, s.Col, row);
        // A cell already in the chain is refused and changes nothing.
        ASSERT_FALSE(refs.Add(s.Sheet, s.Col, row));
      }
    } else {
      for (int i = 0; i < s.To; ++i) {
        refs.RemoveLast();
        model.pop_back();
      }
    }
    check(s.Add ? "after adding" : "after dropping");
  }
  while (!model.empty()) refs.RemoveLast(), model.pop_back();
  check("emptied");
  refs.RemoveLast();  // nothing left to drop
  check("dropped when empty");
}

TEST_F(EvaluatorTest, CircularReferencesRaiseInsteadOfRecursing) {
  Book.Formula(0, "A1", "A1+1");
  Book.Formula(0, "B1", "C1");
  Book.Formula(0, "C1", "SUM(B1:B2)");
  Book.Name("Loop", "Loop+1");
  EXPECT_THROW(Book.CalculateAll(), EXLSError);
  try {
    CalculateCell(Book, 0, 0, 0);
  } catch (const EXLSError& e) {
    EXPECT_STREQ(e.what(), "Circular reference to cell Sheet1!A1");
  }
  EXPECT_THROW(CalculateCell(Book, 0, 1, 0), EXLSError);
  EXPECT_THROW(Book.Eval("Loop"), EXLSError);
}

TEST_F(EvaluatorTest, LongChainsAreCalculatedWithoutDeepRecursion) {
  // Cell i holds "cell i+1, plus 1"; the chain runs down column A and on in column B.
  const int n = 100000;
  auto name = [](int i) { return ColRowToRefStr(i / 65536, i % 65536, false, false); };
  auto refTo = [](int i) {
    const int c = i / 65536, r = i % 65536;
    return std::vector<uint8_t>{0x44, static_cast<uint8_t>(r & 0xFF), static_cast<uint8_t>(r >> 8),
                                static_cast<uint8_t>(c), 0xC0};
  };
  for (int i = 0; i + 1 < n; ++i) {
    auto t = refTo(i + 1);
    t.insert(t.end(), {0x1E, 1, 0, 0x03});
    Book.Tokens(0, name(i), t);
  }
  Book.Number(0, name(n - 1), 0);
  Book.Formula(1, "A1", "Sheet1!A1*2");
  CalculateCell(Book, 1, 0, 0);
  EXPECT_EQ(Show(Book.Value(1, "A1")), "199998");
  EXPECT_EQ(Show(Book.Value(0, "A1")), "99999");
  EXPECT_EQ(Show(Book.Value(0, name(70000))), "29999");

  // A chain whose cells also use a name, past the depth at which cells wait.
  Book.Name("Step", "1");
  const int start = 5000;
  for (int i = 0; i < 300; ++i) {
    auto t = refTo(start + i + 1);
    t.insert(t.end(), {0x43, 1, 0, 0, 0, 0x03});  // + Step
    Book.Tokens(2, name(start + i), t);
  }
  Book.Formula(2, "A1", "SUM(" + name(start) + ")");
  CalculateCell(Book, 2, 0, 0);
  EXPECT_EQ(Show(Book.Value(2, "A1")), "300");

  // The same chain closed into a loop ends in the circular-reference error.
  Book.Tokens(0, name(n - 1), refTo(0));
  for (auto& [k, c] : Book.Cells) c.Calculated = false;
  EXPECT_THROW(CalculateCell(Book, 0, 0, 0), EXLSError);
}

}  // namespace
