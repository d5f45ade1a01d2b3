// libFuzzer target: token bytes from a file as the formulas of three cells on
// two sheets and of a defined name, calculated for every file version.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "engine/formula/tests/FakeFormulaContext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const xls::TExcelVersion versions[] = {xls::xvExcel21, xls::xvExcel30, xls::xvExcel40, xls::xvExcel50,
                                         xls::xvExcel97};
  eval_test::FakeWorkbook book;
  book.FileVersion = versions[data[0] % 5];
  // Two split points cut the rest into the formulas of A1, B1 and Sheet2!A1.
  std::vector<uint8_t> rest(data + 3, data + size);
  const size_t a = rest.size() * data[1] / 255, b = a + (rest.size() - a) * data[2] / 255;
  book.Tokens(0, "A1", std::vector<uint8_t>(rest.begin(), rest.begin() + static_cast<long>(a)));
  book.Tokens(0, "B1", std::vector<uint8_t>(rest.begin() + static_cast<long>(a), rest.begin() + static_cast<long>(b)));
  book.Tokens(1, "A1", std::vector<uint8_t>(rest.begin() + static_cast<long>(b), rest.end()));
  // A1's array constants are the bytes of B1's formula.
  book.At(0, "A1").ArrayData = book.At(0, "B1").Tokens;
  book.Number(0, "C1", 2);
  book.Text(1, "B2", u"x");
  xls::TInternalName* n = book.FormulaHandler().InternalNames().Add();
  n->SetName(u"Fuzz");
  n->Definition = std::vector<uint8_t>(rest.begin(), rest.begin() + static_cast<long>(a));
  n->DefinitionSize = static_cast<uint16_t>(n->Definition.size());
  xls::TExtSheetEntry e{0, 1, 1};
  book.FormulaHandler().ExternalNames().AddExtSheet(e);
  try {
    book.CalculateAll();
  } catch (const std::exception&) {
  }
  return 0;
}
