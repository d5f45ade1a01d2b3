// libFuzzer target: token bytes from a file through the decoder for every
// version, and through the adjusters, the array-data scanner, the BIFF5 converter
// and the conversion into the other file version.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/formula/DecodeFormula.h"
#include "engine/formula/FormulaConvert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // First byte: version; second: how many of the bytes are tokens (the rest is array data).
  const xls::TExcelVersion versions[] = {xls::xvExcel21, xls::xvExcel30, xls::xvExcel40, xls::xvExcel50,
                                         xls::xvExcel97};
  const xls::TExcelVersion v = versions[data[0] % 5];
  std::vector<uint8_t> buf(data + 2, data + size);
  const int total = static_cast<int>(buf.size());
  const int length = total == 0 ? 0 : static_cast<int>((static_cast<size_t>(data[1]) * total) / 255);
  auto resolver = [](int kind, int index, int nameIndex, int, int, std::u16string& text) {
    if (kind == 0 && (nameIndex < 1 || nameIndex > 3)) throw xls::EXLSError("List index out of bounds");
    text = u"N" + std::u16string(1, static_cast<char16_t>(u'0' + (index & 7)));
  };
  std::u16string text;
  try {
    xls::DecodeFormula(v, buf.data(), length, 0, data[1], data[0], resolver, text, total);
  } catch (const xls::EXLSError&) {
  }
  const bool biff8 = v == xls::xvExcel97;
  try {
    xls::ConvertSharedFormula(biff8, buf.data(), length, data[1], data[0]);
  } catch (const xls::EXLSError&) {
  }
  try {
    xls::AdjustCell(biff8, buf.data(), length, data[0] & 1, data[0] & 2, -3, 2);
  } catch (const xls::EXLSError&) {
  }
  try {
    xls::AdjustInsertDelete(biff8, buf.data(), length, 2, 3, -1, -2, [](int ext) { return ext == 0; });
  } catch (const xls::EXLSError&) {
  }
  try {
    xls::FormulaArrayDataSize(buf.data(), length, total);
  } catch (const xls::EXLSError&) {
  }
  try {
    xls::ConvertFormulaToBIFF5(buf.data(), length);
  } catch (const xls::EXLSError&) {
  }
  try {
    // Links with this workbook's two sheets and another workbook.
    xls::TExternalNames source, target;
    xls::TSupBook self;
    self.Marker = xls::TSupBook::MarkerInternal;
    self.SheetCount = 2;
    source.AddSupBook(self);
    source.AddSupBook(xls::TSupBook{});
    source.AddExtSheet({0, 1, 1});
    source.AddExtSheet({1, 0, 0});
    source.AddExtSheet({0, 0xFFFE, 0xFFFE});
    xls::TFormulaConverter conv(v, biff8 ? xls::xvExcel50 : xls::xvExcel97);
    conv.SourceLinks = &source;
    conv.TargetLinks = &target;
    conv.SheetCount = 2;
    uint16_t tokens = 0;
    std::vector<uint8_t> out = conv.Convert(buf.data(), static_cast<size_t>(length), buf.size(), tokens);
    if (tokens > out.size()) __builtin_trap();
  } catch (const xls::EXLSError&) {
  }
  return 0;
}
