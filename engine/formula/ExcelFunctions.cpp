// The worksheet function table, generated from tools/functions.txt, and its lookups.
#include "engine/formula/ExcelFunctions.h"

#include "engine/core/XLSUtils.h"

namespace xls {

namespace {
const TExcelFunction Functions[ExcelFunctionCount] = {
#include "engine/formula/ExcelFunctions.inc"
};
}  // namespace

const TExcelFunction* TExcelFunctions::ByNumber(int number) {
  if (number < 0 || number >= ExcelFunctionCount) return nullptr;
  return &Functions[number];
}

namespace {
// The argument counts that spreadsheet programs accept for the variable
// functions whose table range is wider (or, for a few, narrower) than that.
struct TArgumentBounds {
  int Number, Min, Max;
};
constexpr TArgumentBounds Bounds[] = {
    {29, 1, 4},    // INDEX (reference form: area number)
    {31, 3, 3},    // MID
    {56, 3, 5},    // PV
    {57, 3, 5},    // FV
    {58, 3, 5},    // NPER
    {60, 3, 6},    // RATE
    {64, 2, 3},    // MATCH
    {70, 1, 2},    // WEEKDAY
    {78, 3, 5},    // OFFSET
    {82, 2, 3},    // SEARCH
    {101, 3, 4},   // HLOOKUP
    {102, 3, 4},   // VLOOKUP
    {109, 1, 2},   // LOG
    {115, 1, 2},   // LEFT
    {116, 1, 2},   // RIGHT
    {120, 3, 4},   // SUBSTITUTE
    {124, 2, 3},   // FIND
    {125, 1, 2},   // CELL
    {144, 4, 5},   // DDB
    {148, 1, 2},   // INDIRECT
    {167, 4, 6},   // IPMT
    {168, 4, 6},   // PPMT
    {197, 1, 2},   // TRUNC
    {216, 2, 3},   // RANK
    {219, 2, 5},   // ADDRESS
    {220, 2, 3},   // DAYS360
    {222, 5, 7},   // VDB
    {247, 4, 5},   // DB
    {270, 3, 5},   // BETADIST
    {272, 3, 5},   // BETAINV
    {317, 3, 4},   // PROB
    {324, 2, 3},   // ZTEST
    {329, 2, 3},   // PERCENTRANK
    {345, 2, 3},   // SUMIF
    {354, 1, 2},   // ROMAN
};
}  // namespace

void TExcelFunctions::ArgumentCounts(int number, int& min, int& max) {
  const TExcelFunction* f = ByNumber(number);
  min = f ? f->MinArgs : 0;
  max = !f || f->MaxArgs == 99 ? 0x7F : f->MaxArgs;
  for (const TArgumentBounds& b : Bounds)
    if (b.Number == number) min = b.Min, max = b.Max;
}

int TExcelFunctions::IndexOf(const std::u16string& name) {
  std::u16string upper = WideUpperCaseStr(name);
  for (int i = 0; i < ExcelFunctionCount; ++i)
    if (upper == Functions[i].Name) return i;
  return -1;
}

}  // namespace xls
