// libFuzzer target: NAME, SUPBOOK, EXTERNNAME, EXTERNSHEET, XCT and CRN bodies
// from a file into the link tables and names, then everything that reads them:
// writing back, decoding the names, texts and values through every entry, and
// deleting names.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/formula/FormulaHandler.h"

// Feeds one handler a run of records cut from the input, then reads back whatever they left in it.
// Records apply in input order, so a later one meets the state built by earlier ones, and one that
// raises EXLSError is dropped while the run goes on.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  xls::TFormulaHandler h(nullptr);
  h.OnSheetLookup = [](const std::u16string&, int& index, int& count) {
    index = 0;
    count = 2;
  };
  h.OnSheetData = [](int kind, int sheet, std::u16string& text, int, int) {
    if (kind == 0 && sheet >= 0 && sheet < 2) text = sheet ? u"Two" : u"One";
  };
  xls::TExternalNames& ext = h.ExternalNames();
  xls::TInternalNames& names = h.InternalNames();
  // Records: kind byte, length byte, body.
  int crnSheet = -1;
  for (size_t at = 0; at + 2 <= size;) {
    const uint8_t kind = data[at] % 7;
    // The loop condition keeps size - at - 2 from wrapping below zero. A length byte of 200 with 5
    // bytes left gives a body of 5.
    const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
    const uint8_t* body = data + at + 2;
    // Advances before the parse, so a record that throws is still passed over.
    at += 2 + length;
    try {
      switch (kind) {
        case 0: names.AddFromRecord(body, length); break;
        case 1: ext.AddSupBook(body, length); break;
        case 2: ext.AddExternName(body, length); break;
        case 3: ext.ReadExternSheet(body, length); break;
        case 4: {
          int count = 0;
          // crnSheet outlives the record: later CRN records use it, and get -1 before any XCT.
          ext.ReadXCT(body, length, count, crnSheet);
          break;
        }
        case 5: ext.AddCRN(crnSheet, body, length); break;
        case 6: names.AddFromRecord(body, length, xls::xvExcel50); break;
      }
    } catch (const xls::EXLSError&) {
    }
  }
  size_t written = 0;
  auto sink = [&written](uint16_t, const std::vector<uint8_t>& body) { written += body.size(); };
  ext.WriteRecords(sink);
  try {
    names.WriteRecords(sink);
  } catch (const xls::EXLSError&) {
  }
  xls::TFormulaValue v;
  for (int i = 0; i < ext.ExtSheetCount(); ++i) {
    for (int n = -1; n < 3; ++n) {
      try {
        (void)ext.GetExternRefText(i, n);
        ext.GetExternNameValue(i, n, v);
      } catch (const std::exception&) {
      }
    }
  }
  // c = 3 asks for arguments 1, 3 and 1.
  for (int s = 0; s < ext.SupBookCount(); ++s)
    for (int c = 0; c < 4; ++c) ext.GetCachedValue(s, c & 1, c, c >> 1, v);
  for (int i = 0; i < names.Count(); ++i) {
    const xls::TInternalName* n = names.GetItem(i);
    std::u16string text;
    try {
      // The full vector size goes in beside the token length, so bytes after the tokens can serve
      // as array data.
      h.DecodeFormula(n->Definition.data(), n->DefinitionSize, text, static_cast<int>(n->Definition.size()));
    } catch (const std::exception&) {
    }
  }
  while (names.Count() > 0) names.Delete(names.Count() > 1 ? 1 : 0);
  return 0;
}
