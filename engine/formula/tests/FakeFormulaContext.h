// A small workbook for the evaluator tests: sheets of cells in a map, formulas
// compiled by the formula handler's encoder, names and 3-D references through it.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "engine/cells/FormatSettings.h"
#include "engine/formula/BuiltinFunctions.h"
#include "engine/formula/FormulaContext.h"
#include "engine/formula/FormulaEvaluator.h"
#include "engine/formula/FormulaHandler.h"
#include "platform/win/CodePage.h"

namespace eval_test {

using namespace xls;

// Holds a workbook in memory so that the evaluator can be tested without a file. Tests fill cells
// by A1 reference, and formula text goes through the real encoder to become the tokens kept in the
// cell. The evaluator then calls back through the context overrides to read operands, fetch tokens
// and store results or failures in the same map. Results are read back as values and turned into
// text for comparison.
struct HandlerHolder {
  TFormulaHandler OwnHandler{nullptr};
};

struct FakeCell {
  TFormulaValue Value;  // fvkMissing: blank
  bool IsFormula = false;
  std::vector<uint8_t> Tokens;
  std::vector<uint8_t> ArrayData;
  // Set after a failure too, so together with a text in Failure it means the cell was tried and
  // has no new value.
  bool Calculated = false;
  // Counts stored results over the life of the cell and is not reset by a recalculation, so a test
  // can prove that a cell was computed once.
  int Stores = 0;
  std::string Failure;  // why the last calculation failed; empty when it did not
};

// HandlerHolder has to be the first base: bases are constructed in order, and the handler must
// exist before the context base receives it.
class FakeWorkbook : private HandlerHolder, public TFormulaHandlerContext {
public:
  FakeWorkbook() : TFormulaHandlerContext(HandlerHolder::OwnHandler) {
    // The index stays -1 when no sheet has the name; case is ignored. The handlers capture this,
    // so the workbook must stay at its address.
    OwnHandler.OnSheetLookup = [this](const std::u16string& name, int& index, int& count) {
      index = -1;
      count = static_cast<int>(SheetNames.size());
      for (size_t i = 0; i < SheetNames.size(); ++i)
        if (WideUpperCaseStr(SheetNames[i]) == WideUpperCaseStr(name)) index = static_cast<int>(i);
    };
    OwnHandler.OnSheetData = [this](int, int sheet, std::u16string& text, int, int) {
      text = SheetNames.at(static_cast<size_t>(sheet));
    };
  }

  TFormulaHandler& FormulaHandler() { return OwnHandler; }

  std::vector<std::u16string> SheetNames{u"Sheet1", u"Sheet2", u"Sheet3"};
  std::map<std::tuple<int, int, int>, FakeCell> Cells;  // (sheet, row, col): storage order
  TFunctionEvent OnFunction;
  TExcelVersion FileVersion = xvExcel97;
  // The key has the column before the row, the reverse of Cells.
  std::map<std::tuple<int, int, int>, double> ExternCells;  // (entry, col, row): cached numbers

  // Gives zero-based column and row, so "B3" becomes {1, 2}. The absolute flags are dropped.
  static std::pair<int, int> Pos(const std::string& a1) {
    int c, r;
    bool ac, ar;
    if (!RefStrToColRow(a1, c, r, ac, ar)) throw std::runtime_error("bad reference " + a1);
    return {c, r};
  }
  // Adds a blank cell when there is none, so even reading through Value() makes an entry.
  FakeCell& At(int sheet, const std::string& a1) {
    auto [c, r] = Pos(a1);
    return Cells[{sheet, r, c}];
  }
  void Number(int sheet, const std::string& a1, double v) { FormulaValueSetFloat(At(sheet, a1).Value, v); }
  void Text(int sheet, const std::string& a1, const std::u16string& v) { FormulaValueSetString(At(sheet, a1).Value, v); }
  void Boolean(int sheet, const std::string& a1, bool v) { FormulaValueSetBoolean(At(sheet, a1).Value, v); }
  void Error(int sheet, const std::string& a1, TCellErrorValue v) { FormulaValueSetError(At(sheet, a1).Value, v); }

  std::vector<uint8_t> Encode(const std::string& text, uint8_t cls = 0) {
    std::vector<uint8_t> buf(8224);
    int n = OwnHandler.EncodeFormula(win::MultiByteToWide(text), cls, buf.data(), static_cast<int>(buf.size()));
    buf.resize(static_cast<size_t>(n));
    return buf;
  }
  void Formula(int sheet, const std::string& a1, const std::string& text) { Tokens(sheet, a1, Encode(text)); }
  // The value becomes 0 until the formula is calculated, which is what a reader of stored values
  // gets.
  void Tokens(int sheet, const std::string& a1, std::vector<uint8_t> tokens) {
    FakeCell& c = At(sheet, a1);
    c.IsFormula = true;
    c.Tokens = std::move(tokens);
    c.Calculated = false;
    FormulaValueSetFloat(c.Value, 0);
  }
  void Name(const std::string& name, const std::string& definition, uint16_t options = 0) {
    // The name is added before its definition is encoded, so a definition can refer to itself, as
    // Loop+1 does in the circular test.
    TInternalName* n = OwnHandler.InternalNames().Add();
    n->SetName(win::MultiByteToWide(name));
    n->Options = options;
    n->Definition = Encode(definition, 0x20);
    n->DefinitionSize = static_cast<uint16_t>(n->Definition.size());
  }

  // Marks every formula uncalculated and calculates them in storage order, as a sheet does.
  void CalculateAll() {
    // All flags are cleared before the first calculation. Clearing them in the loop below would
    // discard the result of a later cell already computed for an earlier one, and compute it
    // twice.
    for (auto& [k, c] : Cells) c.Calculated = false, c.Failure.clear();
    for (auto& [k, c] : Cells)
      if (c.IsFormula) CalculateCell(*this, std::get<0>(k), std::get<2>(k), std::get<1>(k));
  }
  TFormulaValue Value(int sheet, const std::string& a1) { return At(sheet, a1).Value; }

  // Evaluates formula text as the formula of cell a1 of the sheet (not stored).
  TFormulaValue Eval(const std::string& text, int sheet = 0, const std::string& a1 = "", uint8_t options = 0) {
    // Without a cell the position is -1, -1, and an area result comes back as an area instead of
    // being intersected with the formula's row or column.
    int c = -1, r = -1;
    if (!a1.empty()) std::tie(c, r) = Pos(a1);
    return EvalTokens(Encode(text), sheet, c, r, options);
  }
  TFormulaValue EvalTokens(const std::vector<uint8_t>& tokens, int sheet = 0, int col = -1, int row = -1,
                           uint8_t options = 0) {
    // Each evaluation starts with an empty chain of cells in progress. The formula's own result is
    // only returned, but formula cells it reads may be calculated and stored.
    TCellRefArray refs;
    TFormulaValue v;
    CalculateFormula(*this, tokens, col, row, sheet, options, refs, v);
    return v;
  }

  // ---- IFormulaContext ----
  TExcelVersion Version() override { return FileVersion; }
  int SheetCount() override { return static_cast<int>(SheetNames.size()); }
  std::u16string SheetName(int sheet) override { return SheetNames.at(static_cast<size_t>(sheet)); }
  void GetCellOperand(int sheet, int col, int row, TFormulaValue& value) override {
    // Uses find so that reading a blank position does not add a cell. The arguments come as
    // column, row and the key wants row, column.
    auto it = Cells.find({sheet, row, col});
    if (it == Cells.end()) return FormulaValueSetMissing(value);
    value = it->second.Value;
  }
  bool GetFormulaCell(int sheet, int col, int row, TFormulaCellInfo& info) override {
    auto it = Cells.find({sheet, row, col});
    if (it == Cells.end() || !it->second.IsFormula) return false;
    info.Tokens = it->second.Tokens;
    info.ArrayData = it->second.ArrayData;
    info.Calculated = it->second.Calculated;
    // Points at the text inside the cell rather than at a copy; null means no failure.
    info.Failure = it->second.Failure.empty() ? nullptr : &it->second.Failure;
    return true;
  }
  void StoreFormulaResult(int sheet, int col, int row, const TFormulaValue& value) override {
    FakeCell& c = Cells[{sheet, row, col}];
    c.Value = value;
    c.Calculated = true;
    c.Failure.clear();
    ++c.Stores;
  }
  void NoteFormulaFailure(int sheet, int col, int row, const std::string& message,
                          const TFormulaValue* value) override {
    // A failure that comes with a value counts as an ordinary result, and its message is dropped.
    // Without one, the old value stays and the message is kept.
    if (value) return StoreFormulaResult(sheet, col, row, *value);
    FakeCell& c = Cells[{sheet, row, col}];
    c.Calculated = true;
    c.Failure = message;
  }
  bool GetExternCellValue(int index, int col, int row, TFormulaValue& value) override {
    auto it = ExternCells.find({index, col, row});
    if (it == ExternCells.end()) return false;
    FormulaValueSetFloat(value, it->second);
    return true;
  }
  bool CallFunction(const std::u16string& name, const TFormulaValueArray& args, TFormulaValue& result) override {
    // With no handler set the function is reported as not computed. With one the answer is true
    // whatever it did, so the handler has to fill the result.
    if (!OnFunction) return false;
    OnFunction(this, name, args, result);
    return true;
  }
};

inline std::string Show(const TFormulaValue& v) {
  switch (v.Kind) {
    case fvkFloat: return GeneralFloatText(v.Number);
    case fvkBoolean: return v.Boolean() ? "TRUE" : "FALSE";
    // The mask keeps the index within the first eight texts.
    case fvkError: return CellErrorTexts[v.Error() & 7];
    // The quotes tell text from numbers: the string 3 shows as "3", the number as 3.
    case fvkString: return "\"" + win::WideToMultiByte(v.Text) + "\"";
    case fvkMissing: return "<missing>";
    default: return "<reference>";
  }
}

}  // namespace eval_test
