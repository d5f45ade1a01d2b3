// The auto-filter of a sheet (FILTERMODE, AUTOFILTERINFO and AUTOFILTER
// records, with the sheet's filter-database name kept in step), and the two
// holders every sheet creates: the free XF for applying formats and the range
// object that binds a sheet to the workbook's cell operations.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/cells/CellFormat.h"
#include "engine/cells/CellStorage.h"
#include "engine/core/XLSStream.h"
#include "engine/core/XLSUtils.h"

namespace xls {

class TInternalNames;
class TInternalName;
class TMergedCells;

class TAutoFilterCondition {
public:
  enum TValueKind : uint8_t { vkNone, vkNumber, vkText, vkBoolean, vkError, vkAllBlanks, vkAllNonBlanks };
  uint8_t CompOperator = 0;  // 1 <, 2 =, 3 <=, 4 >, 5 <>, 6 >=
  std::u16string Text;
  uint8_t ValueKind = vkNone;
  uint8_t BoolErr = 0;
  double Number = 0;
};

class TAutoFilters;

class TAutoFilter {
public:
  explicit TAutoFilter(TAutoFilters* filters) : Filters(filters) {}
  TAutoFilters* Filters;
  // The collection id of the drop-down over the filter's column in the
  // sheet's combo boxes, when HasCombo (ids count from 0).
  uint32_t ComboId = 0;
  bool HasCombo = false;
  uint16_t Column = 0;
  uint16_t Options = 0;
  TAutoFilterCondition Condition1, Condition2;
};

class TAutoFilters {
public:
  static constexpr uint8_t FilterDatabaseName = 0x0D;
  // Removes the drop-down control with that id (and its drawing shape) from
  // the sheet's combo boxes.
  using TRemoveComboEvent = std::function<void(uint32_t comboId)>;

  // sheetIndex gives the sheet's 0-based position when a name is made or removed.
  TAutoFilters(void* sheet, TInternalNames* names, std::function<int()> sheetIndex,
               TRemoveComboEvent removeCombo = {});

  // Appends a filter for the next column; the sheet's filter-database name
  // is found, or made when it has none.
  TAutoFilter* Add();
  // Removes every filter with its drop-down control, the drop-downs of the
  // columns without a filter, and the sheet's filter-database name.
  void Clear();
  // First column and first (header) row of the filtered range, from the
  // sheet's filter-database name; false without one.
  bool FilterRange(int& col, int& row) const;
  // The drop-down (combo box collection id) over column `column` of the
  // filtered range: the filter of that column gets it, else it is kept for Clear.
  void BindDropDown(int column, uint32_t comboId);
  // Columns inserted (count above 0) or deleted (below 0) at `at`, before the
  // filter-database name follows them: the filters keep their columns, those
  // of deleted columns go with their drop-downs, and the arrow count follows
  // the range's width.
  void FollowColumns(int at, int count);
  int Count() const { return static_cast<int>(FItems.size()); }
  TAutoFilter* GetItem(int index) const;

  // Called on FILTERMODE: reads AUTOFILTERINFO and the AUTOFILTER records
  // that follow it from the stream.
  void ReadAutoFilter(TXLSStream& stream, const uint8_t* body, size_t size);
  // Called on an AUTOFILTERINFO without FILTERMODE (drop-down arrows shown,
  // no rows hidden by the filter): the same without FILTERMODE.
  void ReadAutoFilterInfo(TXLSStream& stream, const uint8_t* body, size_t size);
  // FILTERMODE (when the sheet had it, or for filters made here),
  // AUTOFILTERINFO and one AUTOFILTER per filter; nothing for a sheet
  // without an auto-filter.
  void WriteAutoFilter(TXLSStream& stream);

  static std::vector<uint8_t> AUTOFILTERBody(const TAutoFilter& filter);
  void ReadAUTOFILTER(const uint8_t* body, size_t size);

  void* Sheet;
  uint16_t ArrowCount = 0;
  uint8_t Reading = 0;
  TInternalNames* Names;
  TInternalName* FilterName = nullptr;
  bool FilterMode = true;  // FILTERMODE written
  bool InfoRead = false;   // an AUTOFILTERINFO came from the file
  std::vector<uint32_t> ArrowCombos;  // drop-downs of columns without a filter

private:
  void ReadInfoAndFilters(TXLSStream& stream, const std::vector<uint8_t>& info);
  TInternalName* FindFilterName() const;
  void RemoveFilter(size_t index);
  std::vector<std::unique_ptr<TAutoFilter>> FItems;
  std::function<int()> FSheetIndex;
  TRemoveComboEvent FRemoveCombo;
};

// A free cell format of the XF table, for applying a format to cells.
class TApplyFormat {
public:
  TApplyFormat(TCellFormats* formats, TCellStorage* cells) : Formats(formats), Cells(cells), Fmt(formats) {}
  TCellFormats* Formats;
  TCellStorage* Cells;
  TCellFormat Fmt;
};

// Binds a sheet's cells, merged cells and formats to the workbook's cell
// operations, which it holds a counted reference to for its lifetime.
class TXLSRange {
public:
  TXLSRange(std::function<int()> sheetIndex, TCellStorage* cells, TMergedCells* merged, TCellFormats* formats,
            ICellOperations* operations);
  ~TXLSRange();
  TXLSRange(const TXLSRange&) = delete;
  TXLSRange& operator=(const TXLSRange&) = delete;

  // The sheet's current position in the workbook.
  int SheetIndex() const { return FSheetIndex(); }
  TCellStorage* Cells;
  TMergedCells* MergedCells;
  TCellFormats* Formats;
  ICellOperations* CellOperations;

private:
  std::function<int()> FSheetIndex;
};

}  // namespace xls
