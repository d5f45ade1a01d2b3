// The formula handler's share of the evaluator's context: defined names, the
// sheets of EXTERNSHEET entries and the values of external names.
#include "engine/formula/FormulaContext.h"

#include "engine/formula/FormulaHandler.h"

namespace xls {

TExcelVersion TFormulaHandlerContext::Version() { return Handler.Version(); }

bool TFormulaHandlerContext::GetDefinedName(int index, TDefinedNameInfo& info) {
  TInternalNames& names = Handler.InternalNames();
  if (index < 0 || index >= names.Count()) return false;
  const TInternalName* n = names.GetItem(index);
  info.Options = n->Options;
  info.Text = StoredTextToWide(n->Name);
  const size_t size = std::min<size_t>(n->DefinitionSize, n->Definition.size());
  info.Tokens = std::span<const uint8_t>(n->Definition.data(), size);
  info.ArrayData = std::span<const uint8_t>(n->Definition.data() + size, n->Definition.size() - size);
  return true;
}

bool TFormulaHandlerContext::GetExternSheet(int index, int& first, int& last) {
  TExternalNames& ext = Handler.ExternalNames();
  if (index < 0 || index >= ext.ExtSheetCount()) return false;
  const TExtSheetEntry& e = ext.ExtSheet(index);
  if (ext.GetInternalSheet(index) < 0) {
    first = last = -1;
    return true;
  }
  first = e.FirstSheet;
  last = e.LastSheet;
  // A number that is no worksheet (a chart sheet) points nowhere.
  if (first < 0xFFFE) {
    const int worksheet = WorksheetOfFileSheet(first);
    first = worksheet < 0 ? 0xFFFF : worksheet;
  }
  // An entry of one sheet (the common case) maps it once.
  if (e.LastSheet == e.FirstSheet) last = first;
  else if (last < 0xFFFE) {
    const int worksheet = WorksheetOfFileSheet(last);
    last = worksheet < 0 ? first : worksheet;
  }
  return true;
}

bool TFormulaHandlerContext::GetExternCellValue(int index, int col, int row, TFormulaValue& value) {
  TExternalNames& ext = Handler.ExternalNames();
  if (index < 0 || index >= ext.ExtSheetCount() || ext.GetInternalSheet(index) >= 0) return false;
  const TExtSheetEntry& e = ext.ExtSheet(index);
  return ext.GetCachedValue(e.SupBook, e.FirstSheet, col, row, value);
}

void TFormulaHandlerContext::GetExternNameValue(int index, int nameIndex, TFormulaValue& value) {
  Handler.ExternalNames().GetExternNameValue(index, nameIndex, value);
}

}  // namespace xls
