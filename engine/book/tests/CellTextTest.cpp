// What a number cell shows under its number format: built-in formats by id and
// format codes, against the texts that two other spreadsheet programs agree on
// (tests/data/format-texts.tsv, made by make-format-texts.py).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "engine/book/tests/BookTestSupport.h"
#include "platform/testsupport/TestSupport.h"

using namespace xls;

namespace {

struct ShownText {
  std::string format;  // a format code, or "id:N"
  double value;
  std::string text;  // UTF-8
};

std::vector<ShownText> ReadShownTexts() {
  std::vector<ShownText> rows;
  std::ifstream in(testsupport::SourcePath("engine/book/tests/data/format-texts.tsv"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t a = line.find('\t'), b = line.find('\t', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    rows.push_back({line.substr(0, a), std::strtod(line.c_str() + a + 1, nullptr), line.substr(b + 1)});
  }
  return rows;
}

// A cell with the format: built-in ids are set on the XF itself, codes through
// the number-format setter as a caller sets them.
void Format(TXLSWorkbook& wb, TCell& cell, const std::string& format) {
  if (format.rfind("id:", 0) == 0) {
    auto xf = TCellFormat::CreateCopy(&wb.Formats, cell.FormatIndex());
    PutU16(xf->XFData + 2, static_cast<unsigned>(std::atoi(format.c_str() + 3)));
    cell.ApplyFormat(*xf);
  } else {
    cell.SetNumberFormat(win::FromUtf8(format));
  }
}

}  // namespace

TEST(CellText, ShowsWhatOtherSpreadsheetProgramsShow) {
  const auto rows = ReadShownTexts();
  ASSERT_GE(rows.size(), 600u);
  TXLSWorkbook wb;
  TSheet* sheet = wb.Sheets[0];
  int row = 0;
  for (const auto& r : rows) {
    sheet->SetCellFloat(0, row, r.value);
    Format(wb, *sheet->GetCell(0, row), r.format);
    const std::string shown = win::ToUtf8(sheet->GetCellFormattedText(0, row));
    EXPECT_TRUE(shown == r.text) << r.format << "\t" << booktest::Num(r.value) << "\tshows [" << shown
                                 << "], expected [" << r.text << "]";
    ++row;
  }
}
