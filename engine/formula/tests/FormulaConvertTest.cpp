// Token conversion between the Excel 97 and Excel 5.0 layouts: references and
// their flags, 3-D references through the link tables, jumps of IF over
// tokens whose size changes, array constants, and what has no Excel 5.0 form.
#include "engine/formula/FormulaConvert.h"

#include <gtest/gtest.h>

#include "engine/formula/tests/FormulaTestUtil.h"

using namespace xls;
using namespace formula_test;

namespace {

// Links of a two-sheet workbook: entry 0 is its second sheet, entry 1 another workbook's.
TExternalNames TwoSheetLinks() {
  TExternalNames links;
  TSupBook self;
  self.Marker = TSupBook::MarkerInternal;
  self.SheetCount = 2;
  links.AddSupBook(self);
  TSupBook other;
  other.SheetCount = 1;
  other.FileName = std::string("\0book.xls", 9);
  links.AddSupBook(other);
  links.AddExtSheet({0, 1, 1});
  links.AddExtSheet({1, 0, 0});
  return links;
}

struct Converted {
  std::string Tokens, Data, Error;
};

Converted ConvertHex(TFormulaConverter& c, const std::string& tokens, const std::string& arrays = "") {
  std::vector<uint8_t> t = Bytes(tokens), a = Bytes(arrays);
  const size_t n = t.size();
  t.insert(t.end(), a.begin(), a.end());
  Converted out;
  try {
    uint16_t length = 0;
    std::vector<uint8_t> r = c.Convert(t.data(), n, t.size(), length);
    out.Tokens = Hex(r.data(), length);
    out.Data = Hex(r.data() + length, r.size() - length);
  } catch (const EXLSError& e) {
    out.Error = e.what();
  }
  return out;
}

}  // namespace

TEST(FormulaConvert, TokensOfEachLayoutInTheOther) {
  const struct {
    const char* biff8;
    const char* biff5;
  } cases[] = {
      // A1 relative, $B$3 absolute, C2:$D4 with mixed flags
      {"44 00 00 00 C0", "44 00 C0 00"},
      {"24 02 00 01 00", "24 02 00 01"},
      {"25 01 00 03 00 02 40 03 80", "25 01 40 03 80 02 03"},
      // ptgRefN with offsets -1 row, +2 columns; ptgExp of an array formula at D5 (its column a word)
      {"4C FF FF 02 C0", "4C FF FF 02"},
      {"01 04 00 03 00", "01 04 00 03 00"},
      // a string, a name, a function, an error, a number
      {"17 02 01 68 00 69 00", "17 02 68 69"},
      {"43 02 00 00 00", "43 02 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {"42 02 04 00 1C 07 1F 00 00 00 00 00 00 F8 3F", "42 02 04 00 1C 07 1F 00 00 00 00 00 00 F8 3F"},
      // Sheet2!B1 and Sheet2!A1:A3 through EXTERNSHEET entry 0
      {"5A 00 00 00 00 01 C0", "5A FE FF 00 00 00 00 00 00 00 00 01 00 01 00 00 C0 01"},
      {"3B 00 00 00 00 02 00 00 C0 00 C0", "3B FE FF 00 00 00 00 00 00 00 00 01 00 01 00 00 C0 02 C0 00 00"},
  };
  TExternalNames links = TwoSheetLinks();
  for (const auto& c : cases) {
    TFormulaConverter down(xvExcel97, xvExcel50);
    down.SourceLinks = &links;
    down.SheetCount = 2;
    EXPECT_EQ(ConvertHex(down, c.biff8).Tokens, c.biff5) << c.biff8;
    TExternalNames fresh;
    TFormulaConverter up(xvExcel50, xvExcel97);
    up.TargetLinks = &fresh;
    up.SheetCount = 2;
    EXPECT_EQ(ConvertHex(up, c.biff5).Tokens, c.biff8) << c.biff5;
  }
  // A table formula whose column is a byte, as the older layouts are also described.
  TExternalNames fresh;
  TFormulaConverter up(xvExcel50, xvExcel97);
  up.TargetLinks = &fresh;
  EXPECT_EQ(ConvertHex(up, "02 04 00 03").Tokens, "02 04 00 03 00");
}

// IF(A1,Sheet2!A1,2): the jump of the condition goes past the 3-D reference,
// which is 11 bytes longer in Excel 5.0; the jump of the true branch to the end.
TEST(FormulaConvert, JumpsFollowTheTokensTheyPass) {
  const char* biff8 = "44 00 00 00 C0 19 02 0B 00 5A 00 00 00 00 00 C0 19 08 06 00 1E 02 00 42 03 01 00";
  const char* biff5 =
      "44 00 C0 00 19 02 16 00 5A FE FF 00 00 00 00 00 00 00 00 01 00 01 00 00 C0 00 19 08 06 00 1E 02 00 42 03 01 00";
  TExternalNames links = TwoSheetLinks();
  TFormulaConverter down(xvExcel97, xvExcel50);
  down.SourceLinks = &links;
  down.SheetCount = 2;
  EXPECT_EQ(ConvertHex(down, biff8).Tokens, biff5);
  EXPECT_TRUE(down.UsesSheetList);
  TExternalNames fresh;
  TFormulaConverter up(xvExcel50, xvExcel97);
  up.TargetLinks = &fresh;
  up.SheetCount = 2;
  EXPECT_EQ(ConvertHex(up, biff5).Tokens, biff8);
  // The new link tables hold this workbook with its two sheets and the one entry.
  ASSERT_EQ(fresh.SupBookCount(), 1);
  EXPECT_TRUE(fresh.SupBook(0).Internal());
  EXPECT_EQ(fresh.SupBook(0).SheetCount, 2);
  ASSERT_EQ(fresh.ExtSheetCount(), 1);
  EXPECT_EQ(fresh.ExtSheet(0).FirstSheet, 1);
}

// {1,"ab";TRUE,#N/A}: Excel 97 counts the columns and rows less one, Excel 5.0
// not; the text is UTF-16 with a 16-bit count in Excel 97, 8-bit with a count
// byte in Excel 5.0; numbers, booleans and errors stay as they are.
TEST(FormulaConvert, ArrayConstantsAfterTheTokens) {
  const char* tokens = "60 00 00 00 00 00 00 00";
  const char* values8 =
      "01 01 00 01 00 00 00 00 00 00 F0 3F 02 02 00 01 61 00 62 00 04 01 00 00 00 00 00 00 00 10 2A 00 00 00 00 00 00 00";
  const char* values5 =
      "02 02 00 01 00 00 00 00 00 00 F0 3F 02 02 61 62 04 01 00 00 00 00 00 00 00 10 2A 00 00 00 00 00 00 00";
  TFormulaConverter down(xvExcel97, xvExcel50);
  Converted d = ConvertHex(down, tokens, values8);
  EXPECT_EQ(d.Tokens, tokens);
  EXPECT_EQ(d.Data, values5);
  TFormulaConverter up(xvExcel50, xvExcel97);
  Converted u = ConvertHex(up, tokens, values5);
  EXPECT_EQ(u.Tokens, tokens);
  EXPECT_EQ(u.Data, values8);
  // Data that ends inside a value is an error, not a read past the end.
  EXPECT_EQ(ConvertHex(up, tokens, "02 02 00 01 00 00").Error, "an array constant runs past the formula data");
}

// A whole column of Excel 97 ends at the last row of an Excel 5.0 sheet; other
// rows past it, other workbooks, Excel 97 functions and text outside the code
// page have no Excel 5.0 form.
TEST(FormulaConvert, WhatExcel50CanNotHold) {
  const struct {
    const char* biff8;
    const char* result;  // tokens, or the error
  } cases[] = {
      {"25 00 00 FF FF 00 C0 00 C0", "25 00 C0 FF FF 00 00"},
      {"44 10 40 00 C0", "row 16401 is past the last row (16384) of an Excel 5.0 sheet"},
      {"5A 01 00 00 00 00 C0", "references to other workbooks can not be saved in Excel 5.0 format"},
      {"5A 05 00 00 00 00 C0", "a 3-D reference points past the EXTERNSHEET list"},
      {"59 01 00 01 00 00 00", "names in other workbooks and add-ins can not be saved in Excel 5.0 format"},
      {"41 67 01", "function HYPERLINK does not exist in Excel 5.0"},
      {"17 01 01 03 26", "a text constant has characters that Excel 5.0 text in this code page can not hold"},
      {"18 06 00 00 00 00", "token 18 06 exists in Excel 97 formulas only"},
      {"44 00 00", "token 44 is unknown or cut short"},
  };
  TExternalNames links = TwoSheetLinks();
  for (const auto& c : cases) {
    TFormulaConverter down(xvExcel97, xvExcel50);
    down.SourceLinks = &links;
    down.SheetCount = 2;
    Converted r = ConvertHex(down, c.biff8);
    EXPECT_EQ(r.Error.empty() ? r.Tokens : r.Error, c.result) << c.biff8;
  }
}

// Excel 3.0 and 4.0 formulas take the Excel 5.0 reference layout; their
// function numbers are a byte (3.0) or a word (4.0).
TEST(FormulaConvert, OlderLayoutsIntoExcel97) {
  const struct {
    TExcelVersion from;
    const char* tokens;
    const char* biff8;
  } cases[] = {
      {xvExcel40, "44 00 C0 00 41 18 00", "44 00 00 00 C0 41 18 00"},
      {xvExcel30, "44 00 C0 00 41 18 42 02 04", "44 00 00 00 C0 41 18 00 42 02 04 00"},
      {xvExcel40, "43 01 00 00 00 00 00 00 00 00 00", "43 01 00 00 00"},
      {xvExcel21, "1E 01 00", "formulas of Excel 2.1 workbooks can not be converted"},
  };
  for (const auto& c : cases) {
    TFormulaConverter up(c.from, xvExcel97);
    Converted r = ConvertHex(up, c.tokens);
    EXPECT_EQ(r.Error.empty() ? r.Tokens : r.Error, c.biff8) << c.tokens;
  }
}

// Excel 5.0 formulas in the layout of Excel 4.0, whose file holds one sheet:
// a 3-D reference to that sheet becomes a plain one, one to a deleted sheet
// #REF!, names lose 4 reserved bytes; other sheets and functions Excel 4.0
// does not have raise.
TEST(FormulaConvert, Excel50IntoExcel40) {
  const struct {
    const char* biff5;
    const char* biff4;
  } cases[] = {
      {"3A FF FF 00 00 00 00 00 00 00 00 00 00 00 00 00 C0 02", "24 00 C0 02"},
      {"3B FF FF 00 00 00 00 00 00 00 00 00 00 00 00 00 00 03 00 00 01", "25 00 00 03 00 00 01"},
      {"5A FF FF 00 00 00 00 00 00 00 00 FF FF FF FF 00 C0 02", "4A 00 C0 02"},
      {"5A FF FF 00 00 00 00 00 00 00 00 00 00 00 00 00 C0 02", "44 00 C0 02"},
      {"43 02 00 00 00 00 00 00 00 00 00 00 00 00 00 1E 01 00 03", "43 02 00 00 00 00 00 00 00 00 00 1E 01 00 03"},
      {"3A FF FF 00 00 00 00 00 00 00 00 01 00 01 00 00 C0 02",
       "an Excel 4.0 file holds one sheet: references to other sheets can not be saved in it"},
      {"42 02 59 01", "function SUMIF does not exist in Excel 4.0"},
      {"01 04 00 03 00", "01 04 00 03 00"},
  };
  for (const auto& c : cases) {
    TFormulaConverter down(xvExcel50, xvExcel40);
    Converted r = ConvertHex(down, c.biff5);
    EXPECT_EQ(r.Error.empty() ? r.Tokens : r.Error, c.biff4) << c.biff5;
  }
}
