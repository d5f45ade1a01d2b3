// The workbook reader: one record loop over the substreams of a BIFF2 to BIFF8
// file that hands every record to the part of the model that owns it, keeps
// the others verbatim in the record storages and marks placeholders.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/RecordStorage.h"
#include "engine/core/XLSStream.h"

namespace xls {

class TXLSWorkbook;
class TSheet;

class TXLSReader {
public:
  explicit TXLSReader(TXLSWorkbook* workbook);
  TXLSReader(const TXLSReader&) = delete;
  TXLSReader& operator=(const TXLSReader&) = delete;

  // Reads the whole workbook from the stream, or from the component's file
  // when stream is null. Failures carry the record number, id and position.
  void Read(vcl::TStream* source);

private:
  using Handler = void (TXLSReader::*)();
  // How the loop hands a record's data to its handler: copied into FBuffer
  // (the default), left to the handler to read from the stream (BOF, SST and,
  // in BIFF8, the drawings), or looked at in place where the whole record lies
  // in the stream's bytes in clear (the cell records, which never write into
  // their data nor read on in the stream).
  enum Reads : uint8_t { rdCopied, rdSelf, rdSelfBiff8, rdInPlace };
  struct Dispatch {
    uint16_t RecID;
    Handler Run;
    Reads How = rdCopied;
  };
  static const Dispatch kDispatch[];
  // Position in kDispatch by record identifier; position 0 has no handler.
  static const uint8_t* DispatchIndex();

  struct SheetName {
    std::u16string Name;
    uint8_t Visibility = 0;
  };
  struct SharedFormula {
    int Row1, Row2, Col1, Col2;
    std::vector<uint8_t> Tokens;
    // Where the relative references of the tokens start, found once for all
    // of the formula's cells; false when the tokens cannot be read, so that
    // each cell raises as it would converting them.
    bool Readable = false;
    std::vector<uint32_t> References;
  };

  // ---- Helpers ----
  // The version of the file being read, taken once at its open.
  bool Biff8() const { return FBiff8; }
  bool Biff5Up() const { return FBiff5Up; }
  // Raises when the record read last is shorter than length.
  void Need(size_t length, const char* record) const {
    if (FHeader.Length < length) [[unlikely]]
      RecordTooShort(record);
  }
  [[noreturn]] void RecordTooShort(const char* record) const;
  void Skeleton();
  void Placeholder(uint16_t id);
  void RouteOldRecord(uint16_t id);
  void FinishSubstreams();
  // The sheet whose substream is being read, nil before the first.
  TSheet* Sheet() const { return FSheet; }
  TSheet* CellSheet();
  // The XF table has an XF for cells to take (at the first cell record).
  void ReadyFormats();
  bool FFormatsReady = false;
  std::u16string Text8(const uint8_t* chars, size_t count) const;
  void ReadFollowing(TBIFFHeader& header, std::vector<uint8_t>& data);
  void Progress();

  // ---- Substreams and workbook records ----
  void DoBOF();
  void DoEOF();
  void KeepEmbeddedSubstream();
  void DoSkeleton5();
  void DoSkeletonAll();
  void DoCodePage();
  void DoCountry();
  void DoPassword();
  void DoWsBool();
  void DoDrop();
  void DoWriteAccess();
  void DoFileSharing();
  void DoFilePass();
  void DoBoundSheet();
  void DoBookBool();
  void DoFont();
  void DoXF();
  void DoFormat();
  void DoPalette();
  void DoSST();
  void DoName();
  void DoXCT();
  void DoDrawingGroup();
  void DoDrawing();
  // The drawing records from the current MSODRAWING on (OBJ, TXO, CONTINUE,
  // pictures' IMDATA, embedded charts), kept verbatim in the sheet's records.
  void KeepDrawingRecords();
  void DoNote();
  void DoObj();
  void ReadOldNote(TSheet& sheet);
  void DoMergedCells();
  void DoValidations();
  void DoCondFmt();
  void DoHyperlink();
  void DoFilterMode();
  void DoAutoFilterInfo();
  void DoColInfo();
  void DoRow();
  void DoDimensions();
  void DoWindow2();
  void DoScl();
  void DoWindow1();
  void DoFeatHeadr();
  void DoIndex();
  void DoUserViewsBegin();
  void DoHeaderFooter();
  void DoMargin();
  void DoPagebreaks();
  void DoPane();
  void DoSelection();

  // ---- Cell records ----
  void DoBlank();
  void DoBlank2();
  void DoMulBlank();
  void DoInteger2();
  void DoNumber2();
  void DoNumber();
  void DoRK();
  void DoMulRK();
  void DoLabel2();
  void DoLabel();
  void DoRString();
  void DoLabelSST();
  void DoBoolErr();
  void DoBoolErr2();
  void DoFormula();
  void FormulaBIFF2();
  void FormulaBIFF34();
  void FormulaBIFF58();
  // The text of the STRING record that follows a formula; false, with nothing
  // read, when the next record is no STRING.
  bool ReadResultText(std::u16string& text);
  void DropContinues();
  void DoString();
  void ReadSharedFormula(uint32_t anchor);
  void ReadArray(uint32_t anchor);
  const SharedFormula* FindShared(uint32_t anchor, int row, int col, bool marked) const;
  const std::vector<uint8_t>* FindArray(uint32_t anchor, int row, int col) const;
  std::unique_ptr<TDynByteArray> ReadTable(const uint8_t* tokens, uint32_t size);
  void KeepTable(int col, int row, std::unique_ptr<TDynByteArray> table);
  void NonNumericResult(int col, int row, int xf, uint8_t type, uint8_t value, const uint8_t* tokens, uint32_t size,
                        uint32_t tokenLength);

  TXLSWorkbook* FWorkbook;
  TXLSStream FStream;
  std::vector<uint8_t> FBuffer;
  // The data of the record being handled: FBuffer's, or for the records read
  // in place the stream's own bytes (valid until the stream is read on).
  const uint8_t* FRecord = nullptr;
  std::vector<uint8_t> FAux;
  TBIFFHeader FHeader;
  bool FStore = true;
  bool FFinished = false;
  bool FSkipViews = false;
  // Between a worksheet's BOF and its EOF: a chart substream there is one of
  // the sheet's objects (Excel 5.0 puts them after their OBJ), not a chart sheet.
  bool FInSheet = false;
  TRecordStorage* FCurrent = nullptr;
  bool FCurrentIsGlobals = true;
  int FCurrentSheet = -1;
  TSheet* FSheet = nullptr;  // FCurrentSheet's sheet
  int FSubstreams = -1;
  int FRecordCount = 0;
  // Records until the block pool next hears how far the load has come.
  unsigned FUntilProgress = 0;
  // The longest record the loop reads.
  int32_t FMaxRecordSize = 0;
  // Whether handlers may take runs of their records (NextOfRun): not while
  // every record is reported for progress or routed as old files' are.
  bool FRunsTaken = false;
  // A handler of records that come in runs (LABELSST) goes on with the next
  // record when it is one more of the same id lying whole in place and the
  // current one is stored nowhere: the current one is counted as the loop
  // counts it, the next becomes current as the loop makes it, and true.
  // Otherwise false, and the loop reads on; it also reads on where the block
  // pool is to hear of the load's progress.
  bool NextOfRun() {
    if (FStore || !FRunsTaken || FUntilProgress <= 1) return false;
    const uint8_t* data = FStream.TakeInPlace(FHeader.RecID, FMaxRecordSize, FHeader);
    if (!data) return false;
    FRecord = data;
    ++FRecordCount;
    --FUntilProgress;
    return true;
  }
  int FHighestProgress = -1;
  uint32_t FLowestVersion = 0;
  uint16_t FSheetBOFVersion = 0;  // the version word of the last sheet BOF
  std::vector<SheetName> FSheetNames;
  // The SHRFMLA and ARRAY records of the current sheet by the cell whose
  // formula brought them (row shl 8 or column).
  std::map<uint32_t, SharedFormula> FShared;
  std::map<uint32_t, std::vector<uint8_t>> FArrays;
  // The sheet's rows and cells have their place in its records (at the first
  // ROW or cell record), so that what the file has after them stays after them.
  bool FCellsPlaced = false;
  void PlaceCells() {
    if (!FCellsPlaced) PlaceCellsOnce();
  }
  void PlaceCellsOnce();
  bool FBiff8 = false;
  bool FBiff5Up = false;
  // The sheet whose drawing could not be read: its drawing records and
  // notes are kept as they stand.
  TSheet* FKeptDrawing = nullptr;
};

}  // namespace xls
