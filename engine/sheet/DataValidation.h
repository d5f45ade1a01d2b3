// Data validations of a sheet: rules with messages over sets of cell areas,
// read from and written to the DVAL record and the DV records after it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/cells/CellAreas.h"
#include "engine/core/XLSStream.h"
#include "engine/core/XLSUtils.h"

namespace xls {

class TFormulaHandler;

enum TValidationType : uint8_t { vtAny, vtInteger, vtNumber, vtList, vtDate, vtTime, vtTextLength, vtCustom };
enum TValidationOperator : uint8_t {
  vopBetween, vopNotBetween, vopEqual, vopNotEqual, vopGreater, vopLess, vopGreateEqual, vopLessEqual
};
enum TValidationStyle : uint8_t { vsStop, vsWarning, vsInfo };
enum TValidationOption : uint8_t { voAllowEmptyCells, voSupressDropDown, voShowPromptBox, voShowErrorBox };
// Bit n stands for the option of code n.
using TValidationOptions = uint8_t;
constexpr TValidationOptions ValidationOption(TValidationOption o) { return static_cast<TValidationOptions>(1u << o); }

class TDataValidations;

class TDataValidation : public TCollectionItemMoveCopy {
public:
  TDataValidation() : FAreas(this) {}

  TCellAreas& Areas() override { return FAreas; }
  const TCellAreas& Areas() const { return FAreas; }

  TValidationOptions Options() const { return FOptions; }
  TValidationType ValidationType() const { return FType; }
  TValidationStyle ValidationStyle() const { return FStyle; }
  TValidationOperator ValidationOperator() const { return FOperator; }
  const std::u16string& InputTitle() const { return FTexts[0]; }
  const std::u16string& ErrorTitle() const { return FTexts[1]; }
  const std::u16string& InputMsg() const { return FTexts[2]; }
  const std::u16string& ErrorMsg() const { return FTexts[3]; }
  const TDynByteArray& Formula1() const { return FFormula[0]; }
  const TDynByteArray& Formula2() const { return FFormula[1]; }
  // The tokens in place, for references that follow inserted and deleted rows.
  TDynByteArray& FormulaTokens(int i) { return FFormula[i & 1]; }

  void SetOptions(TValidationOptions v) { FOptions = v & 0x0F; Changed = 1; }
  void SetValidationType(TValidationType v) { FType = v; Changed = 1; }
  void SetValidationStyle(TValidationStyle v) { FStyle = v; Changed = 1; }
  void SetValidationOperator(TValidationOperator v) { FOperator = v; Changed = 1; }
  void SetInputTitle(const std::u16string& v) { SetText(0, v); }
  void SetErrorTitle(const std::u16string& v) { SetText(1, v); }
  void SetInputMsg(const std::u16string& v) { SetText(2, v); }
  void SetErrorMsg(const std::u16string& v) { SetText(3, v); }

  // Formulas as text through the collection's formula handler; a text that
  // does not compile raises and leaves the formula as it was.
  std::u16string GetExpression1() const { return GetExpression(0); }
  std::u16string GetExpression2() const { return GetExpression(1); }
  void SetExpression1(const std::u16string& text) { SetExpression(0, text); }
  void SetExpression2(const std::u16string& text) { SetExpression(1, text); }

  void Assign(const TCollectionItem& other) override;

  // The DV body after its option flags were taken apart; raises "Unhandled
  // string in DV" and "DV record is too short".
  void ReadDV(const uint8_t* body, size_t size);
  std::vector<uint8_t> DVBody() const;
  // The option flags written: as read while unchanged, else rebuilt.
  uint32_t WriteFlags() const;

  uint8_t Changed = 0;
  uint32_t Flags = 0;

private:
  void SetText(int i, const std::u16string& v) { FTexts[i] = v; Changed = 1; }
  std::u16string GetExpression(int i) const;
  void SetExpression(int i, const std::u16string& text);
  TFormulaHandler* Handler() const;

  TValidationOptions FOptions = ValidationOption(voAllowEmptyCells) | ValidationOption(voShowPromptBox) |
                                ValidationOption(voShowErrorBox);
  std::u16string FTexts[4];
  TDynByteArray FFormula[2];
  TValidationType FType = vtNumber;
  TValidationStyle FStyle = vsStop;
  TValidationOperator FOperator = vopEqual;
  TCellAreas FAreas;
};

class TDataValidations : public TCollectionMoveCopy {
public:
  static constexpr size_t DVALSize = 18;
  static constexpr int MaxFormulaSize = 512;

  TDataValidations(void* sheet, TFormulaHandler* handler);

  std::unique_ptr<TCollectionItemMoveCopy> NewItem() override { return std::make_unique<TDataValidation>(); }
  TDataValidation* Add();
  TDataValidation* GetItem(int index) const { return static_cast<TDataValidation*>(Item(index)); }
  TFormulaHandler* FormulaHandler() const { return FHandler; }
  // Empties the collection; the DVAL body goes back to that of a new collection.
  void Clear();

  // The stream stands after a DVAL record whose body is given; reads the DV
  // records it announces. Raises "Excpected record missing: DV" when one is
  // not there; the items read so far stay.
  void ReadDVAL(TXLSStream& stream, const uint8_t* body, size_t size);
  // DVAL and one DV per item; nothing when there are no items.
  void WriteDVAL(TXLSStream& stream) const;

  uint8_t DVALData[DVALSize];

private:
  TFormulaHandler* FHandler;
};

}  // namespace xls
