// What a number cell shows under its number format: built-in formats by id and
// format codes, against the texts that two other spreadsheet programs agree on
// (tests/data/format-texts.tsv, made by make-format-texts.py), and the General
// field against npm ssf's (tests/data/general-texts.tsv, make-general-texts.py).
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <map>

#include "engine/book/tests/BookTestSupport.h"
#include "platform/testsupport/TestSupport.h"

using namespace xls;

namespace {

struct ShownText {
  std::string format;  // a format code, or "id:N"
  double value;
  std::string text;  // UTF-8
};

// The rows of a test table of three tab-separated columns, lines starting
// with "#" left out.
std::vector<std::array<std::string, 3>> ReadTable(const char* name) {
  std::vector<std::array<std::string, 3>> rows;
  std::ifstream in(testsupport::SourcePath(std::string("engine/book/tests/data/") + name));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t a = line.find('\t'), b = line.find('\t', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    rows.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
  }
  return rows;
}

std::vector<ShownText> ReadShownTexts() {
  std::vector<ShownText> rows;
  for (const auto& r : ReadTable("format-texts.tsv")) rows.push_back({r[0], std::strtod(r[1].c_str(), nullptr), r[2]});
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

struct GeneralText {
  double value;
  std::string ssf;          // npm ssf's text under General
  std::string libreOffice;  // LibreOffice's (up to 15 digits, no field)
};

std::vector<GeneralText> ReadGeneralTexts() {
  std::vector<GeneralText> rows;
  for (const auto& r : ReadTable("general-texts.tsv")) rows.push_back({std::strtod(r[0].c_str(), nullptr), r[1], r[2]});
  return rows;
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

// The General format (the default format, the code "General", and the text
// format "@", which shows numbers as General does) fills the 11 characters of
// the General field: fixed notation where the field holds the number, else six
// significant digits and an exponent of a sign and at least two digits.
TEST(CellText, GeneralFillsTheElevenCharacterField) {
  // Where we knowingly show another text than ssf: ssf cuts whole numbers of
  // ten or eleven digits off at the units, where they round as every other
  // format rounds; below 1 it takes the fixed form even when that keeps fewer
  // digits than the exponent form (0.000000065 for 6.50004E-08), where the
  // exponent form keeps them, as LibreOffice's longer text does; and a number
  // that rounds to a power of ten shows as that power does.
  static const std::map<double, std::string> kRounded = {
      {9999999999.5, "10000000000"},        {99999999999.5, "1E+11"},
      {12345678901.6, "12345678902"},       {-98129912098.8167, "-98129912099"},
      {43823004764.7807, "43823004765"},    {6.50004e-08, "6.50004E-08"},
      {6.50003831784439e-08, "6.50004E-08"}, {9.99e-10, "9.99E-10"},
      {9.99999e-10, "9.99999E-10"},          {1.000005e-09, "1.00001E-09"},
      {9.999995e-10, "9.99999E-10"},         {9.999995e-08, "9.99999E-08"},
      {9.999995e-06, "0.00001"},             {9.999995e-05, "0.0001"},
  };
  const auto rows = ReadGeneralTexts();
  ASSERT_GE(rows.size(), 200u);
  TXLSWorkbook wb;
  TSheet* sheet = wb.Sheets[0];
  int row = 0;
  for (const auto& r : rows) {
    auto known = kRounded.find(r.value);
    const std::string& expected = known != kRounded.end() ? known->second : r.ssf;
    for (const char* format : {"", "General", "@"}) {
      sheet->SetCellFloat(0, row, r.value);
      if (*format) Format(wb, *sheet->GetCell(0, row), format);
      const std::string shown = win::ToUtf8(sheet->GetCellFormattedText(0, row));
      EXPECT_EQ(shown, expected) << "[" << format << "] " << booktest::Num(r.value) << " (LibreOffice shows "
                                 << r.libreOffice << ")";
      ++row;
    }
  }
}
