// The worksheet function table: for every built-in function number its name,
// the argument counts formulas may pass and the operand class of each argument.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace xls {

struct TExcelFunction {
  uint8_t MinArgs;  // 255: formulas cannot call this number
  uint8_t MaxArgs;  // 99: open-ended
  const char16_t* Name;
  std::array<uint8_t, 6> Classes;  // 0x20 reference, 0x40 value, 0x60 array, 0 none given
  // A variable function that files store as a fixed call of its maximum count.
  bool StoredFixed;
  // For a number formulas cannot call: the arguments of the fixed-count token
  // that files hold for it (ERROR.TYPE, INFO, DATEDIF, ...); 255 when unknown.
  uint8_t StoredArgs;

  bool Callable() const { return MinArgs != 255; }
  bool FixedCount() const { return MinArgs == MaxArgs; }
  // Arguments of a fixed-count function token of this number; -1 when no
  // stored token of it can be read (a number without a worksheet function).
  int FixedTokenArgs() const {
    if (!Callable()) return StoredArgs == 255 ? -1 : StoredArgs;
    return StoredFixed ? MaxArgs : MinArgs;
  }
};

constexpr int ExcelFunctionCount = 381;

class TExcelFunctions {
public:
  // Nullptr for numbers outside the table (function numbers in files reach 0x7FFF).
  static const TExcelFunction* ByNumber(int number);
  // Number of the first record whose name equals the upper-cased text; -1 when none.
  static int IndexOf(const std::u16string& name);
  // The argument counts a call of the function may have, as spreadsheet
  // programs check them (the table's open-ended 99 is the token's limit, 127).
  static void ArgumentCounts(int number, int& min, int& max);
};

}  // namespace xls
