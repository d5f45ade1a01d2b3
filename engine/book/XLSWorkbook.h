// The workbook component: owner of the whole model of one workbook (sheets,
// fonts, cell formats, shared strings, globals records), its published
// settings, loading, and copy, move and delete of cell areas.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/cells/CellFormat.h"
#include "engine/core/RecordStorage.h"
#include "engine/book/Sheet.h"
#include "engine/cells/XFont.h"
#include "engine/core/XLSStream.h"
#include "engine/core/VBAStorage.h"
#include "engine/core/XLSUtils.h"
#include "engine/drawing/ChartRecords.h"
#include "engine/drawing/EscherGroup.h"
#include "engine/formula/FormulaContext.h"
#include "engine/formula/FormulaHandler.h"

namespace xls {

// Message boxes of the component; tests record them, nothing blocks.
class IUiServices {
public:
  virtual ~IUiServices() = default;
  virtual void MessageBox(const std::string& text) = 0;
};

enum TCalcMode : uint8_t { cmManual = 0, cmAutomatic = 1, cmAutoExTables = 2 };
enum TShowObjects : uint8_t { soShowAll = 0, soPlaceholders = 1, soHideAll = 2 };

enum TWorkbookOptionBits : uint8_t {
  woHidden = 0x01,
  woIconized = 0x02,
  woHScroll = 0x04,
  woVScroll = 0x08,
  woTabs = 0x10,
};
using TWorkbookOptions = uint8_t;

// The workbook window of the WINDOW1 record.
class TWorkbookData {
public:
  explicit TWorkbookData(TRecordStorageGlobals* records) : FRecords(records) {}
  uint16_t Left() const { return Word(0); }
  void SetLeft(uint16_t v) { SetWord(0, v); }
  uint16_t Top() const { return Word(2); }
  void SetTop(uint16_t v) { SetWord(2, v); }
  uint16_t Width() const { return Word(4); }
  void SetWidth(uint16_t v) { SetWord(4, v); }
  uint16_t Height() const { return Word(6); }
  void SetHeight(uint16_t v) { SetWord(6, v); }
  uint16_t SelectedTab() const { return Word(10); }
  void SetSelectedTab(uint16_t v) { SetWord(10, v); }
  uint16_t FirstVisibleTab() const { return Word(12); }
  void SetFirstVisibleTab(uint16_t v) { SetWord(12, v); }
  TWorkbookOptions Options() const;
  void SetOptions(TWorkbookOptions v);
  bool Date1904() const { return FRecords->Date1904(); }

private:
  uint16_t Word(size_t offset) const;
  void SetWord(size_t offset, uint16_t v);
  TRecordStorageGlobals* FRecords;
};

class TOptionsDialog {
public:
  explicit TOptionsDialog(TRecordStorageGlobals* records) : FRecords(records) {}
  bool SaveExtLinkVal() const { return FRecords->BookBool(); }
  void SetSaveExtLinkVal(bool v) { FRecords->SetBookBool(v); }
  uint16_t CalcCount() const { return FCalcCount; }
  void SetCalcCount(uint16_t v) { FCalcCount = v == 0 ? 1 : v >= 0x8000 ? 0x7FFF : v; }
  TCalcMode CalcMode = cmAutomatic;
  double Delta = 0.001;
  TShowObjects ShowObjects() const;
  void SetShowObjects(TShowObjects v) { FRecords->SetHideObj(v); }
  bool Iteration = false;
  // The PRECISION value 1 reads as true, as the component always did.
  bool PrecisionAsDisplayed() const { return FRecords->Precision(); }
  void SetPrecisionAsDisplayed(bool v) { FRecords->SetPrecision(v); }
  bool R1C1Mode = false;
  bool RecalcBeforeSave = false;
  bool Uncalced = false;
  bool SaveRecalc = true;

private:
  TRecordStorageGlobals* FRecords;
  uint16_t FCalcCount = 100;
};

class TXLSWorkbook;

// The workbook as the formula evaluator sees it: cells, formula cells and
// their results by sheet, the sheet names, the boolean words and OnFunction.
class TWorkbookFormulaContext : public TFormulaHandlerContext {
public:
  TWorkbookFormulaContext(TXLSWorkbook& workbook, TFormulaHandler& handler)
      : TFormulaHandlerContext(handler), FWorkbook(workbook) {}
  unsigned TextCodePage() override;
  int SheetCount() override;
  std::u16string SheetName(int sheet) override;
  void GetCellOperand(int sheet, int col, int row, TFormulaValue& value) override;
  bool GetFormulaCell(int sheet, int col, int row, TFormulaCellInfo& info) override;
  TCellReading ReadCell(int sheet, int col, int row, TFormulaValue& value, const std::string*& failure) override;
  bool VisitAreaValues(int sheet, int col1, int row1, int col2, int row2, bool asStored,
                       TAreaValueVisit visit) override;
  void ReadAreaCells(int sheet, int col1, int row1, int col2, int row2,
                     std::vector<TAreaCellReading>& cells) override;
  void StoreFormulaResult(int sheet, int col, int row, const TFormulaValue& value) override;
  void NoteFormulaFailure(int sheet, int col, int row, const std::string& message,
                          const TFormulaValue* value) override;
  int WorksheetOfFileSheet(int fileSheet) override;
  // The names of Excel 2.1 to 4.0 files, which stay their NAME records, from
  // those records; the others from the formula handler's list.
  bool GetDefinedName(int index, TDefinedNameInfo& info) override;
  std::u16string StrTRUE() override;
  std::u16string StrFALSE() override;
  bool CallFunction(const std::u16string& name, const TFormulaValueArray& args, TFormulaValue& result) override;

  // Formula cells calculated (or failed) since the workbook was made.
  uint64_t CalculatedCells() const { return FCalculatedCells; }

private:
  TSheet* SheetAt(int sheet);
  // The reading of a cell that is not blank, as GetFormulaCell tells it.
  TCellReading ReadingOf(TSheet& sheet, TCell& cell, TCellKind kind, const std::string*& failure);
  TXLSWorkbook& FWorkbook;
  uint64_t FCalculatedCells = 0;
  // The positions of the NAME records (identifier FNameId) among the
  // workbook's records of an Excel 2.1 to 4.0 file, in file order, as they
  // stood at the records' change count FNamesAt.
  std::vector<int> FNameRecords;
  uint16_t FNameId = 0;
  uint64_t FNamesAt = 0;
  bool FNamesCounted = false;
};

// The workbook's defined names as the macros of the sheets' drawings and
// controls see them.
class TWorkbookDrawingNames : public IDrawingNames {
public:
  explicit TWorkbookDrawingNames(TXLSWorkbook& workbook) : FWorkbook(workbook) {}
  std::u16string NameAt(int index) const override;
  int IndexOfName(const std::u16string& name) const override;
  // A macro name that exists already is called again; any other name that
  // exists is refused, so that no two names share a text.
  int AddMacroName(const std::u16string& name) const override;
  int MacroSheetEntry() const override;

private:
  TXLSWorkbook& FWorkbook;
};

class TXLSWorkbook : public ICellOperations {
public:
  TXLSWorkbook();
  ~TXLSWorkbook() override;
  TXLSWorkbook(const TXLSWorkbook&) = delete;
  TXLSWorkbook& operator=(const TXLSWorkbook&) = delete;

  // ---- Model (declaration order matters: formats before sheets) ----
  std::u16string Filename;
  // This workbook's colours; another workbook's load or creation leaves them.
  TPalette Palette = DefaultPalette;
  TXFonts Fonts{&Palette};
  TCellFormats Formats{&Fonts};
  TRecordStorageGlobals Records;
  TExtraObjects ExtraObjects;
  TXLSVBA VBA;
  TEscherGroup MSOPictures{this};  // before the sheets: their drawings use it
  TWorkbookDrawingNames DrawingNames{*this};
  TSheets Sheets{this};
  TWorkbookData Workbook{&Records};
  TOptionsDialog OptionsDialog{&Records};

  bool IsMac = false;
  uint8_t DefaultFormatsInUse = 1;
  bool ShowFormulas = false;
  bool PreserveMacros = true;
  std::u16string Password;
  uint8_t DefaultPaperSize = 9;
  std::vector<std::vector<uint8_t>> Styles;
  TSheetCharts ChartSheets{&MSOPictures, &Fonts};

  TIntegerEvent OnProgress;
  TFunctionEvent OnFunction;
  TPasswordEvent OnPassword;

  // ---- Published properties ----
  TExcelVersion Version() const { return FVersion; }
  void SetVersion(TExcelVersion v);
  int32_t MaxRecordSize() const { return FMaxRecordSize; }
  // Code page of the 8-bit texts of Excel 2.1 to 5.0 files: the one the file
  // read named (0: none), else the ANSI code page. Saves in those versions
  // write their texts in it and name it in CODEPAGE.
  unsigned TextCodePage() const;
  void SetTextCodePage(unsigned codePage) {
    FormulasChanged();
    FTextCodePage = codePage;
    FFormulas.SetTextCodePage(codePage);
  }
  TXFont* Font();
  void SetFont(const TXFont& font);
  std::string UserName() const;
  void SetUserName(const std::string& name);
  bool BookProtected() const { return Records.WindowProtect(); }
  void SetBookProtected(bool v) { Records.SetWindowProtect(v); }
  bool Backup() const { return Records.Backup(); }
  void SetBackup(bool v) { Records.SetBackup(v); }
  bool RefreshAll() const { return Records.RefreshAll(); }
  void SetRefreshAll(bool v) { Records.SetRefreshAll(v); }
  const std::u16string& StrTRUE() const { return FStrTRUE; }
  void SetStrTRUE(const std::u16string& v);
  const std::u16string& StrFALSE() const { return FStrFALSE; }
  void SetStrFALSE(const std::u16string& v);
  std::string ComponentVersion() const { return "3.00.00"; }
  void SetComponentVersion(const std::string&) {}
  bool RecomendReadOnly() const;
  void SetRecomendReadOnly(bool v);

  // The default XF: 15, or 0 in a table of fewer than 16 XFs.
  int DefaultXF() const { return Formats.Count() >= 16 ? 15 : 0; }

  // ---- Operations ----
  void Clear();
  void Read() { LoadFromStream(nullptr); }
  // A failed read of a file marks that file: the model holds only what was
  // read before the failure, and a write to that same file is refused until a
  // read succeeds (a write to another file or to a stream is not).
  void LoadFromStream(vcl::TStream* stream);
  // Defined by the workbook writer.
  void Write() { WriteToStream(nullptr); }
  void WriteToStream(vcl::TStream* stream);
  // What the last read could not keep of the file, one text each (a read
  // that keeps everything leaves none).
  const std::vector<std::string>& LoadLosses() const { return FLoadLosses; }
  // The file whose read failed last, empty after a read that succeeded.
  const std::u16string& FailedLoadFile() const { return FFailedLoadFile; }
  void AddNumberFormat(const std::string& text, int index);
  void SetFileSharing(const uint8_t* data, size_t length) { FFileSharing.assign(data, data + length); }
  const std::vector<uint8_t>& GetFileSharing() const { return FFileSharing; }
  void ReadCalcOptions();
  void WriteCalcOptions();
  // For the formula handler, whose sheet numbers count every sheet of the
  // file, chart sheets too: the worksheet's number and the count of all sheets.
  void SheetIndexByName(const std::u16string& name, int& index, int& count) const;
  // Kind 0: the name of the file's sheet number `sheet`; kind 1: the text of a cell of it.
  void GetText(int kind, int sheet, int col, int row, std::u16string& text);
  // The file's number of a worksheet: its place among all sheets, chart sheets
  // counted in the order the writer keeps them.
  int FileSheetIndex(int sheet) const;
  // The worksheet of a file's sheet number; -1 for a chart sheet or none.
  int WorksheetOfFileSheet(int fileSheet) const;
  int FileSheetCount() const { return Sheets.Count() + ChartSheets.Count(); }
  // The defined names' name-deleted event: every sheet's macros and series follow.
  void NameDeleted(int index, int delta);

  void DeleteCells(int sheet, int col1, int row1, int col2, int row2) override;
  void CopyCells(int srcSheet, int col1, int row1, int col2, int row2, int dstSheet, int dstCol, int dstRow,
                 unsigned options) override;
  void MoveCells(int srcSheet, int col1, int row1, int col2, int row2, int dstSheet, int dstCol, int dstRow,
                 unsigned options) override;

  TFormulaHandler* FormulaHandler() { return &FFormulas; }
  TWorkbookFormulaContext& FormulaContext() { return FFormulaContext; }
  void SetUiServices(IUiServices* ui) { FUi = ui; }

  // ---- Calculation state ----
  // Counts every change that a formula's result may depend on: cells,
  // formulas, rows and columns, names, sheets, the version, the boolean words.
  // Results calculated since the last change stand until the next one. A
  // caller that changes a name's definition in place counts it here too.
  void FormulasChanged() {
    if (!FStoringResults) ++FChanges;
  }
  // Nothing changed since the current set of results was begun, and no
  // OnFunction handler is set (it may answer anew every time).
  bool ResultsStand() {
    return FResultsAt == FChanges && !OnFunction && FResultsNames == FFormulas.InternalNames().Count();
  }
  // A calculation that marked every formula out of date begins a new set of results.
  void BeginResults() {
    FResultsAt = FChanges;
    FResultsNames = FFormulas.InternalNames().Count();
    ++FResultsSet;
  }
  // Tells one set of results from the next.
  uint64_t ResultsSet() const { return FResultsSet; }
  uint64_t CalculatedCells() const { return FFormulaContext.CalculatedCells(); }

private:
  friend class TWorkbookFormulaContext;
  void TransferCells(int srcSheet, int col1, int row1, int col2, int row2, int dstSheet, int dstCol, int dstRow,
                     unsigned options, bool move);

  TExcelVersion FVersion = xvExcel97;
  bool FLoading = false, FVersionSet = false;
  int32_t FMaxRecordSize = 8224;
  unsigned FTextCodePage = 0;
  std::u16string FStrTRUE = u"TRUE", FStrFALSE = u"FALSE";
  std::vector<uint8_t> FFileSharing;
  std::u16string FFailedLoadFile;
  std::vector<std::string> FLoadLosses;
  // Last: its names and encoder refer back to the component while they go.
  TFormulaHandler FFormulas{this};
  TWorkbookFormulaContext FFormulaContext{*this, FFormulas};
  IUiServices* FUi = nullptr;
  uint64_t FChanges = 0, FResultsAt = UINT64_MAX, FResultsSet = 0;
  int FResultsNames = -1;
  // Set while a calculation stores a result: that is no change.
  bool FStoringResults = false;
};

}  // namespace xls
