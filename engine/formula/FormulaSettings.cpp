// Process-wide separators of the formula units.
#include "engine/formula/FormulaSettings.h"

namespace xls {

char16_t& ListSeparator() {
  static char16_t separator = u',';
  return separator;
}

char16_t& CapturedListSeparator() {
  static char16_t separator = u',';
  return separator;
}

}  // namespace xls
