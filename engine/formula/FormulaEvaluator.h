// Formula evaluator: runs formula tokens on a value stack against the cells of
// a workbook, computing formula cells that a formula refers to on the way.
#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/core/XLSUtils.h"
#include "engine/formula/FormulaContext.h"

namespace xls {

// Option bit 0: references are read as they are stored, without calculating
// the formula cells they point to.
constexpr uint8_t coReferencesAsStored = 0x01;

// Cells whose formulas are under evaluation along one chain of nested
// evaluations, with their sheet; a cell met again is a circular reference.
class TCellRefArray {
public:
  // A short chain (the common case, most often one cell) is scanned inline;
  // a longer one takes the set.
  bool Contains(int sheet, int col, int row) const {
    const uint64_t k = Key(sheet, col, row);
    if (FSet) [[unlikely]]
      return ContainsBeyond(k);
    const uint64_t* end = FShort + std::min(FCount, ShortChain);
    return std::find(FShort, end, k) != end;
  }
  // False (and nothing added) when the cell is already in the array.
  bool Add(int sheet, int col, int row) {
    if (FSet || FCount >= ShortChain) [[unlikely]]
      return AddBeyond(sheet, col, row);
    const uint64_t k = Key(sheet, col, row);
    uint64_t* end = FShort + FCount;
    if (std::find(FShort, end, k) != end) return false;
    FShort[FCount++] = k;
    return true;
  }
  void RemoveLast() {
    if (FSet || FCount > ShortChain) [[unlikely]]
      return RemoveLastBeyond();
    if (FCount > 0) --FCount;
  }
  size_t Count() const { return FCount; }

private:
  // The same, once the chain has been longer than ShortChain.
  bool ContainsBeyond(uint64_t k) const;
  bool AddBeyond(int sheet, int col, int row);
  void RemoveLastBeyond();

  static uint64_t Key(int sheet, int col, int row) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(sheet)) << 32) | (static_cast<uint32_t>(row) << 8) |
           (static_cast<uint32_t>(col) & 0xFF);
  }
  static constexpr size_t ShortChain = 32;
  // A chain mostly stays short: its first cells lie here, the rest in FMore.
  uint64_t FShort[ShortChain];
  std::vector<uint64_t> FMore;
  size_t FCount = 0;
  // Made and filled once the chain is longer than a short scan; none before.
  std::unique_ptr<std::unordered_set<uint64_t>> FSet;
};

// Deepest nesting of formula cells and names computed inside one another on
// the native stack; longer chains are computed in pieces from the far end.
constexpr int MaxNestedEvaluations = 96;

// One chain of evaluations: the context, the options and the cells under way.
class TCalcSession {
public:
  TCalcSession(IFormulaContext& context, uint8_t options, TCellRefArray& cells)
      : Context(context), Options(options), Cells(cells) {}

  // The value of a cell (kinds 0-3, or fvkMissing for an empty cell); a formula
  // cell not yet calculated is calculated and stored first.
  void ReadCell(int sheet, int col, int row, TFormulaValue& value);
  // The non-empty cells of an area with their values, column by column, into
  // cells (emptied first); formula cells not yet calculated are calculated and
  // stored first. TAreaCells reads an area into a vector of the room.
  void ReadArea(int sheet, int col1, int row1, int col2, int row2, std::vector<TAreaCellReading>& cells);
  // Calls visit(value) for the values ReadArea gives, in its order; straight
  // from the cells when none of them needs calculating first.
  void VisitArea(int sheet, int col1, int row1, int col2, int row2, TAreaValueVisit visit);

  // Calculates and stores the formula cell (sheet, col, row) when it is not up
  // to date; raises the cell's failure when it could not be calculated.
  void EnsureCalculated(int sheet, int col, int row);

  IFormulaContext& Context;
  uint8_t Options;
  TCellRefArray& Cells;
  int Depth = 0;
  // The defined names under evaluation, outermost first (a short list).
  std::vector<int> NamesUnderWay;

private:
  void Calculate(int sheet, int col, int row);
  // The part of the area on the sheet; false when none is.
  bool ClipArea(int sheet, int& col1, int& row1, int& col2, int& row2);
};

// An array constant of a formula, row by row; or the values of a union of
// references, in one column.
struct TConstArray {
  int Cols = 0, Rows = 0;
  std::vector<TFormulaValue> Values;
  // A union: the number of references it joins (0 for an array constant), and
  // why its cells could not all be read (a loop through the formula's own
  // cell, ...). AREAS needs no cell; every other use raises the failure.
  int Areas = 0;
  std::exception_ptr Unread;
  // An array constant, or what operators and functions computed from one:
  // taken value by value in every formula, where other arrays (a union's
  // values, another workbook's area) spread only in array formulas.
  bool Elementwise = false;
};

// The evaluator's value stack.
class TVarStack {
public:
  TVarStack(IFormulaContext& owner, int sheet);
  virtual ~TVarStack();
  TVarStack(const TVarStack&) = delete;
  TVarStack& operator=(const TVarStack&) = delete;

  // The pushes that every formula makes are inline.
  void Push(const TFormulaValue& value) { FormulaValueAssign(Next(), value); }
  // A value as Pop gives it, with the last sheet of a sheet range (-1 for none)
  // and the array it stands for (null for none).
  void PushEntry(const TFormulaValue& value, int lastSheet, std::shared_ptr<const TConstArray> array);
  void PushNumber(double value) { FormulaValueSetFloat(Next(), value); }
  void PushString(const std::u16string& text);
  void PushBoolean(bool value) { FormulaValueSetBoolean(Next(), value); }
  void PushError(TCellErrorValue value) { FormulaValueSetError(Next(), value); }
  void PushRef(uint16_t col, uint16_t row) { FormulaValueSetRef(Next(), col, row); }
  void PushArea(uint16_t col1, uint16_t row1, uint16_t col2, uint16_t row2) {
    FormulaValueSetArea(Next(), col1, row1, col2, row2);
  }
  void PushRef3D(uint16_t col, uint16_t row, uint16_t sheet) { FormulaValueSetRef3D(Next(), col, row, sheet); }
  void PushArea3D(uint16_t col1, uint16_t row1, uint16_t col2, uint16_t row2, uint16_t sheet) {
    FormulaValueSetArea3D(Next(), col1, row1, col2, row2, sheet);
  }
  void PushMissing() { FormulaValueSetMissing(Next()); }
  // A 3-D reference or area over the sheets first..last.
  void PushSheetRange(bool area, uint16_t col1, uint16_t row1, uint16_t col2, uint16_t row2, uint16_t first,
                      uint16_t last);
  // An array constant; where one value is wanted it stands for its first element.
  void PushArray(std::shared_ptr<const TConstArray> array);
  // Raises "Empty stack". lastSheet: the last sheet of a sheet range, else -1;
  // array: the array constant the entry holds, else null.
  void Pop(TFormulaValue& value, int& lastSheet, std::shared_ptr<const TConstArray>& array) {
    if (FPointer >= 0) {
      const TEntry& e = FBase[FPointer];
      if (e.Array && e.Array->Unread) [[unlikely]]
        RaiseUnread();
    }
    PopUnion(value, lastSheet, array);
  }
  // As Pop, but a union whose cells could not all be read is taken as it is
  // (for a union of it with more parts), where Pop raises its failure.
  void PopUnion(TFormulaValue& value, int& lastSheet, std::shared_ptr<const TConstArray>& array) {
    if (FPointer < 0) [[unlikely]]
      EmptyStack();
    TEntry& e = FBase[FPointer];
    if (e.Value.Kind == fvkString) value = std::move(e.Value);
    else FormulaValueAssign(value, e.Value);
    lastSheet = e.LastSheet;
    if (e.Array || array) array = std::move(e.Array);
    --FPointer;
  }
  void Pop(TFormulaValue& value, int& lastSheet);
  void Pop(TFormulaValue& value);
  // Empties the stack for another formula; its arrays are let go.
  void Restart() {
    if (FArrays) [[unlikely]]
      LetArraysGo();
    FPointer = -1;
  }
  int Pointer() const { return FPointer; }
  // The number of references of the union on top of the stack; 0 when the top
  // entry is no union (or the stack is empty).
  int TopUnionAreas() const {
    if (FPointer < 0) return 0;
    const TEntry& e = FBase[FPointer];
    return e.Array ? e.Array->Areas : 0;
  }
  // The value `below` entries under the top when it stands for itself alone
  // (no range of sheets, no array), else null.
  TFormulaValue* Plain(int below) {
    const int i = FPointer - below;
    if (i < 0) return nullptr;
    TEntry& e = FBase[i];
    return e.LastSheet < 0 && !e.Array ? &e.Value : nullptr;
  }
  // Drops the top entry (whose value the caller has taken).
  void Drop() { --FPointer; }
  TFormulaValue& Top() { return FBase[FPointer].Value; }

  IFormulaContext& Owner;
  int SheetIndex;

private:
  [[gnu::always_inline]] TFormulaValue& Next() {
    ++FPointer;
    if (FPointer >= FMade) [[unlikely]]
      return Grow();
    TEntry& e = FBase[FPointer];
    e.LastSheet = -1;
    if (e.Array) e.Array.reset();
    return e.Value;
  }
  // Next when the stack reaches past the entries made so far.
  TFormulaValue& Grow();
  // Drops the top entry and raises why its union's cells could not be read.
  [[noreturn]] void RaiseUnread();
  void LetArraysGo();
  [[noreturn]] static void EmptyStack();

protected:
  // A value with the last sheet of a sheet range (-1 for none) and the array
  // constant it stands for (null for none).
  struct TEntry {
    TFormulaValue Value;
    int LastSheet = -1;
    std::shared_ptr<const TConstArray> Array;
  };
  // The top count entries, the deepest first, for a function call to take
  // where they lie; raises as popping them one by one would: for a union
  // whose cells could not all be read, or for an entry the stack lacks.
  TEntry* TopEntries(int count);
  // Drops the top count entries.
  void DropEntries(int count) { FPointer -= count; }
  // The room of one level of nesting, lent to the stack that runs there for
  // its life: its entries (room for 32 at first, made as the stack first
  // reaches them). A stack finds them as the one before it at that level left
  // them: entries made, strings with their room, no array.
  struct TLevel {
    std::vector<TEntry> Entries;
  };
  // The levels and the other room of stacks that ended (the vectors of the
  // areas read), kept in the workbook's context.
  struct TRoom;
  static TRoom& RoomOf(IFormulaContext& context);
  friend class TAreaCells;
  TRoom& FRoom;
  TLevel& FLevel;

private:
  std::vector<TEntry>& FEntries;
  // FEntries' data and size, as the stack last grew it.
  TEntry* FBase;
  int FMade;
  int FPointer = -1;
  // Set once the stack has held an array: only then may an entry it leaves
  // hold one (most formulas have none).
  bool FArrays = false;
};

struct TVarStack::TRoom {
  // Levels deeper than this many are made for the stack and freed after it.
  static constexpr size_t Kept = 128;
  // Stacks live one inside the other: the stack at nesting i has Levels[i],
  // and InUse levels are lent.
  std::vector<std::unique_ptr<TLevel>> Levels;
  size_t InUse = 0;
  std::vector<std::vector<TAreaCellReading>> Areas;
  TLevel& Lend() {
    if (InUse == Levels.size()) [[unlikely]]
      AddLevel();
    return *Levels[InUse++];
  }
  void GiveBack() {
    --InUse;
    if (InUse >= Kept) [[unlikely]]
      Levels.pop_back();
  }
  void AddLevel();
  // Takes a vector of the list for `into` (which is empty), or leaves it.
  template <class V>
  static void Take(std::vector<V>& list, V& into) {
    if (list.empty()) return;
    into = std::move(list.back());
    list.pop_back();
  }
  // Gives the emptied vector back to the list while it keeps fewer than Kept.
  template <class V>
  static void Give(std::vector<V>& list, V& from) {
    from.clear();
    if (list.size() < Kept && from.capacity() > 0) list.push_back(std::move(from));
  }
};

// The cells of an area read for a calculation (TCalcSession::ReadArea), in a
// vector lent by the workbook's room of ended stacks and given back after.
class TAreaCells {
public:
  TAreaCells(TCalcSession& session, int sheet, int col1, int row1, int col2, int row2);
  ~TAreaCells();
  TAreaCells(const TAreaCells&) = delete;
  TAreaCells& operator=(const TAreaCells&) = delete;
  std::vector<TAreaCellReading>& Cells() { return FCells; }

private:
  IFormulaContext& FContext;
  std::vector<TAreaCellReading> FCells;
};

// Runs the tokens of the formula at (col, row) of the sheet (-1 each when the
// formula belongs to no cell). The result is a value (kinds 0-3); an area or a
// reference that is not a cell's value is returned as it is only when the
// formula has no cell to intersect it with.
// arrayData: the array constants stored after the tokens.
void CalculateFormula(IFormulaContext& context, std::span<const uint8_t> tokens, int col, int row, int sheet,
                      uint8_t options, TCellRefArray& cells, TFormulaValue& result,
                      std::span<const uint8_t> arrayData = {});

// Calculates one formula cell and stores its result, unless it is up to date.
void CalculateCell(IFormulaContext& context, int sheet, int col, int row);

// Formula cells of one sheet calculated one after another, each as
// CalculateCell calculates it: what the sheet does for its formula cells when
// it calculates. The chain of cells and the outermost formula's value stack
// are made once for them all.
class TCellCalculation {
public:
  TCellCalculation(IFormulaContext& context, int sheet);
  ~TCellCalculation();
  TCellCalculation(const TCellCalculation&) = delete;
  TCellCalculation& operator=(const TCellCalculation&) = delete;

  // Raises the cell's failure, as CalculateCell does.
  void Calculate(int col, int row);

private:
  struct TState;
  std::unique_ptr<TState> F;
};

// Runs tokens inside a session and leaves the raw result (references and areas
// as they are); used for nested names and cells.
void EvaluateTokens(TCalcSession& session, std::span<const uint8_t> tokens, int col, int row, int sheet,
                    TFormulaValue& result, std::span<const uint8_t> arrayData = {});

// A value as an operand of an operator or a scalar function argument: references
// read, areas intersected with the formula's cell (#VALUE! when they miss it).
// DereferenceAny does it all; DereferenceValue takes a value and a single
// cell's reference inline and passes areas on.
void DereferenceAny(TCalcSession& session, const TFormulaValue& in, int formulaSheet, int col, int row,
                    TFormulaValue& out);
inline void DereferenceValue(TCalcSession& session, const TFormulaValue& in, int formulaSheet, int col, int row,
                             TFormulaValue& out) {
  if (in.Kind == fvkRef && formulaSheet >= 0) return session.ReadCell(formulaSheet, in.Col, in.Row, out);
  if (in.Kind == fvkRef3D) return session.ReadCell(in.Sheet, in.Col, in.Row, out);
  // A value stands for itself.
  if (in.Kind < fvkRef || in.Kind == fvkMissing) return FormulaValueAssign(out, in);
  DereferenceAny(session, in, formulaSheet, col, row, out);
}

// Numeric text as formulas read it: blanks around an optional sign, digits with
// the decimal separator, an exponent, a trailing percent sign.
bool FormulaTextToNumber(const std::u16string& text, double& out);

// Number of a single value as arithmetic reads it (booleans 1/0, missing 0,
// numeric text); false with the error to give when it has none.
bool FormulaValueToNumber(const TFormulaValue& v, double& n, TCellErrorValue& err);

}  // namespace xls
