// Built-in worksheet functions: argument errors, OnFunction and calls by name,
// currency and number texts, and a corpus of formulas over every native
// function whose results LibreOffice computed once (tests/data/make-eval-corpus.py).
#include "engine/formula/BuiltinFunctions.h"

#include <gtest/gtest.h>

#include <cmath>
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

}  // namespace
