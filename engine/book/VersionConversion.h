// A save in another version than the one the workbook's formulas are stored
// in: every token array of the model converted beforehand, the link tables and
// defined names of the target version, and what the writer writes instead.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/RecordBody.h"
#include "engine/core/SlabBytes.h"
#include "engine/core/XLSUtils.h"
#include "engine/formula/ExternalNames.h"

namespace xls {

class TXLSWorkbook;
class TFormulaCell;
class TPrintSettings;
class TInternalName;
class TSheet;

// Raises the refusal of a save in `to`: "The workbook can not be saved as
// <version>: <where>: <reason>".
[[noreturn]] void RefuseSave(TExcelVersion to, const std::string& where, const std::string& reason);

// Raises the refusal of a save as Excel 4.0 for the first part of the
// workbook such a file has no place for (validations, conditional formats,
// hyperlinks, merged cells, auto-filters, drawings and charts, chart sheets).
void CheckExcel4Parts(TXLSWorkbook& workbook);

// Raises the refusal of a save as Excel 5.0 for the first part of the sheet's
// drawing such a file has no place for: every shape but notes, a note's
// author, a note's text the code page can not hold.
void CheckExcel5Drawing(const TSheet& sheet, unsigned codePage);

// A STYLE record body of version `from` in the layout of `to`: the name of a
// style of the user's is 8-bit text in `codePage` before Excel 97 and UTF-16
// there; built-in styles read alike everywhere.
std::vector<uint8_t> StyleInLayout(const uint8_t* data, size_t length, TExcelVersion from, TExcelVersion to,
                                   unsigned codePage);

class TVersionConversion {
public:
  // from: the layout of the stored tokens; to: the version written.
  TVersionConversion(TXLSWorkbook& workbook, TExcelVersion from, TExcelVersion to);
  ~TVersionConversion();
  TVersionConversion(const TVersionConversion&) = delete;
  TVersionConversion& operator=(const TVersionConversion&) = delete;

  // Converts everything and raises, with the place and the reason, for the
  // first thing the target version can not hold. Changes nothing in the model.
  void Prepare();
  // Exchanges the converted token arrays with the cells' own; a second call
  // puts the cells' own back.
  void SwapCells();
  TExcelVersion From() const { return FFrom; }

  // Globals records of the source's link tables and names, written anew at the names placeholder.
  bool SkipGlobalsRecord(uint16_t id) const;
  void WriteNames(const TRecordSink& sink) const;
  // Sheet records of the source's link tables; the Excel 5.0 ones come before DEFCOLWIDTH.
  bool SkipSheetRecord(uint16_t id) const;
  void WriteSheetLinks(const TRecordSink& sink) const;
  // A sheet's page breaks in the target's layout.
  void WritePagebreaks(const TPrintSettings& settings, const TRecordSink& sink) const;

private:
  struct TCellTokens {
    TFormulaCell* Cell;
    SlabBytes Data;
    uint16_t TokenLength;
    TDynByteArray ArrayData;
    bool HasArray;
  };
  [[noreturn]] void Fail(const std::string& where, const std::string& reason) const;
  TDynByteArray Name4Body(const TInternalName& name, const std::string& where) const;
  void CheckParts();
  void CheckOldObjects(TSheet& sheet, const std::string& where) const;
  void ConvertCells();
  void ConvertNames();

  TXLSWorkbook& FWorkbook;
  const TExcelVersion FFrom, FTo;
  TExternalNames FLinks8;  // BIFF8 target
  bool FSheetList5 = false;  // Excel 5.0 target: the EXTERNSHEET list of every sheet is written
  std::vector<TDynByteArray> FNames;  // NAME record bodies in the target layout
  std::vector<TCellTokens> FCells;
};

}  // namespace xls
