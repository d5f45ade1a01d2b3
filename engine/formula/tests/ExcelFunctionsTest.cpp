// Function table: record kinds and counts, lookups, and names against the
// function lists of two other programs that read these files.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>

#include "engine/formula/ExcelFunctions.h"

using namespace xls;

// Checks the function table in three ways. The walk by number pins how many records there are of
// each kind, and the lookup test goes from a name to its number and on to the argument limits and
// classes. The last two tests run Python with xlrd, parse the lines it prints and compare them
// with the records here: one takes the numbers that are not callable, the other the callable ones.
// Both are skipped when the command prints nothing.
TEST(ExcelFunctions, RecordKindsAndCounts) {
  int callable = 0, fixed = 0, notCallable = 0;
  for (int i = 0; i < ExcelFunctionCount; ++i) {
    const TExcelFunction* f = TExcelFunctions::ByNumber(i);
    ASSERT_NE(f, nullptr);
    if (!f->Callable()) {
      ++notCallable;
      EXPECT_EQ(f->MaxArgs, 255) << i;
      continue;
    }
    ++callable;
    if (f->FixedCount()) ++fixed;
  }
  // The totals tie together: 161 fixed and 83 variable make 244 callable, and with 137 not
  // callable that is 381 records, numbers 0 to 380. This is why 381 must give null below.
  EXPECT_EQ(callable, 244);
  EXPECT_EQ(fixed, 161);
  EXPECT_EQ(callable - fixed, 83);
  EXPECT_EQ(notCallable, 137);
  // These records have their own number as name, so 202 is named "202".
  for (int n : {202, 203, 217, 218, 249, 250, 255, 333}) {
    const std::string digits = std::to_string(n);
    EXPECT_EQ(std::u16string(TExcelFunctions::ByNumber(n)->Name), std::u16string(digits.begin(), digits.end()));
    EXPECT_FALSE(TExcelFunctions::ByNumber(n)->Callable());
  }
  EXPECT_EQ(TExcelFunctions::ByNumber(-1), nullptr);
  EXPECT_EQ(TExcelFunctions::ByNumber(381), nullptr);
  EXPECT_EQ(TExcelFunctions::ByNumber(0x7FFF), nullptr);
}

TEST(ExcelFunctions, LookupByName) {
  struct Case {
    const char16_t* name;
    int number, min, max;
    uint8_t class1, class2;
  } cases[] = {
      {u"sum", 4, 1, 99, 0x20, 0},        {u"POWER", 337, 2, 2, 0x40, 0x40}, {u"MID", 31, 1, 3, 0x40, 0x40},
      {u"WEEKDAY", 70, 1, 99, 0x40, 0},   {u"Goto", 53, 255, 255, 0, 0},     {u"USDOLLAR", 204, 255, 255, 0, 0},
      {u"HYPERLINK", 359, 1, 2, 0, 0},    {u"TRUE", 34, 0, 0, 0, 0},         {u"CHOOSE", 100, 2, 99, 0x40, 0x20},
      // The short and long forms of these are callable.
      {u"CELL", 125, 1, 99, 0x40, 0x20},  {u"RANK", 216, 2, 99, 0x40, 0x20}, {u"ADDRESS", 219, 2, 99, 0x40, 0x40},
      {u"RATE", 60, 3, 6, 0x40, 0x40},    {u"INDEX", 29, 1, 4, 0x20, 0x40},
  };
  for (const Case& c : cases) {
    int n = TExcelFunctions::IndexOf(c.name);
    // Stops the test on a mismatch, because an index of -1 would make the record pointer null and
    // the next checks read through it. The lookup ignores case: "sum" finds 4.
    ASSERT_EQ(n, c.number);
    const TExcelFunction* f = TExcelFunctions::ByNumber(n);
    EXPECT_EQ(f->MinArgs, c.min) << n;
    EXPECT_EQ(f->MaxArgs, c.max) << n;
    EXPECT_EQ(f->Classes[0], c.class1) << n;
    EXPECT_EQ(f->Classes[1], c.class2) << n;
  }
  EXPECT_EQ(TExcelFunctions::IndexOf(u"NOSUCH"), -1);
  EXPECT_EQ(TExcelFunctions::IndexOf(u""), -1);
}

namespace {
std::string RunCommand(const std::string& command) {
  std::string out;
  // The deleter closes the pipe on every way out. The exit status is dropped, so a command that
  // fails without printing looks the same as one with no output.
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(command.c_str(), "r"), pclose);
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p.get())) > 0) out.append(buf, n);
  return out;
}
// Keeps the low byte of each UTF-16 unit, which is exact for ASCII names only.
std::string Narrow(const char16_t* s) {
  std::string r;
  for (; *s; ++s) r += static_cast<char>(*s);
  return r;
}
}  // namespace

// xlrd carries its own table of function numbers and names: every callable
// number that it knows has the same name here.
// The numbers formulas cannot call but files store as fixed-count tokens
// carry the argument count xlrd's function list gives them.
TEST(ExcelFunctions, StoredCountsOfNumbersFormulasCannotCall) {
  EXPECT_EQ(TExcelFunctions::ByNumber(261)->FixedTokenArgs(), 1);  // ERROR.TYPE
  EXPECT_EQ(TExcelFunctions::ByNumber(244)->FixedTokenArgs(), 1);  // INFO
  EXPECT_EQ(TExcelFunctions::ByNumber(351)->FixedTokenArgs(), 3);  // DATEDIF
  EXPECT_EQ(TExcelFunctions::ByNumber(54)->FixedTokenArgs(), -1);  // HALT: variable
  EXPECT_EQ(TExcelFunctions::ByNumber(255)->FixedTokenArgs(), -1);
  // The \n is a real line break inside the -c argument, since Python does not accept a for loop
  // after a semicolon.
  std::string out = RunCommand(
      "/usr/bin/python3 -c \"import xlrd.formula as f\nfor k,v in sorted(f.func_defs.items()): "
      "print(k, v[0], v[1], v[2])\" 2>/dev/null");
  if (out.empty()) GTEST_SKIP() << "python3-xlrd is not installed";
  std::istringstream in(out);
  int number, lo, hi, compared = 0;
  std::string name;
  while (in >> number >> name >> lo >> hi) {
    const TExcelFunction* f = TExcelFunctions::ByNumber(number);
    // xlrd gives 92 a worksheet function of later versions.
    if (!f || f->Callable() || number == 92) continue;
    EXPECT_EQ(Narrow(f->Name), name) << number;
    // Only equal limits fix a count: DATEDIF with 3 and 3 must give 3. Where they differ, just the
    // name is compared.
    if (lo == hi) {
      EXPECT_EQ(f->FixedTokenArgs(), lo) << name;
    }
    ++compared;
  }
  // Without a lower limit, output that failed to parse would compare nothing and pass.
  EXPECT_GT(compared, 15);
}

TEST(ExcelFunctions, NamesMatchXlrd) {
  std::string out = RunCommand(
      "/usr/bin/python3 -c \"import xlrd.formula as f\nfor k,v in sorted(f.func_defs.items()): print(k, v[0])\" "
      "2>/dev/null");
  if (out.empty()) GTEST_SKIP() << "python3-xlrd is not installed";
  std::map<int, std::string> theirs;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t eol = out.find('\n', pos);
    // A last line without a line break leaves eol at npos. The length is then huge and substr cuts
    // it at the end of the text.
    std::string line = out.substr(pos, eol - pos);
    pos = eol == std::string::npos ? out.size() : eol + 1;
    size_t sp = line.find(' ');
    if (sp == std::string::npos) continue;
    theirs[std::stoi(line.substr(0, sp))] = line.substr(sp + 1);
  }
  int compared = 0;
  for (auto& [number, name] : theirs) {
    const TExcelFunction* f = TExcelFunctions::ByNumber(number);
    if (!f || !f->Callable()) continue;
    EXPECT_EQ(Narrow(f->Name), name) << number;
    ++compared;
  }
  EXPECT_GT(compared, 200);
}
