// libFuzzer target: formula text (a Lingo argument) through the tokenizer and
// the encoder in both syntaxes, and the tokens it makes back through the decoder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/formula/DecodeFormula.h"
#include "engine/formula/EncodeFormula.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text;
  for (size_t i = 0; i + 1 < size; i += 2) text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  xls::TEncodeFormula enc;
  enc.OnNameLookup = [](const std::u16string& name, int& index) { index = name.size() == 3 ? 0 : -1; };
  enc.OnResolveExternal = [](const std::u16string&, const std::u16string&, const std::u16string& sheet,
                             const std::u16string&, bool, int& ext, int& pos) {
    if (sheet.size() < 4) ext = pos = static_cast<int>(sheet.size());
  };
  uint8_t buf[8202];
  for (bool ooc : {false, true}) {
    try {
      int n = enc.Encode(text, size ? data[0] & 0x60 : 0, buf, sizeof buf, ooc);
      std::u16string back;
      xls::DecodeFormula(xls::xvExcel97, buf, n, 0, 1, 1,
                         [](int, int, int, int, int, std::u16string& t) { t = u"X!"; }, back);
    } catch (const xls::EXLSError&) {
    }
  }
  return 0;
}
