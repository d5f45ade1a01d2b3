// Cell objects: key checks, XF use on destruction and cloning.
#include "engine/cells/Cell.h"

namespace xls {

// Creates, copies and destroys cells without virtual functions. TCell::Clone and the destroying
// delete both switch on the cell's kind and cast to the class it names, so a new kind needs a case
// in each. A clone is built by the constructor of its own class, which takes the XF uncounted, and
// Counted then adds the use that the destructor later gives back through GiveUpFormat. The two
// functions at the top raise the range errors for the inline checks of the header.
void CellKeyOutOfRange(int col, int row) {
  throw EXLSError("Cell coordinates out of range: column " + std::to_string(col) + ", row " + std::to_string(row));
}

void TokenLengthOutOfRange(uint32_t tokenLength) {
  throw EXLSError("Formula tokens too long (" + std::to_string(tokenLength) + " bytes)");
}

TCell::~TCell() { GiveUpFormat(); }

namespace {
template <class C>
void Destroy(TCell* cell) {
  // C must be the cell's real class: it selects the destructor that frees strings and token bytes,
  // and its size is the one the slab gets back. The destructor runs first, because it still reads
  // the block.
  C* c = static_cast<C*>(cell);
  c->~C();
  SlabRelease(c, sizeof(C));
}
}  // namespace

// With destroying delete the cell is still alive on entry, so its kind can be read here. No
// destructor runs unless a case below calls it.
void TCell::operator delete(TCell* p, std::destroying_delete_t) {
  switch (p->Kind()) {
    case ckBlank: Destroy<TBlankCell>(p); break;
    case ckInteger: Destroy<TIntegerCell>(p); break;
    case ckFloat: Destroy<TFloatCell>(p); break;
    case ckString: Destroy<TStringCell>(p); break;
    case ckBoolean: Destroy<TBooleanCell>(p); break;
    case ckError: Destroy<TErrorCell>(p); break;
    case ckNumberFormula: Destroy<TNumberFormulaCell>(p); break;
    case ckStringFormula: Destroy<TStringFormulaCell>(p); break;
    case ckBooleanFormula: Destroy<TBooleanFormulaCell>(p); break;
    case ckErrorFormula: Destroy<TErrorFormulaCell>(p); break;
    case ckArrayFormula: Destroy<TArrayFormulaCell>(p); break;
    case ckNone: break;  // no cell has it
  }
}

std::unique_ptr<TCell> TCell::Clone() const {
  switch (Kind()) {
    // The cast picks the Clone of the derived class, which hides this one. Calling Clone on a
    // plain TCell here would recurse without end.
    case ckBlank: return static_cast<const TBlankCell*>(this)->Clone();
    case ckInteger: return static_cast<const TIntegerCell*>(this)->Clone();
    case ckFloat: return static_cast<const TFloatCell*>(this)->Clone();
    case ckString: return static_cast<const TStringCell*>(this)->Clone();
    case ckBoolean: return static_cast<const TBooleanCell*>(this)->Clone();
    case ckError: return static_cast<const TErrorCell*>(this)->Clone();
    case ckNumberFormula: return static_cast<const TNumberFormulaCell*>(this)->Clone();
    case ckStringFormula: return static_cast<const TStringFormulaCell*>(this)->Clone();
    case ckBooleanFormula: return static_cast<const TBooleanFormulaCell*>(this)->Clone();
    case ckErrorFormula: return static_cast<const TErrorFormulaCell*>(this)->Clone();
    case ckArrayFormula: return static_cast<const TArrayFormulaCell*>(this)->Clone();
    case ckNone: break;
  }
  return nullptr;
}

std::unique_ptr<TCell> TBlankCell::Clone() const {
  // Counting comes after construction, so a failed allocation leaves the XF's use count as it was.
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
  // Passes on the stored bytes and the token length but no result, so the clone starts with Result
  // at its default and Calculated at 0.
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
