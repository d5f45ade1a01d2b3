// The workbook writer: walks the kept records of a BIFF5/BIFF8 workbook and
// expands the placeholders into the model's records, or writes a BIFF4 sheet
// as the fixed record sequence; also writes a sheet's cell records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/RecordBody.h"
#include "engine/core/XLSStream.h"

namespace xls {

class TXLSWorkbook;
class TSheet;
class TVersionConversion;

// One BOUNDSHEET record to write, in file order.
struct TBoundsheetData {
  uint8_t Type = 0;  // 0 worksheet, 1 chart sheet, 2 VB module sheet, 3 macro sheet
  int Index = 0;     // in Sheets (types 0, 2, 3) or in the chart sheets (type 1)
  int32_t OffsetPos = -1;
  std::u16string Name;
  uint8_t Visibility = 0;
};
using TBoundsheetList = std::vector<TBoundsheetData>;

class TXLSWriter {
public:
  explicit TXLSWriter(TXLSWorkbook* workbook);
  TXLSWriter(const TXLSWriter&) = delete;
  TXLSWriter& operator=(const TXLSWriter&) = delete;

  // Into the stream, or into the component's file when target is null.
  // Nothing reaches the file unless the whole write succeeds.
  void WriteBIFF58(vcl::TStream* target);
  void WriteBIFF4(vcl::TStream* target);

  // What the progress of the cell writing counts against (records of all sheets).
  int32_t ProgressTotal = 0;

private:
  void BuildSheetList();
  size_t EstimatedStreamSize() const;
  void WriteGlobals();
  void WriteFormatRecords();
  void WriteBoundsheets();
  void WriteWorksheet(int index);
  void WriteChartSheet(int listIndex);
  void PatchOffset(int listIndex);
  void WriteSheetBOF(const uint8_t* data, size_t length);
  void WriteDimensions(TSheet& sheet, uint16_t recId);
  void WriteWindow2(TSheet& sheet, const uint8_t* data, size_t length);
  void ProgressStep();

  void Rec(uint16_t recId, const void* data, size_t length);
  void Rec(uint16_t recId, const std::vector<uint8_t>& body) { Rec(recId, body.data(), body.size()); }
  void WordRec(uint16_t recId, uint16_t value);
  void EmptyRec(uint16_t recId) { Rec(recId, nullptr, 0); }

  TXLSWorkbook* FWorkbook;
  TXLSStream FStream;
  TRecordSink FSink;
  TBoundsheetList FSheetList;
  std::vector<bool> FChartWritten;
  TExcelVersion FVersion;
  int FSheetIndex = 0;
  int32_t FProgressCount = 0;
  // Set while a save writes another version than the formulas are stored in.
  TVersionConversion* FConversion = nullptr;
};

}  // namespace xls
