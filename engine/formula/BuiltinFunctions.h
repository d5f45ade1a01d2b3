// Built-in worksheet functions: the evaluator's stack with the operation that
// computes one function call, natively for the common functions and through the
// component's OnFunction event for all others.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "engine/core/XLSUtils.h"
#include "engine/formula/FormulaEvaluator.h"

namespace xls {

struct TExcelFunction;

// Function numbers computed here.
enum : int {
  fnCount = 0, fnIf = 1, fnIsNA = 2, fnIsError = 3, fnSum = 4, fnAverage = 5, fnMin = 6, fnMax = 7,
  fnRow = 8, fnColumn = 9, fnNA = 10, fnNPV = 11, fnStdev = 12, fnDollar = 13, fnFixed = 14,
  fnSin = 15, fnCos = 16, fnTan = 17, fnAtan = 18, fnPi = 19, fnExp = 21, fnLn = 22, fnLog10 = 23,
  fnAbs = 24, fnInt = 25, fnSign = 26, fnRound = 27, fnLookup = 28, fnTrue = 34, fnFalse = 35,
  fnAnd = 36, fnOr = 37, fnNot = 38, fnMod = 39, fnAreas = 75, fnIsNumber = 128, fnConcatenate = 336,
  fnByName = 255,
};

// Currency text settings of DOLLAR and FIXED, US English by default.
struct TCurrencySettings {
  std::string CurrencyString = "$";
  int CurrencyFormat = 0;     // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
  int NegCurrFormat = 0;      // 0 "($1)", 1 "-$1", 2 "$-1", 3 "$1-", ...
  int CurrencyDecimals = 2;
};
TCurrencySettings& CurrencySettings();

class TExcelFunctionEvaluate : public TVarStack {
  // The entries of the stack a function call takes as its arguments, where
  // they lie, first argument first.
  struct TCall {
    TEntry* First = nullptr;
    size_t Count = 0;
  };

public:
  // One part of the arguments' entries (their values, the last sheets of
  // their ranges of sheets or their arrays), indexed as a vector is.
  template <class T, T TEntry::*Part>
  class TArgumentPart {
  public:
    explicit TArgumentPart(const TCall& call) : FCall(call) {}
    size_t size() const { return FCall.Count; }
    bool empty() const { return FCall.Count == 0; }
    T& operator[](size_t i) const { return FCall.First[i].*Part; }
    T& at(size_t i) const {
      if (i >= FCall.Count) throw std::out_of_range("argument " + std::to_string(i));
      return (*this)[i];
    }
    class iterator {
    public:
      explicit iterator(TEntry* at) : FAt(at) {}
      T& operator*() const { return FAt->*Part; }
      iterator& operator++() { return ++FAt, *this; }
      bool operator!=(const iterator& other) const { return FAt != other.FAt; }

    private:
      TEntry* FAt;
    };
    iterator begin() const { return iterator(FCall.First); }
    iterator end() const { return iterator(FCall.First + FCall.Count); }

  private:
    const TCall& FCall;
  };

  TExcelFunctionEvaluate(TCalcSession& session, int sheet);

  // Takes the top count entries as the arguments of function number and
  // puts its result in their place. (row, col) is the formula's cell, -1 each
  // without one.
  virtual void Compute(int number, int count, int row, int col);

  // A value of a function's arguments after references and areas are read.
  struct TFlatValue {
    TFormulaValue Value;
    bool FromReference;
  };

  TCalcSession& Session;

private:
  TCall FCall;

public:
  // The arguments of the call under way: their values, for each the last
  // sheet of a sheet range (Sheet1:Sheet3!A1) else -1, and for each the array
  // constant it is, else null.
  TArgumentPart<TFormulaValue, &TEntry::Value> Arguments{FCall};
  TArgumentPart<int, &TEntry::LastSheet> ArgumentLastSheets{FCall};
  TArgumentPart<std::shared_ptr<const TConstArray>, &TEntry::Array> ArgumentArrays{FCall};
  // The name of the function being computed (see Name).
  std::u16string FunctionName;
  // Set in array formulas: functions of single values take arrays and ranges
  // value by value and give arrays.
  bool ArrayMode = false;

private:
  // FunctionName, made from the table's entry when it is first asked for.
  const std::u16string& Name();
  const TExcelFunction* FNameOf = nullptr;
  // Takes the first argument out of the call (NPV's rate, the name of a
  // function called by its name).
  void DropFirstArgument() { ++FCall.First, --FCall.Count; }
  // The arguments' values, for the event.
  TFormulaValueArray ArgumentValues() const;
  // Computes the call of the arguments taken: result, or the array of results.
  void Call(int number, int count, int row, int col, bool sheetRange, bool elementwise, TFormulaValue& result,
            std::shared_ptr<TConstArray>& spread);
  // The array of the function's results, or null when no argument spreads.
  std::shared_ptr<TConstArray> ComputeOverArrays(int number, int row, int col);
  bool ComputeNative(int number, int row, int col, TFormulaValue& result);
  std::vector<TFlatValue> Flatten(int row, int col);
  template <class Visit>
  void ForEachFlat(Visit&& visit);
  void Scalar(const TFormulaValue& in, int row, int col, TFormulaValue& out);
  void Lookup(int row, int col, TFormulaValue& result);
  bool SheetRangesAsValues(int number);
};

// Number texts of DOLLAR and FIXED under the currency settings.
std::string FormatCurrency(double value, int decimals);
std::string FormatFixed(double value, int decimals, bool thousands);
// Rounds to decimals places, halves away from zero after removing the noise of
// binary fractions (so 1.005 rounds to 1.01, as spreadsheets show it).
double RoundDecimals(double value, int decimals);

}  // namespace xls
