// Tests of the engine's value and reference utilities, checked where possible
// against xlrd's own reference names, RK decoding and default palette.
#include <gtest/gtest.h>

#include <sstream>

#include "engine/core/XLSUtils.h"
#include "platform/testsupport/TestSupport.h"

using namespace xls;

namespace {

// The script is passed between single quotes on the shell's command line, so it may hold newlines
// and double quotes, but a single quote would end it early.
std::string RunPython(const std::string& script) { return testsupport::RunShell("/usr/bin/python3 -c '" + script + "'"); }

}  // namespace

// Columns and rows come back zero-based: "$C$12" gives column 2 and row 11, and "$AA7" gives 1 *
// 26 + 1 - 1 = 26. Lower-case letters, a missing part or trailing characters make the whole
// reference fail.
TEST(References, ParseTable) {
  struct Case {
    const char* text;
    // Refused entries give only their text and rely on these defaults.
    bool ok = false;
    int col = 0, row = 0;
    bool absCol = false, absRow = false;
  } cases[] = {
      {"$C$12", true, 2, 11, true, true},
      {"A1", true, 0, 0, false, false},
      {"IV65536", true, 255, 65535, false, false},
      {"IW5", true, 255, 4, false, false},  // two letters past IV are lowered to 255
      {"B$3", true, 1, 2, false, true},
      {"$AA7", true, 26, 6, true, false},
      {"c12"}, {"C"}, {"1"}, {"JA1"}, {"C1x"}, {""}, {"$"}, {"A$"}, {"AB"},
      // Row numbers outside 1..65536 would wrap in 16 bits.
      {"A0"}, {"A65537"}, {"A99999999999999999999"},
  };
  for (const Case& c : cases) {
    // No accepted entry expects -1, and most expect relative parts, so an output the parser forgot
    // to set shows up.
    int col = -1, row = -1;
    bool ac = true, ar = true;
    bool ok = RefStrToColRow(c.text, col, row, ac, ar);
    EXPECT_EQ(ok, c.ok) << c.text;
    // The outputs count only when parsing succeeds; a refused reference promises nothing about
    // them.
    if (c.ok && ok) {
      EXPECT_EQ(col, c.col) << c.text;
      EXPECT_EQ(row, c.row) << c.text;
      EXPECT_EQ(ac, c.absCol) << c.text;
      EXPECT_EQ(ar, c.absRow) << c.text;
    }
  }
}

TEST(References, AreasAndKeys) {
  int c1, r1, c2, r2;
  bool a1, a2, a3, a4;
  ASSERT_TRUE(AreaStrToColRow("A1:B2", c1, r1, c2, r2, a1, a2, a3, a4));
  EXPECT_EQ(std::vector<int>({c1, r1, c2, r2}), std::vector<int>({0, 0, 1, 1}));
  // An area needs two valid corners: a missing colon, an empty first corner and a bad second one
  // each fail.
  EXPECT_FALSE(AreaStrToColRow("A1", c1, r1, c2, r2, a1, a2, a3, a4));
  EXPECT_FALSE(AreaStrToColRow(":A1", c1, r1, c2, r2, a1, a2, a3, a4));
  EXPECT_FALSE(AreaStrToColRow("A1:x", c1, r1, c2, r2, a1, a2, a3, a4));
  // Numbers and flags both run column, row, column, row, so the first and last flags put the
  // dollar signs on column A and row 10.
  EXPECT_EQ(AreaToRefStr(0, 0, 3, 9, true, false, false, true), "$A1:D$10");

  // The key is row * 256 + column, so the column fills the low 8 bits and sorting by key goes row
  // by row. The last cell gives 65535 * 256 + 255 = 16777215.
  EXPECT_EQ(CellKey(3, 2), 2u * 256 + 3);
  int col, row;
  SplitCellKey(CellKey(255, 65535), col, row);
  EXPECT_EQ(col, 255);
  EXPECT_EQ(row, 65535);

  int x1 = 5, y1 = 9, x2 = 2, y2 = 3;
  NormalizeArea(x1, y1, x2, y2);
  EXPECT_EQ(std::vector<int>({x1, y1, x2, y2}), std::vector<int>({2, 3, 5, 9}));

  // An area that overlaps the sheet is cut to columns 0..255 and rows 0..65535.
  int32_t k1 = -4, k2 = -1, k3 = 300, k4 = 70000;
  EXPECT_TRUE(ClipArea(k1, k2, k3, k4));
  EXPECT_EQ(std::vector<int32_t>({k1, k2, k3, k4}), std::vector<int32_t>({0, 0, 255, 65535}));
  // This area starts at column 256, one past the last, so nothing remains to clip and its first
  // column stays as passed.
  int32_t m1 = 256, m2 = 0, m3 = 300, m4 = 5;
  EXPECT_FALSE(ClipArea(m1, m2, m3, m4));
  EXPECT_EQ(m1, 256);
}

// xlrd names cells the same way; compare a spread of columns and rows.
TEST(References, NamesMatchXlrd) {
  // The columns sit where the letters change: 25 is Z, 26 AA, 51 AZ, 52 BA and 255 IV.
  std::vector<std::pair<int, int>> cells = {{0, 0}, {25, 1}, {26, 9}, {27, 9}, {51, 99}, {52, 7},
                                            {200, 4000}, {255, 65535}};
  std::ostringstream script, ours;
  script << "import xlrd.formula as f\n";
  for (auto [c, r] : cells) {
    // xlrd takes the row first, ColRowToRefStr the column first, so the two calls swap the pair.
    script << "print(f.cellname(" << r << "," << c << "), f.cellnameabs(" << r << "," << c << "))\n";
    ours << ColRowToRefStr(c, r, false, false) << " " << ColRowToRefStr(c, r, true, true) << "\n";
  }
  EXPECT_EQ(RunPython(script.str()), ours.str());
}

TEST(Errors, CodesAndTexts) {
  EXPECT_EQ(ErrorCodeToText(0x2A), "#N/A");
  EXPECT_EQ(ErrorCodeToText(0x00), "#NULL!");
  EXPECT_EQ(ErrorCodeToText(0x10), "#???");
  EXPECT_EQ(ErrorCodeToValue(0x07), cevDiv0);
  EXPECT_EQ(ErrorCodeToValue(0x10), cevNone);
  EXPECT_EQ(ErrorValueToCode(0x81), 0x00);  // low 7 bits: 1, #NULL!
  EXPECT_EQ(ErrorValueToCode(cevNum), 0x24);
  EXPECT_EQ(ErrorValueToCode(cevNA), 0x2A);
  // Zero becomes the #N/A code, not 0x00, which would read back as #NULL!.
  EXPECT_EQ(ErrorValueToCode(0), 0x2A);
}

TEST(FormulaValues, CompareAndCount) {
  TFormulaValue a, b;
  // 99 is no expected result, so a later 0 proves that the comparison wrote it.
  double cmp = 99;
  FormulaValueSetBoolean(a, true);
  FormulaValueSetBoolean(b, true);
  EXPECT_TRUE(FormulaValueCompare(a, b, cmp));
  EXPECT_EQ(cmp, 0);

  // Case is ignored beyond ASCII too: the accented letters differ only in case.
  FormulaValueSetString(a, u"abc\u00e9");
  FormulaValueSetString(b, u"ABC\u00c9");
  cmp = 99;
  EXPECT_TRUE(FormulaValueCompare(a, b, cmp));
  EXPECT_EQ(cmp, 0);
  FormulaValueSetString(b, u"abd");
  // The third letter decides, c before d, although the first text is longer.
  EXPECT_TRUE(FormulaValueCompare(a, b, cmp));
  EXPECT_LT(cmp, 0);

  FormulaValueSetFloat(a, 2.5);
  FormulaValueSetError(b, cevNA);
  cmp = 99;
  EXPECT_FALSE(FormulaValueCompare(a, b, cmp));
  EXPECT_EQ(cmp, 99);  // not written

  // Two missing arguments compare equal and the comparison is written.
  FormulaValueSetMissing(a);
  FormulaValueSetMissing(b);
  cmp = 99;
  EXPECT_TRUE(FormulaValueCompare(a, b, cmp));
  EXPECT_EQ(cmp, 0);

  FormulaValueSetArea(a, 1, 1, 3, 4);
  FormulaValueSetArea(b, 1, 1, 3, 4);
  // Even identical areas cannot be compared. Catching by hand lets the test check the message as
  // well as the type.
  try {
    FormulaValueCompare(a, b, cmp);
    FAIL() << "no exception";
  } catch (const EXLSError& e) {
    EXPECT_STREQ(e.what(), "Illegal value in comparision");
  }
  // Both corners count: (3 - 1 + 1) * (4 - 1 + 1) = 12.
  EXPECT_EQ(FormulaValueCellCount(a), 12);
  FormulaValueSetArea3D(a, 0, 0, 255, 65535, 2);
  EXPECT_EQ(FormulaValueCellCount(a), 256 * 65536);
  FormulaValueSetRef(a, 1, 1);
  EXPECT_EQ(FormulaValueCellCount(a), 1);

  // The text survives a change of kind; only the kind says what is valid.
  FormulaValueSetString(a, u"kept");
  FormulaValueSetFloat(a, 1);
  EXPECT_EQ(a.Text, u"kept");
  EXPECT_EQ(FormulaValueToString(a), u"");
  EXPECT_EQ(FormulaValueToFloat(a), 1.0);
}

TEST(Numbers, DecodeRKMatchesXlrd) {
  // Bit 1 marks an integer in the upper 30 bits, and bit 0 a division by 100. So 0x193 is 403, 403
  // >> 2 = 100, and 100 / 100 = 1. 0xFFFFFFFE needs a signed shift to give -1.
  std::vector<uint32_t> values = {0x3FF00000, 0x3FF00001, 0x00000192, 0x00000193, 0xFFFFFFFE,
                                  0xFFFFFFFF, 0x40590001, 0xC0000000, 0x7FFFFFFE, 0x80000002};
  std::ostringstream script, ours;
  script << "import struct, xlrd.sheet as s\n";
  ours.precision(17);
  for (uint32_t v : values) {
    // repr prints enough digits to read back the same double, so the comparison below can be
    // exact.
    script << "print(repr(float(s.unpack_RK(struct.pack(\"<I\"," << v << ")))))\n";
  }
  std::string theirs = RunPython(script.str());
  std::istringstream in(theirs);
  for (uint32_t v : values) {
    double d;
    ASSERT_TRUE(in >> d) << theirs;
    EXPECT_EQ(DecodeRK(v), d) << std::hex << v;
  }
  EXPECT_EQ(DecodeRK(0x3FF00000), 1.0);
  EXPECT_EQ(DecodeRK(0x3FF00001), 0.01);
  EXPECT_EQ(DecodeRK(0x00000192), 100.0);
  EXPECT_EQ(DecodeRK(0x00000193), 1.0);
  EXPECT_EQ(DecodeRK(0xFFFFFFFE), -1.0);
}

TEST(Strings, BIFF8Bodies) {
  // The first byte is the option; the count passed to the buffer functions leaves it out.
  const uint8_t narrow[] = {0x00, 0xE9, 0x80};
  EXPECT_EQ(BIFF8BufToWideStr(narrow, 2), std::u16string(u"\u00e9\u0080"));  // widened
  EXPECT_EQ(BIFF8StrToWideStr(std::string("\0\xE9\x80", 3)), u"\u00e9\u20ac");  // code page 1252
  const uint8_t wide[] = {0x01, 'h', 0, 0xAC, 0x20};
  EXPECT_EQ(BIFF8BufToWideStr(wide, 2), u"h\u20ac");
  // Two UTF-16 characters copy 1 + 2 * 2 = 5 bytes, one 8-bit character only 2.
  EXPECT_EQ(BIFF8StrFromBuf(wide, 2), std::string("\x01h\0\xAC\x20", 5));
  EXPECT_EQ(BIFF8StrFromBuf(narrow, 1), std::string("\0\xE9", 2));

  EXPECT_EQ(BIFF8StrLen(""), 0);
  EXPECT_EQ(BIFF8StrLen(std::string("\0ab", 3)), 2);
  // The literal is split because the hex escape would otherwise take the letter a as another
  // digit. Length is (5 - 1) / 2 = 2.
  EXPECT_EQ(BIFF8StrLen(std::string("\x01" "a\0b\0", 5)), 2);
  EXPECT_EQ(BIFF8StrLen(std::string("\x05" "abcd", 5)), 2);  // any non-zero option halves

  EXPECT_EQ(WideStrToBIFF8Str(u"h\u20ac"), std::string("\x01h\0\xAC\x20", 5));
  EXPECT_EQ(BIFF8StrToWideStr(WideStrToBIFF8Str(u"x\u4e2dy")), u"x\u4e2dy");

  // The size is in bytes: text ends at the zero unit, and a single byte is too short for one
  // character.
  const uint8_t z[] = {'a', 0, 'b', 0, 0, 0};
  EXPECT_EQ(WideBufToWideStr(z, 6), u"ab");
  EXPECT_EQ(WideBufToWideStr(z, 1), u"");
  EXPECT_EQ(WideBufToWideStr(z, 0), u"");

  // Code unit by code unit, as Windows does: sharp s has no one-unit upper case.
  EXPECT_EQ(WideUpperCaseStr(u"straße \u00e9\u0444"), u"STRAßE \u00c9\u0424");
  // Positions count from 1, the first match wins, and -1 means absent.
  EXPECT_EQ(CharPos('b', "abcb"), 2);
  EXPECT_EQ(CharPos('z', "abc"), -1);
  EXPECT_EQ(BufferHash16("", 0), 0);
  const uint8_t h[] = {0x01, 0x02};
  EXPECT_EQ(BufferHash16(h, 2), (0x01 << 5) ^ 0x02);
  // From the third byte on, bits leave the top of the 16-bit hash and must come back at the
  // bottom, which the two-byte case never reaches.
  std::vector<uint8_t> many(100, 0xFF);
  uint16_t expect = 0;
  for (int i = 0; i < 100; ++i) expect = static_cast<uint16_t>(((expect << 5) | (expect >> 11)) ^ 0xFF);
  EXPECT_EQ(BufferHash16(many.data(), many.size()), expect);
}

TEST(Palette, DefaultsMatchXlrd) {
  std::string theirs = RunPython(
      "import xlrd.formatting as f\n"
      "for r, g, b in f.excel_default_palette_b8: print(r | g << 8 | b << 16)\n");
  std::istringstream in(theirs);
  // xlrd's list begins with the colour for index 8, so the first number read belongs there.
  for (int i = 8; i < 64; ++i) {
    uint32_t v;
    ASSERT_TRUE(in >> v) << theirs;
    EXPECT_EQ(DefaultPalette[i], v) << "index " << i;
  }
  for (int i = 0; i < 8; ++i) EXPECT_EQ(DefaultPalette[i], 0u);
  EXPECT_EQ(DefaultPalette[64], 0xFFFFFFu);
}

TEST(Palette, PaletteLookups) {
  EXPECT_EQ(ColorIndexToExcelColor(10), xcRed);
  EXPECT_EQ(ColorIndexToExcelColor(65), xcAutomatic);
  // Red is the low byte, so 0x0000FF is pure red, not blue.
  EXPECT_EQ(ExcelColorToRGB(10), 0x0000FFu);
  EXPECT_EQ(ExcelColorToRGB(500), 0xFFFFFFu);  // out of range reads as automatic
  EXPECT_EQ(ExcelColorToRGB(-1), 0xFFFFFFu);
  EXPECT_EQ(NearestPaletteIndex(0x0000FE, DefaultPalette), 10);
  // White is also at index 64, yet the answer is 9.
  EXPECT_EQ(NearestPaletteIndex(0xFFFFFF, DefaultPalette), 9);
  EXPECT_EQ(NearestPaletteIndex(0xFF00FF, DefaultPalette), 14);  // magenta at 14 and 33: the first wins
  TPalette custom = DefaultPalette;
  custom[20] = 0x123456;
  EXPECT_EQ(NearestPaletteIndex(0x123457, custom), 20);
  EXPECT_EQ(ExcelColorToRGB(20, custom), 0x123456u);
  // The same colour finds 20 only in the changed copy, so the search must use the palette it is
  // given.
  EXPECT_NE(NearestPaletteIndex(0x123457, DefaultPalette), 20);
}
