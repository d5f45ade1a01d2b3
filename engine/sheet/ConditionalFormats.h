// Conditional formats of a sheet: conditions over a set of cell areas (three
// through the published properties, any further ones a file holds kept after
// them in order), each with its font, border and pattern blocks kept in the byte form
// of the CF record; read from and written to CONDFMT and the CF records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/cells/CellAreas.h"
#include "engine/cells/CellFormat.h"
#include "engine/cells/XFont.h"
#include "engine/core/XLSStream.h"
#include "engine/core/XLSUtils.h"

namespace xls {

class TFormulaHandler;

enum TConditionOperator : uint8_t {
  coNoComparision, coBetween, coNotBetween, coEqual, coNotEqual, coGreater, coLess, coGreateEqual, coLessEqual
};

class TCondFmtFont {
public:
  static constexpr size_t BlockSize = 118;
  TCondFmtFont() { Reset(); }
  void Reset();

  TExcelColor Color() const;
  void SetColor(TExcelColor value);
  TXFontStyles FontStyle() const;
  void SetFontStyle(TXFontStyles value);
  uint32_t Height20() const;
  void SetHeight20(uint32_t value);
  TXSubSuperscript Escapment() const;
  void SetEscapment(TXSubSuperscript value);
  TXUnderline Underline() const;
  void SetUnderline(TXUnderline value);
  void Assign(const TCondFmtFont& src);

  uint8_t FontBlock[BlockSize];
  uint8_t Assigned = 0;
};

class TCondFmtBorder {
public:
  static constexpr size_t BlockSize = 8;
  TCondFmtBorder() { Reset(); }
  void Reset();
  enum TSide { Left, Right, Top, Bottom };

  TCellBorderStyle Style(TSide side) const;
  void SetStyle(TSide side, TCellBorderStyle value);
  TExcelColor Color(TSide side) const;
  void SetColor(TSide side, TExcelColor value);

  TCellBorderStyle LeftStyle() const { return Style(Left); }
  TCellBorderStyle RightStyle() const { return Style(Right); }
  TCellBorderStyle TopStyle() const { return Style(Top); }
  TCellBorderStyle BottomStyle() const { return Style(Bottom); }
  void SetLeftStyle(TCellBorderStyle v) { SetStyle(Left, v); }
  void SetRightStyle(TCellBorderStyle v) { SetStyle(Right, v); }
  void SetTopStyle(TCellBorderStyle v) { SetStyle(Top, v); }
  void SetBottomStyle(TCellBorderStyle v) { SetStyle(Bottom, v); }
  TExcelColor LeftColor() const { return Color(Left); }
  TExcelColor RightColor() const { return Color(Right); }
  TExcelColor TopColor() const { return Color(Top); }
  TExcelColor BottomColor() const { return Color(Bottom); }
  void SetLeftColor(TExcelColor v) { SetColor(Left, v); }
  void SetRightColor(TExcelColor v) { SetColor(Right, v); }
  void SetTopColor(TExcelColor v) { SetColor(Top, v); }
  void SetBottomColor(TExcelColor v) { SetColor(Bottom, v); }

  bool InUse() const { return LeftSet || TopSet || RightSet || BottomSet; }
  void Assign(const TCondFmtBorder& src);

  uint8_t BorderBlock[BlockSize];
  uint8_t LeftSet = 0, TopSet = 0, RightSet = 0, BottomSet = 0;
};

class TCondFmtPattern {
public:
  static constexpr size_t BlockSize = 4;
  TCondFmtPattern() { Reset(); }
  void Reset();

  TExcelFillPattern FillPattern() const;
  void SetFillPattern(TExcelFillPattern value);
  TExcelColor BackColor() const;
  void SetBackColor(TExcelColor value);
  TExcelColor ForeColor() const;
  void SetForeColor(TExcelColor value);

  bool InUse() const { return PatternSet || BackColorSet || ForeColorSet; }
  void Assign(const TCondFmtPattern& src);

  uint8_t PatternBlock[BlockSize];
  uint8_t PatternSet = 0, BackColorSet = 0, ForeColorSet = 0;
};

class TCondFmtData {
public:
  static constexpr size_t HeaderSize = 12;
  static constexpr int MaxFormulaSize = 1024;
  explicit TCondFmtData(TFormulaHandler* handler = nullptr) : FHandler(handler) { Reset(); }
  void Reset();

  bool CompareCell() const { return Header[0] == 1; }
  void SetCompareCell(bool value) { Header[0] = value ? 1 : 2; }
  TConditionOperator CompOperator() const { return static_cast<TConditionOperator>(Header[1]); }
  void SetCompOperator(TConditionOperator value) { Header[1] = value; }
  // Formula texts through the formula handler; an empty text removes the formula.
  std::u16string Formula1() const { return GetFormula(0); }
  std::u16string Formula2() const { return GetFormula(1); }
  void SetFormula1(const std::u16string& text) { SetFormula(0, text); }
  void SetFormula2(const std::u16string& text) { SetFormula(1, text); }
  const TDynByteArray& Tokens(int i) const { return FFormula[i]; }
  // The tokens in place, for references that follow inserted and deleted rows.
  TDynByteArray& Tokens(int i) { return FFormula[i & 1]; }

  // A condition read from a file without any formatting block stays in use:
  // other programs write conditions that only name the default style.
  bool InUse() const { return FromFile || FmtFont.Assigned || FmtBorder.InUse() || FmtPattern.InUse(); }
  uint32_t OptionFlags() const { return GetU32(Header + 6); }
  void Assign(const TCondFmtData& src);
  void SetFormulaHandler(TFormulaHandler* handler) { FHandler = handler; }

  // A CF body; raises "CF record is too short" when its parts do not fit.
  void ReadCF(const uint8_t* body, size_t size);
  std::vector<uint8_t> CFBody() const;

  uint8_t Header[HeaderSize];
  TCondFmtFont FmtFont;
  TCondFmtBorder FmtBorder;
  TCondFmtPattern FmtPattern;
  uint8_t FromFile = 0;

private:
  std::u16string GetFormula(int i) const;
  void SetFormula(int i, const std::u16string& text);
  TFormulaHandler* FHandler;
  TDynByteArray FFormula[2];
};

class TConditionalFormat : public TCollectionItemMoveCopy {
public:
  explicit TConditionalFormat(TFormulaHandler* handler = nullptr)
      : Condition1(handler), Condition2(handler), Condition3(handler), FHandler(handler), FAreas(this) {}
  TCellAreas& Areas() override { return FAreas; }
  const TCellAreas& Areas() const { return FAreas; }
  // Condition i of ConditionSlots(): 0 to 2 are Condition1 to Condition3, the
  // others the further conditions read from a file, in file order.
  TCondFmtData& Condition(int i);
  const TCondFmtData& Condition(int i) const;
  int ConditionSlots() const { return 3 + static_cast<int>(FMore.size()); }
  // A new slot after the last one (a further condition of a file).
  TCondFmtData& AddCondition();
  int ConditionCount() const;
  void Assign(const TCollectionItem& other) override;

  TCondFmtData Condition1, Condition2, Condition3;

private:
  TFormulaHandler* FHandler;
  std::vector<std::unique_ptr<TCondFmtData>> FMore;
  TCellAreas FAreas;
};

class TConditionalFormats : public TCollectionMoveCopy {
public:
  TConditionalFormats(void* sheet, TFormulaHandler* handler) : TCollectionMoveCopy(sheet), FHandler(handler) {}
  std::unique_ptr<TCollectionItemMoveCopy> NewItem() override {
    return std::make_unique<TConditionalFormat>(FHandler);
  }
  TConditionalFormat* Add();
  TConditionalFormat* GetItem(int index) const { return static_cast<TConditionalFormat*>(Item(index)); }
  TFormulaHandler* FormulaHandler() const { return FHandler; }

  // The stream stands after a CONDFMT record whose body is given: appends one
  // item with the record's areas and reads every CF record that follows it,
  // whatever count the header gives. Raises "CONDFMT record is too short" and
  // "CF record is too short" (the item stays).
  void ReadCONDFMT(TXLSStream& stream, const uint8_t* body, size_t size);
  // One CONDFMT with its CF records for every item with a condition in use
  // and at least one area.
  void WriteCONDFMTs(TXLSStream& stream);

private:
  TFormulaHandler* FHandler;
};

}  // namespace xls
