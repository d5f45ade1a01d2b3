// Worksheets of a workbook: the sheet list with its shared string table, and
// one sheet with its cells, records, rows, columns and the typed cell interface.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/book/SheetShift.h"
#include "engine/sheet/AutoFilter.h"
#include "engine/cells/CellAreas.h"
#include "engine/sheet/ConditionalFormats.h"
#include "engine/sheet/DataValidation.h"
#include "engine/sheet/Hyperlinks.h"
#include "engine/cells/CellStorage.h"
#include "engine/cells/ExcelMask.h"
#include "engine/sheet/PrintSettings.h"
#include "engine/core/RecordStorage.h"
#include "engine/cells/RowsColumns.h"
#include "engine/core/SST.h"
#include "engine/drawing/ChartObjects.h"
#include "engine/drawing/DrawingObjects.h"
#include "engine/drawing/EscherDrawing.h"

namespace xls {

class TXLSWorkbook;
class TSheets;
class TFormulaHandler;

// Calls fn for every series link (AI record) of a chart tree that holds a formula.
void ForEachSeriesLink(TChartRecord& node, const std::function<void(TChartRecord&)>& fn);
// Series links of a chart tree follow defined name `index` (0-based) deleted.
void FollowNameDelete(TChartRecord& root, TFormulaHandler& handler, int index);

enum TSheetOptionBits : uint8_t {
  soGridlines = 0x01,
  soRowColHeadings = 0x02,
  soProtected = 0x04,
  soR1C1Mode = 0x08,
  soIteration = 0x10,
  soShowFormulas = 0x20,
  soFrozenPanes = 0x40,
  soShowZeros = 0x80,
};
using TSheetOptions = uint8_t;

enum TWorkspaceOptionBits : uint8_t {
  woShowAutoBreaks = 0x01,
  woApplyStyles = 0x02,
  woRowSumsBelow = 0x04,
  woColSumsRight = 0x08,
  woFitToPage = 0x10,
  woOutlineSymbols = 0x20,
};
using TWorkspaceOptions = uint8_t;

// Fifteen members, bit 0 spEditObjects .. bit 14 spSelectUnlockedCells.
using TSheetProtections = uint16_t;
constexpr TSheetProtections AllSheetProtections = 0x7FFF;

enum THiddenState : uint8_t { hsVisible = 0, hsHidden = 1, hsVeryHidden = 2 };

class TBasicSheet {
public:
  TBasicSheet(TSheets* owner, int id) : FOwner(owner), FId(id) {}
  virtual ~TBasicSheet() = default;
  TBasicSheet(const TBasicSheet&) = delete;
  TBasicSheet& operator=(const TBasicSheet&) = delete;

  const std::u16string& GetName() const { return FName; }
  // A name another sheet holds (compared without case) is refused; a change
  // of case alone is not applied.
  void SetName(const std::u16string& name);
  // Stores the name as it is (names from a file, generated names).
  void SetNameUnchecked(const std::u16string& name) { FName = name; }
  int ID() const { return FId; }
  int Index() const;

protected:
  TSheets* FOwner;
  std::u16string FName;
  int FId;
};

class TSheet : public TBasicSheet {
public:
  TSheet(TSheets* owner, int id);
  ~TSheet() override;

  TXLSWorkbook* Workbook() const;
  TSST2& SST() const;

  // ---- Model ----
  int32_t Position = 0;
  TCellStorage Cells;
  TRecordStorageSheet Records;
  TPrintSettings PrintSettings{&Records};
  TPane Pane;
  TSelection Selection{&Records};
  TSelectedAreas SelectedAreas;
  std::unique_ptr<TEscherDrawing> Drawing;
  // Notes, text boxes, pictures and form controls of the drawing, bound to
  // their shapes as the drawing reads them (ShapeRead).
  std::unique_ptr<TDrawingObjects> DrawingObjects;
  std::unique_ptr<TControlObjects> ControlsObjects;
  // The embedded charts, with their series formulas through the formula handler.
  std::unique_ptr<TDrwCharts> Charts;
  TDataValidations Validations;
  THyperlinks Hyperlinks;
  TConditionalFormats ConditionalFormats;
  TAutoFilters AutoFilters;
  uint8_t Loaded = 0;
  bool RecalcFormulas = true;
  TMergedCells MergedCells;
  TXLSColumns Columns;
  TXLSRows Rows;
  THiddenState Hidden = hsVisible;
  TSheetProtections SheetProtection = AllSheetProtections;
  // The set as the file's protection feature header gave it: while the set is
  // unchanged, the file's own PROTECT says whether the sheet is protected.
  TSheetProtections FileSheetProtection = AllSheetProtections;
  uint8_t Kind = 0;  // 0 worksheet, 1 VB module sheet, 2 macro sheet
  TCellFormats* Formats;
  // Made with the sheet and freed with it: the free XF for applying a format
  // to cells, and the binding to the workbook's cell operations.
  TApplyFormat ApplyFormat;
  TXLSRange Range;

  void Clear();
  // Clear once the string table was emptied: string cells go without giving
  // back their entries, and no walk over the cells looks for them.
  void ClearAfterStrings() { ClearParts(false); }
  void Assign(const TSheet& other);
  void ShapeRead(TEscherDrawing& drawing, TShape& shape);
  // The 8-bit short form of a file link's path, empty when it has none.
  static std::string ShortPathOf(const std::u16string& path);
  // Drops the drawing items bound to these shapes (before the drawing deletes
  // them); the shapes themselves stay.
  void ForgetShapes(const std::vector<TShape*>& shapes);
  // Defined name `index` (0-based) was deleted: macros of shapes and controls
  // that call later names follow it by delta, those that called it lose their macro.
  void AdjustMacroNames(int index, int delta);
  // The series links of the embedded charts follow the deleted name.
  void FollowNameDelete(int index);

  // ---- Published record-backed properties ----
  uint16_t DefaultColWidth() const { return Records.DefColWidth(); }
  void SetDefaultColWidth(uint16_t v) { Records.SetDefColWidth(v); }
  uint16_t DefaultRowHeight() const;
  void SetDefaultRowHeight(uint16_t v);
  TSheetOptions Options() const;
  void SetOptions(TSheetOptions v);
  TWorkspaceOptions WorkspaceOptions() const;
  void SetWorkspaceOptions(TWorkspaceOptions v);
  uint16_t Zoom() const;
  void SetZoom(uint16_t v);
  uint16_t ZoomPreview() const;
  void SetZoomPreview(uint16_t v);

  // ---- Typed cell interface; positions off the sheet raise ----
  TCell* GetCell(int col, int row);
  TCellKind GetCellKind(int col, int row);
  int32_t GetCellInteger(int col, int row);
  void SetCellInteger(int col, int row, int32_t value);
  double GetCellFloat(int col, int row);
  void SetCellFloat(int col, int row, double value);
  bool GetCellBoolean(int col, int row);
  void SetCellBoolean(int col, int row, bool value);
  void SetCellError(int col, int row, TCellErrorValue value);
  std::u16string GetCellString(int col, int row);
  void SetCellString(int col, int row, const std::u16string& text);
  void SetCellWideString(int col, int row, const std::u16string& text) { SetCellString(col, row, text); }
  std::u16string GetCellText(int col, int row);
  double GetCellDateTime(int col, int row);
  void SetCellDateTime(int col, int row, double serial);
  void SetCellFormula(int col, int row, const std::string& text);
  double GetFormulaNumber(int col, int row);
  std::u16string GetFormulaString(int col, int row);
  bool GetFormulaBoolean(int col, int row);
  void SetFormulaNumber(int col, int row, double value);
  void SetFormulaBoolean(int col, int row, bool value);
  void SetFormulaString(int col, int row, const std::u16string& value);
  void SetFormulaError(int col, int row, TCellErrorValue value);
  // Calculates every formula of the sheet and those of the workbook that they
  // need. After a change of the workbook (TXLSWorkbook::FormulasChanged) all
  // formulas of the workbook are marked out of date first; otherwise the
  // results calculated since stand and only the others are calculated. A cell
  // that cannot be calculated keeps its failure (see RaiseCalculateFailure)
  // and an error value; the others are calculated all the same.
  void Calculate();
  // Raises the failure of the last calculation of the formula cell, if it had one.
  void RaiseCalculateFailure(int col, int row) const;
  // The failure of a cell's calculation; the evaluator reports it. The cell
  // counts as calculated; keepsResult: it holds the result it had before, and
  // the formulas that use it fail with it (kCalculationFailed).
  void NoteCalculateFailure(int col, int row, const std::string& message, bool keepsResult);
  // The message of that failure; null when the cell had none.
  const std::string* CalculateFailure(int col, int row) const;
  void ClearCalculateFailure(int col, int row) {
    if (!FCalculateFailures.empty() && ValidCell(col, row)) FCalculateFailures.erase(MakeCellKey(col, row));
  }
  void GetCellValue(int col, int row, TFormulaValue& value);
  // The same for a cell already found (nil: no cell).
  void CellValue(TCell* cell, TFormulaValue& value) { CellValue(cell, cell ? cell->Kind() : ckBlank, value); }
  // The same for a cell whose kind the caller has asked already.
  void CellValue(TCell* cell, TCellKind kind, TFormulaValue& value);
  // The formula of a formula cell as text; empty for other cells.
  std::u16string FormulaText(int col, int row);
  // Any cell as text with numbers formatted by the cell's XF.
  std::u16string GetCellFormattedText(int col, int row);
  // The cell as an RTF document: the cell's font, then for a shared string
  // one run per font run of the string; other cells give their formatted
  // text. No cell raises "Empty cell".
  void WriteCellRTF(int col, int row, vcl::TStream& stream);
  std::string GetCellRTF(int col, int row);

  int GetFirstCol();
  int GetFirstRow();
  int GetLastCol();
  int GetLastRow();
  // Writes the used area of the cells into DIMENSIONS (BIFF8 layout): last
  // values plus 1 whenever a cell exists, all zero for an empty sheet.
  void UpdateDimensions();

  // Row and column edits; each is one TShift that every part of the sheet
  // and of the workbook holding positions checks and then follows.
  // With keepCells, an insertion that would push cells (other than blank
  // ones) off the sheet is refused before anything changes; without, those
  // cells go.
  void InsertRows(int row, int count, bool keepCells = false);
  void DeleteRows(int row1, int row2);
  void InsertColumns(int col, int count, bool keepCells = false);
  void DeleteColumns(int col1, int col2);
  void DeleteCells(int col1, int row1, int col2, int row2);
  void DeleteCell(int col, int row);

  // ---- Reader's adders: cells with the file's XF, kept as the file has them ----
  void AddBlank(int col, int row, int xf);
  // The blank cells of a MULBLANK record from column col on: count XF words.
  void AddBlanks(int col, int row, const uint8_t* xfs, int count);
  void AddFloat(int col, int row, int xf, double value);
  // The numbers of a MULRK record from column col on: count entries of an XF
  // word and an RK value.
  void AddRKs(int col, int row, const uint8_t* entries, int count);
  void AddBoolean(int col, int row, int xf, uint8_t value);
  void AddError(int col, int row, int xf, TCellErrorValue value, uint8_t otherCode = 0);
  void AddString(int col, int row, int xf, const std::u16string& text, const std::vector<TSSTRun>* runs = nullptr);
  void AddSSTString(int col, int row, int xf, TSSTEntry* entry);
  void AddNumberFormula(int col, int row, int xf, const uint8_t* tokens, uint32_t size, uint32_t tokenLength,
                        double result);
  void AddStringFormula(int col, int row, int xf, const uint8_t* tokens, uint32_t size, uint32_t tokenLength,
                        const std::u16string& result);
  void AddBooleanFormula(int col, int row, int xf, const uint8_t* tokens, uint32_t size, uint32_t tokenLength,
                         uint8_t result);
  void AddErrorFormula(int col, int row, int xf, const uint8_t* tokens, uint32_t size, uint32_t tokenLength,
                       TCellErrorValue result, uint8_t otherCode = 0);
  void AddArrayFormula(int col, int row, int xf, const uint8_t* tokens, uint32_t size, uint32_t tokenLength,
                       const uint8_t* result8, const uint8_t* arrayData, uint32_t arraySize, uint8_t continuation,
                       const std::u16string& text);

  // The XF for a new cell at the position: a formatted column, else a
  // formatted row (one use taken), else 15. Inline: every cell set asks it.
  [[gnu::always_inline]] int DefaultCellXF(int col, int row) {
    if (TXLSColumn* c = Columns.GetItem(col); c && c->FormatIndex() != 15) {
      Formats->AddUse(c->Format);
      return c->FormatIndex();
    }
    if (TXLSRow* r = Rows.Find(row); r && r->FormatIndex() != 15) {
      Formats->AddUse(r->Format);
      return r->FormatIndex();
    }
    return 15;
  }
  int FileXF(const TCell& cell) const { return cell.FormatIndex(); }
  // Cell and MERGEDCELLS records of the sheet, and the RK form of a number;
  // they belong to the workbook writer.
  void WriteCells(TXLSStream& stream, TExcelVersion version, const std::function<void()>& progressStep = {});
  void WriteMergedCells(TXLSStream& stream);
  static bool TryRK(double x, uint32_t& rk);
  void ApplyColumnFormat(TCellFormat* format, int col);
  void ApplyRowFormat(TCellFormat* format, int row);
  void AfterLoad();

  // Cells moving between sheets: taken out, stored (a string cell replaced
  // there gives its string back) and dropped with their strings.
  std::unique_ptr<TCell> TakeCell(int col, int row);
  void StoreCell(int col, int row, std::unique_ptr<TCell> cell);
  void DropCell(std::unique_ptr<TCell> cell) { ReleaseCellString(cell.get()); }

  // Marks the used range as changed (the next query recomputes it) and the
  // workbook's formula results out of date.
  void CellsChanged();

  // The general float text of the system (15 significant digits).
  static std::u16string FloatText(double v);
  // Fraction text with denominators up to maxDenominator.
  static std::string FractionText(double v, int maxDenominator);

private:
  void ClearParts(bool releaseStrings);
  void ForgetShapes(const std::vector<TShape*>* shapes);
  void ShiftHyperlinks(bool rows, int at, int count);
  // Notes belong to their cells: those of cells in the area go with them.
  void DeleteNotes(int col1, int row1, int col2, int row2);
  static void CheckPos(int col, int row) {
    if (!ValidCell(col, row)) [[unlikely]]
      PosOutOfRange(col, row);
  }
  [[noreturn]] static void PosOutOfRange(int col, int row);
  void PutNew(int col, int row, std::unique_ptr<TCell> cell);
  void PutFile(int col, int row, std::unique_ptr<TCell> cell);
  // PutFile of a cell of class C made here from the arguments after the key.
  template <class C, class... Args>
  void AddFileCell(int col, int row, Args... args);
  // PutFile of count cells of class C in the row from column col on, made by
  // make(i, key) for the i-th.
  template <class C, class Make>
  void AddFileRun(int col, int row, int count, Make make);
  // PutFile of a formula cell of class C made here, its result set by result(cell).
  template <class C, class Result>
  void AddFileFormula(int col, int row, int xf, const uint8_t* tokens, uint32_t size, uint32_t tokenLength,
                      Result result);
  // Frees a cell taken out of the storage and gives up its string reference.
  void ReleaseReplaced(std::unique_ptr<TCell> old);
  void ReleaseCellString(TCell* cell);
  TFormulaCell* FormulaCellAt(int col, int row, const char* notFormula);
  template <class C, class V>
  void ReplaceFormula(int col, int row, TFormulaCell* old, V value);
  std::u16string ResultText(TCell* cell, bool formatted);
  std::u16string NumberText(double v, const TCell& cell, bool formatted);
  void MoveCells(int col1, int row1, int col2, int row2, int dCol, int dRow);
  void EnsureDimensions();
  // References of the formulas of every sheet and chart sheet follow rows or
  // columns of this sheet inserted or deleted.
  void AdjustFormulas(int firstCol, int firstRow, int colDelta, int rowDelta);
  void AdjustPartFormulas(int changed, bool own, int firstCol, int firstRow, int colDelta, int rowDelta);
  // The offsets of validations' and conditional formats' formulas: their base
  // cells taken before rows or columns change, adjusted once the areas moved.
  struct TOffsetBase {
    const TCollectionItemMoveCopy* Item;
    int Col, Row;
  };
  using TOffsetBases = std::vector<TOffsetBase>;
  TOffsetBases OffsetBases() const;
  // Those of one of the two collections.
  void AdjustOffsetFormulas(const TOffsetBases& bases, const TCollectionMoveCopy* items, int firstCol, int firstRow,
                            int colDelta, int rowDelta);

  // A row or column edit: every part in ShiftParts checks it, then every part follows it.
  void Shift(const TShift& shift);
  struct TShiftPart {
    const char* Name;
    void (TSheet::*Check)(const TShift&);  // may refuse the edit; null when the part never refuses
    void (TSheet::*Follow)(const TShift&);
  };
  static const TShiftPart ShiftParts[];
  void FollowShiftRowsColumns(const TShift& s);
  void FollowShiftAutoFilter(const TShift& s);
  void FollowShiftDrawing(const TShift& s);
  void CheckShiftCells(const TShift& s);
  void FollowShiftCells(const TShift& s);
  void FollowShiftFormulas(const TShift& s);
  void FollowShiftNames(const TShift& s);
  void FollowShiftHyperlinks(const TShift& s);
  void FollowShiftAreas(TCollectionMoveCopy& items, const TShift& s);
  void FollowShiftConditionalFormats(const TShift& s);
  void FollowShiftValidations(const TShift& s);
  void CheckShiftMergedCells(const TShift& s);
  void FollowShiftMergedCells(const TShift& s);
  void FollowShiftCellFormats(const TShift& s);
  void ForEachDataTable(const std::function<void(uint8_t*, size_t)>& fn);
  void CheckShiftDataTables(const TShift& s);
  void FollowShiftDataTables(const TShift& s);
  void FollowShiftPageBreaks(const TShift& s);
  void CheckShiftKeptRecords(const TShift& s);
  void FollowShiftKeptRecords(const TShift& s);

  bool FDimensionsDirty = false;
  // The workbook's set of results in which every formula of the sheet was
  // calculated (TXLSWorkbook::ResultsSet); 0 for none.
  uint64_t FCalculatedIn = 0;
  void FormulasChanged();
  // Failures of the last calculation by cell key, with their full message.
  std::unordered_map<uint32_t, std::string> FCalculateFailures;
};

class TSheets {
public:
  explicit TSheets(TXLSWorkbook* owner);
  ~TSheets();
  TSheets(const TSheets&) = delete;
  TSheets& operator=(const TSheets&) = delete;

  TXLSWorkbook* Owner() const { return FOwner; }
  int Count() const { return static_cast<int>(FItems.size()); }
  // Raises "List index out of bounds (%d)" for an index not in the list.
  TSheet* GetItem(int index) const {
    if (index < 0 || index >= Count()) [[unlikely]]
      IndexOutOfBounds(index);
    return FItems[static_cast<size_t>(index)].get();
  }
  [[noreturn]] static void IndexOutOfBounds(int index);
  TSheet* operator[](int index) const { return GetItem(index); }
  TSheet* Add(uint8_t kind);
  void Clear();
  TSheet* Reset();
  TSheet* FindByName(const std::u16string& name) const;
  int IndexOf(const TSheet* sheet) const;
  void SetMaxRecordSize(int32_t size) { SST.SetRecordSizeLimit(size); }
  void ReadSST(TXLSStream& stream, int length) { SST.ReadSST(stream, length); }
  void WriteSST(TXLSStream& stream) { SST.WriteSST(stream); }

  TSST2 SST;
  TExcelMask Mask;

private:
  TXLSWorkbook* FOwner;
  std::vector<std::unique_ptr<TSheet>> FItems;
  int FNextId = 0;
};

}  // namespace xls
