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
  return true;
}

void TFormulaHandlerContext::GetExternNameValue(int index, int nameIndex, TFormulaValue& value) {
  TExternalNames& ext = Handler.ExternalNames();
  if (index < 0 || index >= ext.ExtSheetCount()) throw EXLSError("Extrensheet index out of range.");
  const TExtSheetEntry& e = ext.ExtSheet(index);
  if (e.FirstSheet < 256 || e.LastSheet <= 255) throw EXLSError("Extern name is a reference.");
  if (e.SupBook < 0 || e.SupBook >= ext.SupBookCount()) throw EXLSError("Extrensheet index out of range.");
  TSupBook& book = ext.SupBook(e.SupBook);
  if (nameIndex < 1 || nameIndex > static_cast<int>(book.Names.size())) {
    FormulaValueSetError(value, cevName);
    return;
  }
  const TExtName& n = book.Names[static_cast<size_t>(nameIndex - 1)];
  if (n.Options & 0x0010) throw EXLSError("Can not access OLE values.");
  if (n.Options > 1) throw EXLSError("Can not access DDE values.");
  // The cached values of other workbooks are not kept here; a plain name
  // stands for its text (add-in functions are called by it).
  FormulaValueSetString(value, StoredTextToWide(n.Name));
}

}  // namespace xls
