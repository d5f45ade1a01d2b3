// Shared vocabulary of the workbook engine: formula values, cell error values,
// file versions, palette and fill enumerations, A1 references, BIFF8 string
// bodies, RK numbers, and the events and cell-operation interface of the component.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/vcl/Exception.h"

namespace xls {

// The engine's one exception type; messages are the system's own texts.
class EXLSError : public vcl::Exception {
public:
  using vcl::Exception::Exception;
};

enum TExcelVersion : uint8_t {
  xvNone = 0,
  xvExcelUnknown = 1,
  xvExcel21 = 2,  // BIFF2
  xvExcel30 = 3,  // BIFF3
  xvExcel40 = 4,  // BIFF4
  xvExcel50 = 5,  // BIFF5
  xvExcel97 = 6,  // BIFF8
};

enum TFormulaValueKind : uint8_t {
  fvkFloat = 0,
  fvkBoolean = 1,
  fvkError = 2,
  fvkString = 3,
  fvkRef = 4,
  fvkArea = 5,
  fvkRef3D = 6,
  fvkArea3D = 7,
  fvkMissing = 8,  // an omitted function argument
};

enum TCellErrorValue : uint8_t {
  cevNone = 0,
  cevNull = 1,
  cevDiv0 = 2,
  cevValue = 3,
  cevRef = 4,
  cevName = 5,
  cevNum = 6,
  cevNA = 7,
};

// Texts of the error values, indexed by TCellErrorValue.
extern const std::array<const char*, 8> CellErrorTexts;
// BIFF codes of the error values 1..7 (index 0 unused).
extern const std::array<uint8_t, 8> CellErrorCodes;

// One value of a formula operand or result. Only the kind says which of the
// fields are valid; the text survives setters of other kinds.
struct TFormulaValue {
  std::u16string Text;
  TFormulaValueKind Kind = fvkFloat;
  uint8_t BoolOrError = 0;  // boolean 0/1 (kind 1) or TCellErrorValue (kind 2)
  double Number = 0.0;
  uint16_t Col = 0;
  uint16_t Row = 0;
  uint16_t Col2 = 0;  // last column (kinds 5, 7); the sheet of kind 6
  uint16_t Row2 = 0;
  uint16_t Sheet = 0;  // the sheet of kinds 6 and 7

  bool Boolean() const { return BoolOrError != 0; }
  TCellErrorValue Error() const { return static_cast<TCellErrorValue>(BoolOrError); }
};

using TFormulaValueArray = std::vector<TFormulaValue>;
using TDynByteArray = std::vector<uint8_t>;

// The setters change the kind and its fields only: the text means something
// for strings alone, the cell words for references and areas alone.
inline void FormulaValueSetFloat(TFormulaValue& v, double value) {
  v.Kind = fvkFloat;
  v.Number = value;
}
inline void FormulaValueSetBoolean(TFormulaValue& v, bool value) {
  v.Kind = fvkBoolean;
  v.BoolOrError = value ? 1 : 0;
}
inline void FormulaValueSetError(TFormulaValue& v, TCellErrorValue value) {
  v.Kind = fvkError;
  v.BoolOrError = value;
}
inline void FormulaValueSetString(TFormulaValue& v, const std::u16string& text) {
  v.Kind = fvkString;
  v.Text = text;
}
inline void FormulaValueSetRef(TFormulaValue& v, uint16_t col, uint16_t row) {
  v.Kind = fvkRef;
  v.Col = col;
  v.Row = row;
}
inline void FormulaValueSetArea(TFormulaValue& v, uint16_t col1, uint16_t row1, uint16_t col2, uint16_t row2) {
  v.Kind = fvkArea;
  v.Col = col1;
  v.Row = row1;
  v.Col2 = col2;
  v.Row2 = row2;
}
inline void FormulaValueSetRef3D(TFormulaValue& v, uint16_t col, uint16_t row, uint16_t sheet) {
  v.Kind = fvkRef3D;
  v.Col = col;
  v.Row = row;
  // The sheet word of a 3-D reference shares its place with the last column.
  v.Col2 = sheet;
  v.Sheet = sheet;
}
inline void FormulaValueSetArea3D(TFormulaValue& v, uint16_t col1, uint16_t row1, uint16_t col2, uint16_t row2,
                                  uint16_t sheet) {
  v.Kind = fvkArea3D;
  v.Col = col1;
  v.Row = row1;
  v.Col2 = col2;
  v.Row2 = row2;
  v.Sheet = sheet;
}
inline void FormulaValueSetMissing(TFormulaValue& v) { v.Kind = fvkMissing; }
// Copies a value; the text only where it means something.
inline void FormulaValueAssign(TFormulaValue& to, const TFormulaValue& from) {
  if (from.Kind == fvkString) {
    to = from;
    return;
  }
  to.Kind = from.Kind;
  to.BoolOrError = from.BoolOrError;
  to.Number = from.Number;
  to.Col = from.Col, to.Row = from.Row;
  to.Col2 = from.Col2, to.Row2 = from.Row2;
  to.Sheet = from.Sheet;
}
double FormulaValueToFloat(const TFormulaValue& v);
std::u16string FormulaValueToString(const TFormulaValue& v);
// True when A and B are comparable; comparison < 0, 0, > 0 as A sorts before,
// equal to, or after B. Raises on two references or areas of one kind.
bool FormulaValueCompare(const TFormulaValue& a, const TFormulaValue& b, double& comparison);
int64_t FormulaValueCellCount(const TFormulaValue& v);

std::string ErrorCodeToText(uint8_t code);

// The Windows code page a CODEPAGE record's value names for 8-bit text; 0
// for UTF-16 (1200), which leaves the choice to the caller.
unsigned CodePageOfRecord(uint16_t value);
TCellErrorValue ErrorCodeToValue(uint8_t code);
// A code outside the seven (0x2B and others some files hold) as an error
// cell keeps it beside cevNone; 0 for the seven.
inline uint8_t OtherErrorCode(uint8_t code) { return ErrorCodeToValue(code) == cevNone ? code : 0; }
// The text of an error cell: its value's, else that of the code it kept.
std::string ErrorCellText(TCellErrorValue value, uint8_t otherCode);
uint8_t ErrorValueToCode(uint8_t value);

// A1 references; columns and rows are 0-based.
std::string ColRowToRefStr(int col, int row, bool absCol, bool absRow);
std::string AreaToRefStr(int col1, int row1, int col2, int row2, bool absCol1, bool absRow1, bool absCol2,
                         bool absRow2);
bool RefStrToColRow(const std::string& text, int& col, int& row, bool& absCol, bool& absRow);
bool AreaStrToColRow(const std::string& text, int& col1, int& row1, int& col2, int& row2, bool& absCol1,
                     bool& absRow1, bool& absCol2, bool& absRow2);
// The readers above take a column past IV as IV. These say when a reference
// ("IZ1", "$IW$5") or an area ("A1:IW5") names such a column, and give its
// letters; a caller that stores the cell refuses it with ColumnPastLastMessage.
bool RefColumnPastLast(const std::string& text, std::string& letters);
bool AreaColumnPastLast(const std::string& text, std::string& letters);
std::string ColumnPastLastMessage(const std::string& letters);
uint32_t CellKey(int col, int row);
void SplitCellKey(uint32_t key, int& col, int& row);
void NormalizeArea(int& col1, int& row1, int& col2, int& row2);
bool ClipArea(int32_t& col1, int32_t& row1, int32_t& col2, int32_t& row2);

// Text split into pieces of records (SST, STRING, TXO) never splits a
// surrogate pair: other readers decode each piece alone.
inline bool IsHighSurrogate(unsigned c) { return c >= 0xD800 && c <= 0xDBFF; }
// The characters of text from `at` that a piece of at most `most` takes:
// one fewer when the last would be the first half of a pair.
inline size_t PieceLength(const std::u16string& text, size_t at, size_t most) {
  size_t n = std::min(most, text.size() - at);
  if (n > 1 && at + n < text.size() && IsHighSurrogate(text[at + n - 1])) --n;
  return n;
}

// BIFF8 string bodies: an option byte (0: 8-bit, 1: UTF-16LE) and the characters,
// held in an 8-bit string; the character count is kept outside the body.
int BIFF8StrLen(const std::string& body);
std::string BIFF8StrFromBuf(const uint8_t* buf, int count);
std::u16string BIFF8BufToWideStr(const uint8_t* buf, int count);
// Writes option byte 1 and the characters; buf holds at least 1 + 2 * size bytes.
void WideStrToBIFF8Buf(const std::u16string& text, uint8_t* buf);
std::string WideStrToBIFF8Str(const std::u16string& text);
std::u16string BIFF8StrToWideStr(const std::string& body);
// A zero-terminated UTF-16LE buffer of byteCount bytes, terminator included.
std::u16string WideBufToWideStr(const uint8_t* buf, int byteCount);
std::u16string WideUpperCaseStr(const std::u16string& text);
int CharPos(char c, const std::string& text);
uint16_t BufferHash16(const void* buf, size_t length);

// Inline: a MULRK record's cells decode one each.
inline double DecodeRK(uint32_t rk) {
  uint32_t v = rk & ~3u;
  double d;
  if (rk & 2) {
    d = static_cast<double>(static_cast<int32_t>(v) >> 2);
  } else {
    uint64_t bits = static_cast<uint64_t>(v) << 32;
    std::memcpy(&d, &bits, sizeof d);
  }
  return (rk & 1) ? d / 100.0 : d;
}

enum TExcelFillPattern : uint8_t {
  fpNone, fpPattern1, fpPattern2, fpPattern3, fpPattern4, fpPattern5, fpPattern6, fpPattern7,
  fpPattern8, fpPattern9, fpPattern10, fpPattern11, fpPattern12, fpPattern13, fpPattern14,
  fpPattern15, fpPattern16, fpPattern17, fpPattern18,
};

enum TExcelColor : uint8_t {
  xc0, xc1, xc2, xc3, xc4, xc5, xc6, xc7,
  xcBlack, xcWhite, xcRed, xcBrightGreen, xcBlue, xcYellow, xcPink, xcTurquoise,
  xcDarkRed, xcGreen, xcDarkBlue, xcBrownGreen, xcViolet, xcBlueGreen, xcGray25, xcGray50,
  xc24, xc25, xc26, xc27, xc28, xc29, xc30, xc31, xc32, xc33, xc34, xc35, xc36, xc37, xc38, xc39,
  xcSky, xcPaleTurquois, xcPaleGreen, xcLightYellow, xcPaleSky, xcRose, xcLilac, xcLightBrown,
  xcDarkSky, xcDarkTurquois, xcGrass, xcGold, xcLightOrange, xcOrange, xcDarkBlueGray, xcGray40,
  xcDarkGreenGray, xcEmerald, xcDarkGreen, xcOlive, xcBrown, xcCherry, xcIndigo, xcGray80,
  xcAutomatic,
};

constexpr int PaletteSize = 65;
using TPalette = std::array<uint32_t, PaletteSize>;

// Colour values with red in the low byte, then green, then blue. Each workbook
// has its own palette, which starts as this one and a PALETTE record changes.
extern const TPalette DefaultPalette;

TExcelColor ColorIndexToExcelColor(uint16_t index);
// Indexes outside 0..64 read as 64 (automatic). Records that know no workbook
// (chart formats) take the default palette.
uint32_t ExcelColorToRGB(int index, const TPalette& palette = DefaultPalette);
// The index 8..63 of the palette's colour nearest to the colour.
int NearestPaletteIndex(uint32_t color, const TPalette& palette);

// Events raised by the workbook component.
using TIntegerEvent = std::function<void(void* sender, int value)>;
using TFunctionEvent = std::function<void(void* sender, const std::u16string& name,
                                          const TFormulaValueArray& args, TFormulaValue& result)>;
using TPasswordEvent = std::function<void(void* sender, std::u16string& password)>;

// Copy, move and delete of cell areas between sheets, implemented by the component.
// Its holders count themselves in and out (TXLSRange); the component outlives them.
class ICellOperations {
public:
  virtual ~ICellOperations() = default;
  void AddRef() { ++FRefCount; }
  void Release() { --FRefCount; }
  int RefCount() const { return FRefCount; }
  virtual void DeleteCells(int sheet, int col1, int row1, int col2, int row2) = 0;
  virtual void CopyCells(int srcSheet, int col1, int row1, int col2, int row2, int dstSheet, int dstCol,
                         int dstRow, unsigned options) = 0;
  virtual void MoveCells(int srcSheet, int col1, int row1, int col2, int row2, int dstSheet, int dstCol,
                         int dstRow, unsigned options) = 0;

private:
  int FRefCount = 0;
};

}  // namespace xls
