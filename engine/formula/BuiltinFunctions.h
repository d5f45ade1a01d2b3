// Built-in worksheet functions: the evaluator's stack with the operation that
// computes one function call, natively for the common functions and through the
// component's OnFunction event for all others.
#pragma once

#include <cstdint>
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
public:
  // The argument vectors are those of the stack's level of nesting.
  TExcelFunctionEvaluate(TCalcSession& session, int sheet);
  ~TExcelFunctionEvaluate() override;

  // Pops count arguments, computes function number and pushes its result.
  // (row, col) is the formula's cell, -1 each without one.
  virtual void Compute(int number, int count, int row, int col);
  // Empties the stack for another formula; the arrays of the stack and of the
  // arguments are let go, as at the stack's end.
  void Restart();

  // A value of a function's arguments after references and areas are read.
  struct TFlatValue {
    TFormulaValue Value;
    bool FromReference;
  };

  TCalcSession& Session;
  TFormulaValueArray& Arguments;
  // For each argument the last sheet of a sheet range (Sheet1:Sheet3!A1), else -1.
  std::vector<int>& ArgumentLastSheets;
  // For each argument the array constant it is, else null.
  std::vector<std::shared_ptr<const TConstArray>>& ArgumentArrays;
  // The name of the function being computed (see Name).
  std::u16string FunctionName;
  // Set in array formulas: functions of single values take arrays and ranges
  // value by value and give arrays.
  bool ArrayMode = false;

private:
  // FunctionName, made from the table's entry when it is first asked for.
  const std::u16string& Name();
  const TExcelFunction* FNameOf = nullptr;
  void LetArgumentArraysGo();
  bool ComputeOverArrays(int number, int row, int col);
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
