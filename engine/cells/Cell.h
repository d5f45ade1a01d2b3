// Cell objects: a formatted object that knows its cell key, and one class per
// kind of value (blank, numbers, strings, booleans, errors, formulas).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "engine/cells/FormattedObject.h"
#include "engine/core/SlabBytes.h"
#include "engine/core/SSTEntry.h"
#include "engine/core/XLSUtils.h"

namespace xls {

enum TCellKind : uint8_t {
  ckNone = 0,
  ckBlank = 1,
  ckInteger = 3,
  ckFloat = 4,
  ckString = 5,
  ckBoolean = 6,
  ckError = 7,
  ckNumberFormula = 8,
  ckStringFormula = 9,
  ckBooleanFormula = 10,
  ckErrorFormula = 11,
  ckArrayFormula = 12,
};

constexpr uint32_t MaxCellKey = 0x00FFFFFF;
constexpr int MaxColumn = 255;
constexpr int MaxRow = 65535;

inline bool ValidCell(int col, int row) { return col >= 0 && col <= MaxColumn && row >= 0 && row <= MaxRow; }
// The key of a cell; coordinates off the sheet raise a clear error rather than
// landing in another cell.
[[noreturn]] void CellKeyOutOfRange(int col, int row);
inline uint32_t MakeCellKey(int col, int row) {
  if (!ValidCell(col, row)) [[unlikely]]
    CellKeyOutOfRange(col, row);
  return static_cast<uint32_t>(row) << 8 | static_cast<uint32_t>(col);
}
inline void KeyToColRow(uint32_t key, int& col, int& row) {
  col = static_cast<int>(key & 0xFF);
  row = static_cast<int>(key >> 8);
}

// Cells are many: a cell has no virtual functions (no table pointer), its
// kind lies in the top byte of the key's word, and the kind selects what
// Clone and delete do. A number or shared-string cell takes 16 bytes.
class TCell : public TFormatHolder<TSetterHook::Direct> {
public:
  // Takes the XF without counting a use: the caller has counted it.
  TCell(TCellKind kind, uint32_t key, int xfIndex, TCellFormats* formats)
      : TFormatHolder<TSetterHook::Direct>(formats, xfIndex), Key(key), FKind(kind) {}
  // Gives the cell's use of its XF back.
  ~TCell();

  uint32_t Key : 24;
  int Col() const { return static_cast<int>(Key & 0xFF); }
  int Row() const { return static_cast<int>(Key >> 8); }

  TCellKind Kind() const { return static_cast<TCellKind>(FKind); }
  // Same class, key, value and XF (one more use of it); formulas start
  // without a cached result.
  std::unique_ptr<TCell> Clone() const;
  bool IsFormula() const { return Kind() >= ckNumberFormula; }

  // Destroys the cell as the class its kind names and gives its block back.
  static void operator delete(TCell* p, std::destroying_delete_t);
  // Gives the block back when a cell's construction fails (delete does not
  // come here: it takes the one above).
  static void operator delete(void* p, std::size_t size) noexcept { SlabRelease(p, size); }

protected:
  // Counts the clone's use of the XF it shares with this cell.
  template <class C>
  std::unique_ptr<TCell> Counted(std::unique_ptr<C> c) const {
    Formats()->AddUse(c->Format);
    return c;
  }

private:
  uint32_t FKind : 8;
};
static_assert(MaxCellKey < (uint32_t(1) << 24), "a cell key fits in 24 bits");

class TBlankCell : public TCell {
public:
  TBlankCell(uint32_t key, int xfIndex, TCellFormats* formats) : TCell(ckBlank, key, xfIndex, formats) {}
  std::unique_ptr<TCell> Clone() const;
};

class TIntegerCell : public TCell {
public:
  TIntegerCell(uint32_t key, int32_t value, int xfIndex, TCellFormats* formats)
      : TCell(ckInteger, key, xfIndex, formats), Value(value) {}
  int32_t Value;
  std::unique_ptr<TCell> Clone() const;
};

class TFloatCell : public TCell {
public:
  TFloatCell(uint32_t key, double value, int xfIndex, TCellFormats* formats)
      : TCell(ckFloat, key, xfIndex, formats), Value(value) {}
  double Value;
  std::unique_ptr<TCell> Clone() const;
};

// Holds one reference on its shared-string entry; the sheet releases it.
class TStringCell : public TCell {
public:
  TStringCell(uint32_t key, TSSTEntry* entry, int xfIndex, TCellFormats* formats)
      : TCell(ckString, key, xfIndex, formats), Entry(entry) {}
  TSSTEntry* Entry;
  std::unique_ptr<TCell> Clone() const;
};

class TBooleanCell : public TCell {
public:
  TBooleanCell(uint32_t key, uint8_t value, int xfIndex, TCellFormats* formats)
      : TCell(ckBoolean, key, xfIndex, formats), Value(value) {}
  uint8_t Value;
  std::unique_ptr<TCell> Clone() const;
};

class TErrorCell : public TCell {
public:
  TErrorCell(uint32_t key, TCellErrorValue value, int xfIndex, TCellFormats* formats, uint8_t otherCode = 0)
      : TCell(ckError, key, xfIndex, formats), Value(value), OtherCode(otherCode) {}
  TCellErrorValue Value;
  // A BIFF error code outside the seven of TCellErrorValue as a file gave it
  // (Value is then cevNone), written back as it came; 0 otherwise.
  uint8_t OtherCode;
  std::unique_ptr<TCell> Clone() const;
};

// The most bytes a formula cell's tokens take: those of one record.
constexpr uint32_t MaxFormulaTokens = 0xFFFF;
[[noreturn]] void TokenLengthOutOfRange(uint32_t tokenLength);
// A length of tokens as a formula cell keeps it; a longer one raises.
inline uint16_t TokenLengthOf(uint32_t tokenLength) {
  if (tokenLength > MaxFormulaTokens) [[unlikely]]
    TokenLengthOutOfRange(tokenLength);
  return static_cast<uint16_t>(tokenLength);
}

// The stored bytes of a formula: token byte code, then any additional data.
// A formula's tokens fit in one record (MaxFormulaTokens), so their length
// takes 16 bits: with the mark of its calculation it lies in the room
// after the bytes' count, and a number formula cell takes 40 bytes.
class TFormulaCell : public TCell {
public:
  TFormulaCell(TCellKind kind, uint32_t key, const uint8_t* data, uint32_t dataSize, uint32_t tokenLength,
               int xfIndex, TCellFormats* formats)
      : TCell(kind, key, xfIndex, formats), Data(data, dataSize), TokenLength(TokenLengthOf(tokenLength)) {}
  [[no_unique_address]] SlabBytes Data;
  uint32_t DataSize() const { return static_cast<uint32_t>(Data.size()); }
  uint16_t TokenLength;
  uint8_t Calculated = 0;  // 0 out of date, 1 calculated, kCalculationFailed
  // The TABLE record of the data table whose first cell this is, written
  // right after the cell's formula; nil for every other formula.
  std::unique_ptr<TDynByteArray> Table;
};

// The mark of a formula cell whose calculation failed: it holds its former result.
constexpr uint8_t kCalculationFailed = 2;

class TNumberFormulaCell : public TFormulaCell {
public:
  TNumberFormulaCell(uint32_t key, const uint8_t* data, uint32_t dataSize, uint32_t tokenLength, int xfIndex,
                     TCellFormats* formats)
      : TFormulaCell(ckNumberFormula, key, data, dataSize, tokenLength, xfIndex, formats) {}
  double Result = 0;
  std::unique_ptr<TCell> Clone() const;
};

class TStringFormulaCell : public TFormulaCell {
public:
  TStringFormulaCell(uint32_t key, const uint8_t* data, uint32_t dataSize, uint32_t tokenLength, int xfIndex,
                     TCellFormats* formats)
      : TFormulaCell(ckStringFormula, key, data, dataSize, tokenLength, xfIndex, formats) {}
  std::u16string Result;
  std::unique_ptr<TCell> Clone() const;
};

class TBooleanFormulaCell : public TFormulaCell {
public:
  TBooleanFormulaCell(uint32_t key, const uint8_t* data, uint32_t dataSize, uint32_t tokenLength, int xfIndex,
                      TCellFormats* formats)
      : TFormulaCell(ckBooleanFormula, key, data, dataSize, tokenLength, xfIndex, formats) {}
  uint8_t Result = 0;
  std::unique_ptr<TCell> Clone() const;
};

class TErrorFormulaCell : public TFormulaCell {
public:
  TErrorFormulaCell(uint32_t key, const uint8_t* data, uint32_t dataSize, uint32_t tokenLength, int xfIndex,
                    TCellFormats* formats)
      : TFormulaCell(ckErrorFormula, key, data, dataSize, tokenLength, xfIndex, formats) {}
  TCellErrorValue Result = cevNone;
  uint8_t OtherCode = 0;  // as TErrorCell's, for the cached result
  std::unique_ptr<TCell> Clone() const;
};

// A cell of an array formula range with its own copy of the ARRAY record body.
class TArrayFormulaCell : public TFormulaCell {
public:
  TArrayFormulaCell(uint32_t key, const uint8_t* data, uint32_t dataSize, uint32_t tokenLength,
                    const uint8_t* arrayData, uint32_t arraySize, uint8_t continuation, int xfIndex,
                    TCellFormats* formats)
      : TFormulaCell(ckArrayFormula, key, data, dataSize, tokenLength, xfIndex, formats),
        ArrayData(arrayData, arrayData + arraySize),
        Continuation(continuation) {}
  std::array<uint8_t, 8> Result{};  // the cached result as the formula record stores it
  std::u16string Text;              // the cached text of a text result (type 0)
  TDynByteArray ArrayData;
  uint32_t ArraySize() const { return static_cast<uint32_t>(ArrayData.size()); }
  uint8_t Continuation;
  std::unique_ptr<TCell> Clone() const;
};

// With the pool's 32-bit names, a number or shared-string cell is 16 bytes.
static_assert(!kSlabPoolBlocks || (sizeof(TFloatCell) == 16 && sizeof(TStringCell) == 16 && sizeof(TIntegerCell) <= 16));
static_assert(!kSlabPoolBlocks || sizeof(TNumberFormulaCell) == 40, "a number formula cell takes 40 bytes");

}  // namespace xls
