// The worksheet function table, generated from tools/functions.txt, and its lookups.
#include "engine/formula/ExcelFunctions.h"

#include "engine/XLSUtils.h"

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

int TExcelFunctions::IndexOf(const std::u16string& name) {
  std::u16string upper = WideUpperCaseStr(name);
  for (int i = 0; i < ExcelFunctionCount; ++i)
    if (upper == Functions[i].Name) return i;
  return -1;
}

}  // namespace xls
