// Cell objects: key checks, XF use on destruction and cloning.
#include "engine/cells/Cell.h"

namespace xls {

void CellKeyOutOfRange(int col, int row) {
  throw EXLSError("Cell coordinates out of range: column " + std::to_string(col) + ", row " + std::to_string(row));
}

TCell::~TCell() { GiveUpFormat(); }

std::unique_ptr<TCell> TBlankCell::Clone() const {
  return Counted(std::make_unique<TBlankCell>(Key, FormatIndex(), Formats()));
}
std::unique_ptr<TCell> TIntegerCell::Clone() const {
  return Counted(std::make_unique<TIntegerCell>(Key, Value, FormatIndex(), Formats()));
}
std::unique_ptr<TCell> TFloatCell::Clone() const {
  return Counted(std::make_unique<TFloatCell>(Key, Value, FormatIndex(), Formats()));
}
std::unique_ptr<TCell> TBooleanCell::Clone() const {
  return Counted(std::make_unique<TBooleanCell>(Key, Value, FormatIndex(), Formats()));
}
std::unique_ptr<TCell> TErrorCell::Clone() const {
  return Counted(std::make_unique<TErrorCell>(Key, Value, FormatIndex(), Formats(), OtherCode));
}

template <class C>
static std::unique_ptr<C> CloneFormula(const TFormulaCell& f) {
  return std::make_unique<C>(f.Key, f.Data.data(), f.DataSize(), f.TokenLength, f.FormatIndex(), f.Formats());
}

std::unique_ptr<TCell> TNumberFormulaCell::Clone() const { return Counted(CloneFormula<TNumberFormulaCell>(*this)); }
std::unique_ptr<TCell> TStringFormulaCell::Clone() const { return Counted(CloneFormula<TStringFormulaCell>(*this)); }
std::unique_ptr<TCell> TBooleanFormulaCell::Clone() const {
  return Counted(CloneFormula<TBooleanFormulaCell>(*this));
}
std::unique_ptr<TCell> TErrorFormulaCell::Clone() const { return Counted(CloneFormula<TErrorFormulaCell>(*this)); }
std::unique_ptr<TCell> TArrayFormulaCell::Clone() const {
  return Counted(std::make_unique<TArrayFormulaCell>(Key, Data.data(), DataSize(), TokenLength, ArrayData.data(),
                                                     ArraySize(), Continuation, FormatIndex(), Formats()));
}

}  // namespace xls
