// A row or column edit of a sheet as one value: every part of the sheet and
// of its workbook that holds cell positions is first asked whether it can
// follow it (Check, which may refuse) and then follows it (Follow).
#pragma once

#include "engine/cells/Cell.h"

namespace xls {

struct TShift {
  bool Rows = true;  // rows, else columns
  int At = 0;        // the first row or column inserted or deleted
  int Count = 0;     // above 0: that many inserted before At; below 0: -Count deleted from At
  // An insertion that would push cells off the sheet is refused, rather
  // than those cells going.
  bool KeepCells = false;

  static TShift Insert(bool rows, int at, int count, bool keepCells = false) { return {rows, at, count, keepCells}; }
  static TShift Delete(bool rows, int first, int last) { return {rows, first, first - last - 1, false}; }

  bool Inserts() const { return Count > 0; }
  int Size() const { return Count > 0 ? Count : -Count; }
  // The last row or column of a sheet on the edit's axis.
  int Last() const { return Rows ? MaxRow : MaxColumn; }

  // The rows or columns whose contents go: the deleted ones, or those an
  // insertion pushes past the last row or column.
  int GoneFirst() const { return Inserts() ? Last() + 1 - Count : At; }
  int GoneLast() const { return Inserts() ? Last() : At - Count - 1; }
  // The rows or columns whose contents move, and by how much.
  int MovedFirst() const { return Inserts() ? At : GoneLast() + 1; }
  int MovedLast() const { return Inserts() ? Last() - Count : Last(); }
  bool Moves() const { return MovedFirst() <= MovedLast(); }

  // Where a row or column goes; -1 when its contents go.
  int Map(int pos) const {
    if (pos < At) return pos;
    if (Inserts()) return pos + Count <= Last() ? pos + Count : -1;
    return pos > GoneLast() ? pos + Count : -1;
  }

  // A band of rows or columns a..b as an area across the whole sheet.
  void Band(int a, int b, int& col1, int& row1, int& col2, int& row2) const {
    col1 = Rows ? 0 : a;
    row1 = Rows ? a : 0;
    col2 = Rows ? MaxColumn : b;
    row2 = Rows ? b : MaxRow;
  }

  // The edit in the terms of the reference adjusters: the first column and
  // row that change and the distance in each direction.
  int FirstCol() const { return Rows ? 0 : At; }
  int FirstRow() const { return Rows ? At : 0; }
  int ColDelta() const { return Rows ? 0 : Count; }
  int RowDelta() const { return Rows ? Count : 0; }
};

}  // namespace xls
