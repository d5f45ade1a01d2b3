// Rows and columns of a sheet: their formats (notifying formatted objects),
// sizes and outline state, the lists that follow inserted and deleted rows
// and columns, and the COLINFO and ROW records.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/cells/FormattedObject.h"
#include "engine/core/RecordBody.h"

namespace xls {

class TXLSColumn : public TFormattedObjectNotify {
public:
  TXLSColumn(TCellFormats* formats, int xfIndex, int col) : TFormattedObjectNotify(formats, xfIndex), Col(col) {}
  uint8_t Col;
  int32_t Width = 2500;  // 1/256 of the width of the character zero
  uint8_t Hidden = 0;
  uint8_t OutlineLevel = 0;
  uint8_t Collapsed = 0;
  uint8_t CustomWidth = 0;
  int OwnerIndex() const override { return Col; }
  void Assign(const TXLSColumn& other);
};

class TXLSColumns {
public:
  explicit TXLSColumns(TCellFormats* formats) : Formats(formats) {}
  TCellFormats* Formats;
  TFormatChangeEvent OnChange;

  TXLSColumn* GetItem(int col) const { return col >= 0 && col <= 255 ? FItems[col].get() : nullptr; }
  TXLSColumn* operator[](int col) const { return GetItem(col); }
  // The column's entry, made on XF 15 when there is none.
  TXLSColumn* GetOrCreate(int col);
  void Clear();
  void FreeRange(int first, int last);
  void DeleteColumns(int first, int last);
  void InsertColumns(int col, int count);
  void ReadCOLINFO(const uint8_t* body, size_t size);
  void WriteCOLINFO(const TRecordSink& sink) const;

private:
  std::unique_ptr<TXLSColumn> Make(int col, int xf);
  std::array<std::unique_ptr<TXLSColumn>, 256> FItems;
};

// A row notifies its owner of a move of its XF as a column does (OnChange,
// told the new XF and the row), but without virtual functions: rows are many.
class TXLSRow : public TFormatHolder<TSetterHook::Row> {
public:
  TXLSRow(TCellFormats* formats, int xfIndex, int row);
  TPackedPointer<const TFormatChangeEvent> OnChange;
  uint16_t Row;
  uint16_t FirstCol = 0;
  uint16_t LastCol = 255;  // last used column + 1
  uint16_t Height = 255;   // twips
  uint16_t Options = 0;
  // Bits 12-15 of the record's XF word (flags, not part of the XF index).
  uint16_t XFFlags = 0;
  int OwnerIndex() const { return Row; }
  void Assign(const TXLSRow& other);
  bool IsDefault() const { return !IsFormatted() && Height == 255 && !(Options & 0x00A0); }
};

// With the pool's 32-bit names a row takes 24 bytes.
static_assert(!kSlabPoolBlocks || sizeof(TXLSRow) == 24);

class TXLSRows {
public:
  explicit TXLSRows(TCellFormats* formats) : Formats(formats) {}
  TCellFormats* Formats;
  TFormatChangeEvent OnChange;

  int Count() const { return static_cast<int>(FItems.size()); }
  TXLSRow* GetItem(int pos) const { return FItems.at(pos).get(); }
  // Nil when the row has no object; a sheet without any needs no search.
  TXLSRow* Find(int row) const { return FItems.empty() ? nullptr : FindExisting(row); }
  // The row's object, made on XF 15 when there is none.
  TXLSRow* GetOrCreate(int row);
  void Clear() { FItems.clear(); }
  static void ValidateRows(int first, int last);
  void DeleteRows(int first, int last);
  void InsertRows(int row, int count);
  void Sort();
  // Rows may come in any order; a second record for a row replaces the first.
  void ReadROW(const uint8_t* body, size_t size);
  // Room for `rows` more rows, as a sheet's used range announces them.
  void Reserve(int rows);
  std::vector<uint8_t> WriteROW(int pos) const;
  void WriteROWs(const TRecordSink& sink) const;

private:
  int LowerBound(int row) const;
  TXLSRow* FindExisting(int row) const;
  std::unique_ptr<TXLSRow> Make(int row, int xf);
  std::vector<SlabOwner<TXLSRow>, TableAllocator<SlabOwner<TXLSRow>>> FItems;  // ascending Row
};

}  // namespace xls
