// Formula tokens of one file version in the layout of another: the Excel 5.0
// layout (and the older ones) into BIFF8 and BIFF8 into the Excel 5.0 layout,
// with the link tables that 3-D references go through, for a save in another version.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/XLSUtils.h"
#include "engine/formula/ExternalNames.h"

namespace xls {

class TFormulaConverter {
public:
  TFormulaConverter(TExcelVersion from, TExcelVersion to) : From(from), To(to) {}

  // Tokens (tokenLength bytes) and the array data after them (dataSize bytes
  // in all) in the target layout; newTokenLength receives the size of the new
  // tokens. Raises EXLSError with the reason when a token has no form in the
  // target version (another workbook, an external name, a row past the last
  // row of an Excel 5.0 sheet, a function Excel 5.0 does not have).
  TDynByteArray Convert(const uint8_t* data, size_t tokenLength, size_t dataSize, uint16_t& newTokenLength);

  const TExcelVersion From, To;
  // BIFF8 source: the link tables its 3-D references go through.
  const TExternalNames* SourceLinks = nullptr;
  // BIFF8 target: the link tables the new 3-D references go through; entries
  // of this workbook are added to its internal SUPBOOK (the first one).
  TExternalNames* TargetLinks = nullptr;
  int SheetCount = 0;
  // Code page of the 8-bit text constants of an Excel 5.0 (or older) source.
  unsigned CodePage = 0;
  // Excel 5.0 target: a token refers to a sheet through the EXTERNSHEET list,
  // which then holds one entry per sheet, in sheet order.
  bool UsesSheetList = false;

private:
  int TargetEntry(uint16_t first, uint16_t last);
  static void Token5To4(const uint8_t* token, size_t size, std::vector<uint8_t>& out);
};

// Characters of a text in the 8-bit code page; raises when a character has no
// form there (what names the text goes into the message).
std::string NarrowExactly(const std::u16string& text, const char* what);

}  // namespace xls
