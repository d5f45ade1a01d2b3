// What the formula evaluator asks of the workbook it computes in: cell values
// and formula cells by sheet, column and row, defined names, external sheets,
// the boolean words and the OnFunction event. The sheets implement it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/XLSUtils.h"

namespace xls {

class TFormulaHandler;

// A formula cell as the evaluator sees it: its tokens and whether its result
// is already up to date.
struct TFormulaCellInfo {
  std::span<const uint8_t> Tokens;
  std::span<const uint8_t> ArrayData;  // the array constants stored after the tokens
  bool Calculated = false;
  // Set when the last calculation of the cell failed: why. The cell keeps the
  // result it held before.
  const std::string* Failure = nullptr;
  // A cell of an array formula: the tokens are the array's, and the cells it
  // covers run from (ArrayCol1, ArrayRow1) to (ArrayCol2, ArrayRow2).
  bool Array = false;
  int ArrayCol1 = 0, ArrayRow1 = 0, ArrayCol2 = 0, ArrayRow2 = 0;
};

// A defined name as the evaluator sees it.
struct TDefinedNameInfo {
  uint16_t Options = 0;  // NAME option flags (0x02 function, 0x08 macro, 0x20 built-in)
  std::u16string Text;
  std::span<const uint8_t> Tokens;
  std::span<const uint8_t> ArrayData;
};

// How a cell reads for a calculation.
enum TCellReading : uint8_t {
  crValue,   // a value: no formula cell, or one whose result is up to date
  crStale,   // a formula cell not calculated since its inputs last changed
  crFailed,  // a formula cell whose calculation failed
};

// A cell of an area as a calculation reads it.
struct TAreaCellReading {
  int Col = 0, Row = 0;
  TFormulaValue Value;
  TCellReading Reading = crValue;
  const std::string* Failure = nullptr;  // set with crFailed
};

// A call of visit(value) for each value of an area, without a copy of the
// callable (which outlives the walk).
class TAreaValueVisit {
public:
  template <class Visit>
  explicit TAreaValueVisit(Visit& visit)
      : FTarget(&visit), FCall([](void* target, const TFormulaValue& value) { (*static_cast<Visit*>(target))(value); }) {}
  void operator()(const TFormulaValue& value) const { FCall(FTarget, value); }

private:
  void* FTarget;
  void (*FCall)(void*, const TFormulaValue&);
};

class IFormulaContext {
public:
  virtual ~IFormulaContext() = default;

  virtual TExcelVersion Version() = 0;
  // Code page of the 8-bit text constants of formulas before Excel 97 (0: the ANSI one).
  virtual unsigned TextCodePage() { return 0; }
  virtual int SheetCount() = 0;
  virtual std::u16string SheetName(int sheet) = 0;

  // The cell as an operand: number, string, boolean or error. A blank or absent
  // cell, and a position off the sheet, gives kind fvkMissing (the empty value);
  // a formula cell gives its stored result.
  virtual void GetCellOperand(int sheet, int col, int row, TFormulaValue& value) = 0;
  // False when the cell is no formula cell.
  virtual bool GetFormulaCell(int sheet, int col, int row, TFormulaCellInfo& info) = 0;
  // Stores a computed result (number, string, boolean or error) in the formula
  // cell and marks it calculated. Only a computed value replaces the result a
  // cell holds.
  virtual void StoreFormulaResult(int sheet, int col, int row, const TFormulaValue& value) = 0;
  // The formula cell could not be calculated; it keeps the reason for its
  // getters and counts as calculated. Without a value it keeps the result it
  // holds (the one the file had) and the formulas that use it fail with it
  // (TFormulaCellInfo::Failure); with one (a loop's error) it holds that value,
  // which the formulas that use it compute with.
  virtual void NoteFormulaFailure(int sheet, int col, int row, const std::string& message,
                                  const TFormulaValue* value) = 0;
  // The cell as a calculation reads it: its operand (as GetCellOperand gives
  // it) unless it is a formula cell not yet calculated (crStale) or one whose
  // calculation failed (crFailed, with the reason); value is then unset. The
  // default asks GetFormulaCell and GetCellOperand; a sheet finds the cell once.
  virtual TCellReading ReadCell(int sheet, int col, int row, TFormulaValue& value, const std::string*& failure);
  // Appends the cells of the area that are not blank, column by column and
  // within a column row by row, each with its operand and its reading (the
  // operand of a stale formula cell is the result it holds). The area lies on
  // the sheet. The default asks for every position; a sheet walks its storage.
  virtual void ReadAreaCells(int sheet, int col1, int row1, int col2, int row2, std::vector<TAreaCellReading>& cells);
  // Calls visit with the operand of every cell of the area that is not blank,
  // in the order of ReadAreaCells, when every one of them reads as a value
  // (crValue), or whatever they hold when asStored is set; otherwise calls
  // nothing and gives false, as the default does. The area lies on the sheet;
  // the visit changes no cell.
  virtual bool VisitAreaValues(int sheet, int col1, int row1, int col2, int row2, bool asStored, TAreaValueVisit visit) {
    (void)sheet, (void)col1, (void)row1, (void)col2, (void)row2, (void)asStored, (void)visit;
    return false;
  }

  // 0-based defined name; false when there is none with that index.
  virtual bool GetDefinedName(int index, TDefinedNameInfo& info) = 0;
  // The internal sheets of an EXTERNSHEET entry: false when the index does not
  // exist; first = -1 when the entry points into another workbook; 0xFFFE and
  // 0xFFFF as the entry holds them.
  virtual bool GetExternSheet(int index, int& first, int& last) = 0;
  // The sheet of the workbook that a sheet number of the file's link tables
  // stands for (they count chart sheets too); -1 when it is no worksheet.
  virtual int WorksheetOfFileSheet(int fileSheet) { return fileSheet; }
  // The value of external name nameIndex (1-based) through an EXTERNSHEET entry
  // of another workbook or of add-in functions; raises when it has none.
  virtual void GetExternNameValue(int index, int nameIndex, TFormulaValue& value) = 0;
  // The cached value of cell (col, row) of the other workbook's sheet that an
  // EXTERNSHEET entry points at; false when none is kept.
  virtual bool GetExternCellValue(int index, int col, int row, TFormulaValue& value) {
    (void)index, (void)col, (void)row, (void)value;
    return false;
  }

  virtual std::u16string StrTRUE() = 0;
  virtual std::u16string StrFALSE() = 0;
  // Calls the component's OnFunction event; false when no event is set.
  virtual bool CallFunction(const std::u16string& name, const TFormulaValueArray& args, TFormulaValue& result) = 0;

  // The evaluator's room between its calculations in this workbook (of its own
  // type): the value stacks of formulas that ended, for the next ones.
  std::shared_ptr<void> EvaluatorRoom;
};

// The parts of the context the formula handler knows (names, external sheets,
// boolean words, version); cells, sheets and the event remain to the workbook.
class TFormulaHandlerContext : public IFormulaContext {
public:
  explicit TFormulaHandlerContext(TFormulaHandler& handler) : Handler(handler) {}

  TExcelVersion Version() override;
  bool GetDefinedName(int index, TDefinedNameInfo& info) override;
  bool GetExternSheet(int index, int& first, int& last) override;
  void GetExternNameValue(int index, int nameIndex, TFormulaValue& value) override;
  bool GetExternCellValue(int index, int col, int row, TFormulaValue& value) override;
  std::u16string StrTRUE() override { return TrueWord; }
  std::u16string StrFALSE() override { return FalseWord; }

  std::u16string TrueWord = u"TRUE";
  std::u16string FalseWord = u"FALSE";

protected:
  TFormulaHandler& Handler;
};

}  // namespace xls
