// Built-in worksheet functions: argument errors, OnFunction and calls by name,
// currency and number texts, and a corpus of formulas over every native
// function whose results LibreOffice computed once (tests/data/make-eval-corpus.py).
#include "engine/formula/BuiltinFunctions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "FakeFormulaContext.h"

using namespace eval_test;

namespace {

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> f;
  std::stringstream ss(line);
  std::string x;
  while (std::getline(ss, x, '\t')) f.push_back(x);
  if (!line.empty() && line.back() == '\t') f.push_back("");
  return f;
}

// Where LibreOffice computes otherwise than the workbooks' own program: it keeps
// booleans as the numbers 1 and 0, and it refuses text given directly to SUM.
struct Difference {
  const char* Formula;
  const char* Ours;
};
const Difference KnownDifferences[] = {
    {"\"z\"<TRUE", "TRUE"},  // booleans sort after text
    {"A1=F1", "FALSE"},      // 1 is no boolean
    {"F1&\"\"", "\"TRUE\""}, {"CONCATENATE(F1,E4)", "\"TRUE0.5\""},
    {"ISNUMBER(F1)", "FALSE"},
    {"SUM(1,\"2\")", "3"},  // numeric text given directly is a number
};

TEST(BuiltinFunctions, ResultsEqualLibreOfficeOverTheCorpus) {
  std::ifstream in(std::string(EVAL_TEST_DATA) + "/eval-corpus.tsv");
  ASSERT_TRUE(in) << "eval-corpus.tsv missing";
  FakeWorkbook book;
  struct Row {
    std::string Formula, Kind, Value;
  };
  std::vector<Row> rows;
  std::string line;
  while (std::getline(in, line)) {
    auto f = Split(line);
    if (f.empty()) continue;
    if (f[0] == "#input" && f.size() == 5) {
      const int sheet = std::stoi(f[1]);
      if (f[3] == "n") book.Number(sheet, f[2], std::stod(f[4]));
      else if (f[3] == "s") book.Text(sheet, f[2], win::MultiByteToWide(f[4]));
      else if (f[3] == "b") book.Boolean(sheet, f[2], f[4] == "True");
      else book.Error(sheet, f[2], f[4] == "#N/A" ? cevNA : cevDiv0);
    } else if (f[0] == "#name" && f.size() == 3) {
      book.Name(f[1], f[2]);
    } else if (line.rfind("# ", 0) != 0 && f.size() == 3) {
      rows.push_back({f[0], f[1], f[2]});
    }
  }
  ASSERT_GE(rows.size(), 300u);
  // LibreOffice's own error codes under the names the file format has for them.
  auto errorText = [](const std::string& lo) { return lo == "Err:502" ? std::string("#NUM!") : lo; };
  int compared = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    const std::string cell = "J" + std::to_string(i + 1);
    TFormulaValue v;
    try {
      v = book.Eval(r.Formula, 0, cell);
    } catch (const std::exception& e) {
      ADD_FAILURE() << r.Formula << ": raised " << e.what();
      continue;
    }
    ++compared;
    const Difference* d = nullptr;
    for (const Difference& k : KnownDifferences)
      if (r.Formula == k.Formula) d = &k;
    if (d) {
      EXPECT_EQ(Show(v), d->Ours) << r.Formula;
      continue;
    }
    if (r.Kind == "n") {
      const double want = std::stod(r.Value);
      double got = v.Kind == fvkBoolean ? (v.Boolean() ? 1 : 0) : v.Number;
      if (v.Kind != fvkFloat && v.Kind != fvkBoolean) {
        ADD_FAILURE() << r.Formula << ": " << Show(v) << ", LibreOffice " << r.Value;
        continue;
      }
      EXPECT_LE(std::fabs(got - want), 1e-12 * std::max(std::fabs(got), std::fabs(want)))
          << r.Formula << ": " << Show(v) << ", LibreOffice " << r.Value;
    } else if (r.Kind == "s") {
      EXPECT_EQ(Show(v), "\"" + r.Value + "\"") << r.Formula;
    } else {
      EXPECT_EQ(Show(v), errorText(r.Value)) << r.Formula;
    }
  }
  EXPECT_EQ(compared, static_cast<int>(rows.size()));
}

TExtSheetEntry Entry(int supBook, uint16_t first, uint16_t last) {
  TExtSheetEntry e;
  e.SupBook = supBook;
  e.FirstSheet = first;
  e.LastSheet = last;
  return e;
}

std::string ErrorOf(FakeWorkbook& book, const std::vector<uint8_t>& tokens) {
  try {
    book.EvalTokens(tokens, 0, 2, 4);
  } catch (const EXLSError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(BuiltinFunctions, ArgumentErrorsRaiseTheirMessages) {
  FakeWorkbook book;
  book.Number(0, "A1", 1);
  book.Number(0, "B2", 2);
  struct Case {
    std::vector<uint8_t> Tokens;
    const char* Message;
  };
  const Case cases[] = {
      // ROUND stored with three arguments.
      {{0x1E, 1, 0, 0x1E, 1, 0, 0x1E, 1, 0, 0x42, 3, 27, 0}, "Wrong number of arguments (3) to function ROUND"},
      {{0x17, 1, 0, 'x', 0x42, 1, 8, 0}, "Argument must be a reference"},
      {{0x17, 1, 0, 'x', 0x41, 24, 0}, "Wrong type of argument in function ABS"},
      // LOOKUP over a two-dimensional area.
      {{0x1E, 1, 0, 0x25, 0, 0, 1, 0, 0, 0, 1, 0, 0x42, 2, 28, 0}, "Wrong type of argument to function LOOKUP"},
      {{0x1E, 2, 0, 0x1E, 3, 0, 0x41, 0x51, 1}, "Can not calculate function POWER"},
      {{0x1E, 9, 0, 0x41, 20, 0}, "Can not calculate function SQRT"},
      // Numbers typed text may not call go to the event by their names.
      {{0x44, 0, 0, 0, 0xC0, 0x41, 0x05, 0x01}, "Can not calculate function ERROR.TYPE"},
      {{0x1E, 1, 0, 0x1E, 2, 0, 0x17, 1, 0, 'm', 0x41, 0x5F, 0x01}, "Can not calculate function DATEDIF"},
      {{0x1E, 1, 0, 0x41, 0x36, 0}, "Can not calculate function HALT"},
      {{0x42, 1, 4, 0}, "Empty stack"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(book, c.Tokens), c.Message);
}

TEST(BuiltinFunctions, OtherFunctionsGoToTheEventWithReferencesOnTheFormulasSheet) {
  FakeWorkbook book;
  std::u16string name;
  TFormulaValueArray seen;
  book.OnFunction = [&](void* sender, const std::u16string& n, const TFormulaValueArray& args, TFormulaValue& r) {
    EXPECT_EQ(sender, &book);
    name = n;
    seen = args;
    FormulaValueSetFloat(r, 8);
  };
  // ERROR.TYPE(B2)*1: a fixed token of a number typed text may not call.
  EXPECT_EQ(Show(book.EvalTokens({0x44, 1, 0, 1, 0xC0, 0x41, 0x05, 0x01, 0x1E, 1, 0, 0x05}, 1, 0, 0)), "8");
  EXPECT_EQ(win::WideToMultiByte(name), "ERROR.TYPE");
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(Show(book.EvalTokens(book.Encode("POWER(B2,2)+0"), 1, 0, 0)), "8");
  EXPECT_EQ(win::WideToMultiByte(name), "POWER");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].Kind, fvkRef3D);
  EXPECT_EQ(seen[0].Sheet, 1);
  EXPECT_EQ(seen[0].Row, 1);
  EXPECT_EQ(seen[1].Kind, fvkFloat);

  // Function 255 takes its name from the first argument; an error there is the result.
  EXPECT_EQ(Show(book.EvalTokens({0x17, 6, 0, 'M', 'Y', 'F', 'U', 'N', 'C', 0x1E, 5, 0, 0x42, 2, 0xFF, 0})), "8");
  EXPECT_EQ(win::WideToMultiByte(name), "MYFUNC");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(Show(book.EvalTokens({0x1C, 0x2A, 0x1E, 5, 0, 0x42, 2, 0xFF, 0})), "#N/A");

  // MID stored as a fixed call takes three arguments.
  book.EvalTokens({0x17, 3, 0, 'a', 'b', 'c', 0x1E, 1, 0, 0x1E, 2, 0, 0x41, 31, 0});
  EXPECT_EQ(win::WideToMultiByte(name), "MID");
  EXPECT_EQ(seen.size(), 3u);

  // An event that leaves the result alone has not computed the function.
  book.OnFunction = [](void*, const std::u16string&, const TFormulaValueArray&, TFormulaValue&) {};
  EXPECT_EQ(ErrorOf(book, book.Encode("SQRT(4)")), "Can not calculate function SQRT");
}

TEST(BuiltinFunctions, AddInFunctionsAreCalledByTheirExternalName) {
  FakeWorkbook book;
  TExternalNames& ext = book.FormulaHandler().ExternalNames();
  TSupBook addIn;
  addIn.SheetCount = 1;
  addIn.Marker = TSupBook::MarkerAddIn;
  auto externName = [](uint16_t options, const std::u16string& text) {
    TExtName n;
    n.Options = options;
    n.Name = WideToStoredText(text);
    return n;
  };
  addIn.Names.push_back(externName(0, u"MYADDIN"));
  addIn.Names.push_back(externName(0x0002, u"LINKED"));  // a DDE link
  ext.AddSupBook(addIn);
  TSupBook other;
  other.FileName = WideToStoredText(u"\x01" u"book.xls");
  ext.AddSupBook(other);
  ext.AddExtSheet(Entry(0, 0xFFFE, 0xFFFE));
  ext.AddExtSheet(Entry(1, 0, 0));
  std::u16string name;
  book.OnFunction = [&](void*, const std::u16string& n, const TFormulaValueArray& args, TFormulaValue& r) {
    name = n;
    FormulaValueSetFloat(r, args.size());
  };
  EXPECT_EQ(Show(book.EvalTokens({0x39, 0, 0, 1, 0, 0, 0, 0x1E, 5, 0, 0x42, 2, 0xFF, 0})), "1");
  EXPECT_EQ(win::WideToMultiByte(name), "MYADDIN");
  EXPECT_EQ(ErrorOf(book, {0x39, 0, 0, 2, 0, 0, 0}), "Can not access DDE values.");
  EXPECT_EQ(ErrorOf(book, {0x39, 1, 0, 1, 0, 0, 0}), "Extern name is a reference.");
  EXPECT_EQ(Show(book.EvalTokens({0x39, 0, 0, 7, 0, 0, 0})), "#NAME?");
  EXPECT_EQ(Show(book.EvalTokens({0x39, 9, 0, 1, 0, 0, 0})), "#REF!");
  // A 3-D reference into another workbook reads the value cached with the
  // link; without one the formula has no value.
  EXPECT_EQ(ErrorOf(book, {0x5A, 1, 0, 0, 0, 0, 0xC0}), "No value of that cell of another workbook is kept in the file");
  EXPECT_EQ(ErrorOf(book, {0x3B, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0x42, 1, 4, 0}),
            "No value of that cell of another workbook is kept in the file");
  book.ExternCells[{1, 0, 0}] = 42;
  EXPECT_EQ(Show(book.EvalTokens({0x5A, 1, 0, 0, 0, 0, 0xC0, 0x1E, 1, 0, 0x03})), "43");
  // An area of which some cells are kept reads the others as empty.
  EXPECT_EQ(Show(book.EvalTokens({0x3B, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0x42, 1, 4, 0})), "42");
}

TEST(BuiltinFunctions, CurrencyAndNumberTextsFollowTheSettings) {
  FakeWorkbook book;
  const struct {
    const char* Formula;
    const char* Text;
  } cases[] = {
      {"DOLLAR(1234.567)", "$1,234.57"},     {"DOLLAR(-1234.567,1)", "($1,234.6)"},
      {"DOLLAR(1234.567,-2)", "$1,200"},     {"FIXED(1234.567,1)", "1,234.6"},
      {"FIXED(1234.567,1,TRUE)", "1234.6"},  {"FIXED(-0.004,2)", "0.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(Show(book.Eval(c.Formula)), "\"" + std::string(c.Text) + "\"") << c.Formula;
  CurrencySettings().CurrencyString = "EUR";
  CurrencySettings().CurrencyFormat = 3;
  CurrencySettings().NegCurrFormat = 8;
  EXPECT_EQ(Show(book.Eval("DOLLAR(-5)")), "\"-5.00 EUR\"");
  CurrencySettings() = TCurrencySettings();
}

TEST(BuiltinFunctions, LookupReadsTheSheetOfItsVectors) {
  FakeWorkbook book;
  for (int r = 1; r <= 3; ++r) {
    book.Number(1, "A" + std::to_string(r), r);
    book.Formula(1, "B" + std::to_string(r), "A" + std::to_string(r) + "*100");
  }
  book.Number(0, "A2", 99);  // the formula's own sheet holds something else
  EXPECT_EQ(Show(book.Eval("LOOKUP(2.5,Sheet2!A1:A3)")), "2");
  EXPECT_EQ(Show(book.Eval("LOOKUP(2,Sheet2!A1:A3,Sheet2!B1:B3)")), "200");
  EXPECT_EQ(Show(book.Eval("LOOKUP(0,Sheet2!A1:A3)")), "#N/A");
}

}  // namespace

// ROUND takes the scaled value to 15 digits only near a half, where those
// digits can decide; everywhere it must round as if it always took them.
TEST(BuiltinFunctions, RoundingTakesFifteenDigitsWhereTheyDecide) {
  auto always = [](double value, int decimals) {
    const double scale = std::pow(10.0, std::abs(decimals));
    double x = decimals >= 0 ? value * scale : value / scale;
    if (!std::isfinite(x) || std::fabs(x) >= 4503599627370496.0) return value;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", x);
    x = std::strtod(buf, nullptr);
    const double r = std::round(x);
    return decimals >= 0 ? r / scale : r * scale;
  };
  uint64_t seed = 0x9E3779B97F4A7C15u;
  auto next = [&] {
    seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
    return seed;
  };
  for (int i = 0; i < 200000; ++i) {
    const int decimals = static_cast<int>(next() % 13) - 4;
    const double scale = std::pow(10.0, decimals);
    double v;
    switch (i % 3) {
      case 0:  // a half at the rounding place, moved by a few steps of the double
        v = (static_cast<double>(static_cast<int64_t>(next() % 2000000) - 1000000) + 0.5) / scale;
        for (int k = static_cast<int>(next() % 9) - 4; k != 0; k += k > 0 ? -1 : 1)
          v = std::nextafter(v, k > 0 ? INFINITY : -INFINITY);
        break;
      case 1: v = (static_cast<double>(next() % 100000000) / 1000.0 - 50000.0) / scale; break;
      default: v = std::ldexp(static_cast<double>(next() >> 11), static_cast<int>(next() % 80) - 90); break;
    }
    const double want = always(v, decimals), got = RoundDecimals(v, decimals);
    ASSERT_TRUE(got == want || (std::isnan(got) && std::isnan(want)))
        << std::hexfloat << v << " to " << decimals << ": " << got << ", want " << want;
  }
  // Every number of places, to 30 each way: values a few units of the place
  // rounded to, which a scale off by a power of ten would round elsewhere.
  for (int decimals = -30; decimals <= 30; ++decimals) {
    const double unit = std::pow(10.0, -decimals);
    for (double v : {3.75 * unit, -1.5 * unit, 0.25 * unit, 1234.5678})
      EXPECT_EQ(RoundDecimals(v, decimals), always(v, decimals)) << v << " to " << decimals;
  }
  // The cases spreadsheets show: binary noise does not keep a half from rounding up.
  EXPECT_EQ(RoundDecimals(1.005, 2), 1.01);
  EXPECT_EQ(RoundDecimals(-2.675, 2), -2.68);
  EXPECT_EQ(RoundDecimals(0.49999999999999994, 0), 1);
}

// Text given directly to AND and OR is passed over as text in cells is, except
// the boolean words; with no logical value left the result is #VALUE! (the
// results Gnumeric stores, and those of the workbooks' own program).
TEST(BuiltinFunctions, LogicalFunctionsPassOverTextGivenDirectly) {
  FakeWorkbook book;
  book.Text(0, "C1", u"1");
  struct Case {
    const char* Formula;
    const char* Expected;
  };
  const Case cases[] = {
      {"AND(\"1\",1)", "TRUE"},       {"AND(\"x\",FALSE)", "FALSE"}, {"OR(\"x\",0)", "FALSE"},
      {"OR(\"0\",1)", "TRUE"},        {"AND(\"1\"&\"\",1)", "TRUE"}, {"AND(\"x\")", "#VALUE!"},
      {"OR(\"1\")", "#VALUE!"},       {"AND(\"x\",C1)", "#VALUE!"},  {"OR(\"x\",NA())", "#N/A"},
      {"AND(\"TRUE\",1)", "TRUE"},    {"OR(\"FALSE\",0)", "FALSE"},  {"AND(1/0,\"x\")", "#DIV/0!"},
  };
  for (const Case& c : cases) EXPECT_EQ(Show(book.Eval(c.Formula, 0, "B1")), c.Expected) << c.Formula;
}
