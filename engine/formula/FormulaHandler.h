// The formula handler: the one object through which the workbook reaches the
// formula units (encode, decode, names, external references, calculation).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "engine/core/XLSUtils.h"
#include "engine/formula/ChartFormulas.h"
#include "engine/formula/DecodeFormula.h"
#include "engine/formula/EncodeFormula.h"
#include "engine/formula/ExternalNames.h"
#include "engine/formula/InternalNames.h"

namespace xls {

class TXLSWorkbook;

// Largest token length of a cell formula: the FORMULA record's fixed 22 bytes
// must still fit in one record of the version.
int CellFormulaTokenLimit(TExcelVersion version);

class TFormulaHandler : public IChartFormulas {
public:
  // Sheet name in; 0-based sheet index and sheet count out (-1 and 0 when no sheet has that name).
  using TSheetLookupEvent = std::function<void(const std::u16string& name, int& index, int& count)>;
  // Kind 0: name of the sheet; kind 1: text of the cell (col, row) of the sheet.
  using TSheetDataEvent = std::function<void(int kind, int sheet, std::u16string& text, int col, int row)>;
  // Computes tokens for the owner at (col, row) of a sheet (-1 each without a cell).
  using TCalculateFormula = std::function<void(TXLSWorkbook* owner, std::span<const uint8_t> tokens, int col,
                                               int row, int sheet, TFormulaValue& result)>;

  explicit TFormulaHandler(TXLSWorkbook* owner);
  TFormulaHandler(const TFormulaHandler&) = delete;
  TFormulaHandler& operator=(const TFormulaHandler&) = delete;

  // Tokens in the layout of the version: BIFF8, or BIFF5 for Excel 5.0 workbooks;
  // older versions raise.
  int EncodeFormula(const std::u16string& text, uint8_t initialClass, uint8_t* buffer, int maxSize,
                    bool ooc = false);
  // A cell formula, whose record holds the data of array constants after the
  // tokens: returns the size of both, tokenLength receives the tokens' size.
  int EncodeCellFormula(const std::u16string& text, uint8_t* buffer, int maxSize, int& tokenLength);
  void DecodeFormula(const uint8_t* tokens, int length, std::u16string& text, int dataSize = -1);
  void DecodeCellFormula(const uint8_t* tokens, int length, int sheet, int col, int row, std::u16string& text,
                         int dataSize = -1);
  void EvaluateFormula(std::span<const uint8_t> tokens, int col, int row, int sheet, TFormulaValue& result);
  // Series formulas of charts: tokens of the reference operand class from
  // the spreadsheet syntax, at most a chart record's worth.
  std::u16string DecodeFormula(const std::vector<uint8_t>& tokens) override;
  std::vector<uint8_t> EncodeFormula(const std::u16string& text) override;
  std::u16string EvaluateFormula(const std::vector<uint8_t>& tokens) override;
  // Follows rows or columns inserted or deleted on a sheet, 3-D references to it included;
  // plainRefs false for tokens held elsewhere (another sheet), whose plain references are not its.
  // offsets3d leaves 3-D references alone (AdjustOffsetsInsertDelete takes them).
  void AdjustInsertDelete(uint8_t* tokens, int length, int sheet, int firstCol, int firstRow, int colDelta,
                          int rowDelta, bool plainRefs = true, bool offsets3d = false);
  // Tokens of validations and conditional formats, whose relative references
  // (3-D ones too) count from a base cell, follow rows or columns changed on
  // a sheet; own when that is the sheet holding them (see xls::AdjustOffsetsInsertDelete).
  void AdjustOffsetsInsertDelete(uint8_t* tokens, int length, int sheet, bool own, int baseCol, int baseRow,
                                 int newBaseCol, int newBaseRow, int firstCol, int firstRow, int colDelta,
                                 int rowDelta);
  // The definitions of the defined names follow rows or columns inserted or deleted on a sheet.
  void AdjustNamesInsertDelete(int sheet, int firstCol, int firstRow, int colDelta, int rowDelta);
  // After defined name deletedIndex (1-based) is deleted: stored tokens follow
  // it (see AdjustNameReferences). Only BIFF8 tokens count names of the list.
  bool AdjustNameDelete(TDynByteArray& data, int& tokenSize, int deletedIndex);
  void Clear();
  void SetVersion(TExcelVersion version);
  TExcelVersion Version() const { return FVersion; }
  // Code page of the 8-bit text constants of formulas before Excel 97 (0: the ANSI one).
  void SetTextCodePage(unsigned codePage) { FTextCodePage = codePage; }
  void SetStrTRUE(const std::u16string& text) { FEncoder.SetTrueWord(text); }
  void SetStrFALSE(const std::u16string& text) { FEncoder.SetFalseWord(text); }

  void GetNameIndex(const std::u16string& name, int& index);
  // The sheet whose formulas are encoded (the 1-based sheet number of names;
  // 0 for none): a name of that sheet goes before the workbook's of that text.
  // TNameSheetScope sets it for a while.
  void SetNameSheet(int sheetWord) { FNameSheet = sheetWord; }
  int NameSheet() const { return FNameSheet; }
  void ResolveExternalRef(const std::u16string& path, const std::u16string& file, const std::u16string& sheet,
                          const std::u16string& name, bool isSheet, int& extSheet, int& position);
  void GetNameText(int kind, int index, int nameIndex, int col, int row, std::u16string& text);

  TXLSWorkbook* Owner() const { return FOwner; }
  TEncodeFormula& Encoder() { return FEncoder; }
  TExternalNames& ExternalNames() { return FExternalNames; }
  TInternalNames& InternalNames() { return FInternalNames; }

  TSheetLookupEvent OnSheetLookup;
  TSheetDataEvent OnSheetData;
  TCalculateFormula Calculate;

private:
  std::u16string SheetName(int sheet);

  TXLSWorkbook* FOwner;
  TExcelVersion FVersion = xvExcel97;
  unsigned FTextCodePage = 0;
  int FArrayDataSize = 0;  // of the last formula encoded, in its layout
  int FNameSheet = 0;
  // Destroyed in reverse order: the names first, the encoder last.
  TEncodeFormula FEncoder;
  TExternalNames FExternalNames;
  TInternalNames FInternalNames;
};

// Encodes the formulas of a sheet while it lives (see SetNameSheet).
class TNameSheetScope {
public:
  TNameSheetScope(TFormulaHandler& handler, int sheetWord) : FHandler(handler), FOld(handler.NameSheet()) {
    handler.SetNameSheet(sheetWord);
  }
  ~TNameSheetScope() { FHandler.SetNameSheet(FOld); }
  TNameSheetScope(const TNameSheetScope&) = delete;
  TNameSheetScope& operator=(const TNameSheetScope&) = delete;

private:
  TFormulaHandler& FHandler;
  int FOld;
};

}  // namespace xls
