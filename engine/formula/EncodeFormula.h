// Formula encoder: compiles formula text into BIFF8 formula tokens (reverse
// Polish byte code) by recursive descent over the tokenizer's output.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/XLSUtils.h"
#include "engine/formula/XLSTokenizer.h"

namespace xls {

// Token identifiers (reference class; add 0x20 for value, 0x40 for array class).
enum : uint8_t {
  ptgExp = 0x01, ptgTbl = 0x02, ptgAdd = 0x03, ptgSub = 0x04, ptgMul = 0x05, ptgDiv = 0x06,
  ptgPower = 0x07, ptgConcat = 0x08, ptgLT = 0x09, ptgLE = 0x0A, ptgEQ = 0x0B, ptgGE = 0x0C,
  ptgGT = 0x0D, ptgNE = 0x0E, ptgIsect = 0x0F, ptgUnion = 0x10, ptgRange = 0x11,
  ptgUplus = 0x12, ptgUminus = 0x13, ptgPercent = 0x14, ptgParen = 0x15, ptgMissArg = 0x16,
  ptgStr = 0x17, ptgExtended = 0x18, ptgAttr = 0x19, ptgSheet = 0x1A, ptgEndSheet = 0x1B,
  ptgErr = 0x1C, ptgBool = 0x1D, ptgInt = 0x1E, ptgNum = 0x1F, ptgArray = 0x20,
  ptgFunc = 0x21, ptgFuncVar = 0x22, ptgName = 0x23, ptgRef = 0x24, ptgArea = 0x25,
  ptgMemArea = 0x26, ptgMemErr = 0x27, ptgMemNoMem = 0x28, ptgMemFunc = 0x29,
  ptgRefErr = 0x2A, ptgAreaErr = 0x2B, ptgRefN = 0x2C, ptgAreaN = 0x2D, ptgMemAreaN = 0x2E,
  ptgMemNoMemN = 0x2F, ptgNameX = 0x39, ptgRef3d = 0x3A, ptgArea3d = 0x3B,
  ptgRefErr3d = 0x3C, ptgAreaErr3d = 0x3D,
};

// Encoder error codes beyond the tokenizer's.
enum : int {
  fecClosingParenMissing = 3,
  fecInvalidFunction = 4,
  fecStringTooLong = 6,
  fecUnknownName = 7,
  fecMismatchingParens = 11,
  fecWrongArgCount = 17,
  fecEmptyFormula = 18,
  fecOperandMissing = 19,
  fecUnexpectedToken = 20,
  fecTooDeep = 21,
  fecArrayNotHere = 22,
  fecArrayShape = 23,
  fecColumnPastLast = 24,
};

// Deepest nesting of parentheses and function calls a formula may have.
constexpr int MaxFormulaNesting = 64;

class TEncodeFormula {
public:
  // (name text, var 0-based defined-name index; -1 when unknown)
  using TNameLookup = std::function<void(const std::u16string& name, int& index)>;
  // (path, file, sheet name, name text, is-sheet flag, var external-sheet index, var position)
  using TExternalResolver =
      std::function<void(const std::u16string& path, const std::u16string& file, const std::u16string& sheet,
                         const std::u16string& name, bool isSheet, int& extSheet, int& position)>;

  TEncodeFormula();

  // Writes the tokens of the text into buffer (at most maxSize bytes) and returns
  // their length. On an error the buffer is left untouched. With AllowArrays the
  // data of array constants follows the tokens (ArrayDataSize bytes, counted
  // against maxSize too); otherwise an array constant is an error.
  int Encode(const std::u16string& text, uint8_t initialClass, uint8_t* buffer, int maxSize, bool ooc);
  int ArrayDataSize() const { return static_cast<int>(ArrayOut.size()); }
  bool AllowArrays = false;

  void SetTrueWord(const std::u16string& word);
  void SetFalseWord(const std::u16string& word);

  TExcelVersion Version = xvExcel97;
  TNameLookup OnNameLookup;
  TExternalResolver OnResolveExternal;
  // A function the table lacks that an add-in of the workbook's links names:
  // (name, var external-sheet index, var 1-based external name); false when none.
  std::function<bool(const std::u16string& name, int& extSheet, int& nameIndex)> OnAddInFunction;

private:
  struct SpaceEntry {
    TXLSTokenType Kind;
    uint8_t Count;  // 0: no spaces
  };

  [[noreturn]] void Fail(int code, const std::u16string& argument = u"");
  const TXLSToken* Peek();  // next token that is not a space, or nullptr
  void RecordSpaces();
  void Write(const std::vector<uint8_t>& bytes);
  void WriteToken(std::initializer_list<uint8_t> bytes);
  void WriteSpaceToken(const SpaceEntry& e);

  void Expression();
  void Concat();
  void Additive();
  void Multiplicative();
  void Power();
  void Percent();
  void Unary();
  void Primary();
  void Operand();
  void FunctionCall();
  bool TryExternal();
  // A reference whose column is past IV is an error, never taken as IV.
  void RefuseColumnPastLast(const std::u16string& ref);
  bool TryBooleanOrName(const std::u16string& text);
  void Constant(const TXLSToken& t);
  double NumberValue(const TXLSToken& t);
  void ArrayConstant();
  uint8_t ClassFor(uint8_t defaultClass) const;

  TXLSTokenizer Tokenizer;
  std::u16string TrueWord = u"TRUE";
  std::u16string FalseWord = u"FALSE";
  std::u16string Text;
  std::vector<uint8_t> Out;
  std::vector<uint8_t> ArrayOut;  // data of the array constants, in token order
  int MaxSize = 0;
  int Pos = 0;
  int Depth = 0;
  uint8_t OperandClass = 0;
  std::vector<SpaceEntry> Spaces;
};

}  // namespace xls
