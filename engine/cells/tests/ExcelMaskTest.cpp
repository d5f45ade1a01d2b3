// Number-format masks and the number text under them, checked on the cases that
// pin the rendering rules down; the broad comparison with other spreadsheet
// programs is the cell text test of the sheets (CellTextTest.cpp).
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/cells/ExcelMask.h"
#include "engine/core/XLSUtils.h"

using namespace xls;

namespace {

// Each call builds a new TExcelMask, so a setting such as Date1904 can't carry over from one case
// to the next.
std::string Fmt(const std::string& mask, double v) {
  TExcelMask m;
  m.SetMask(mask);
  return m.FormatValue(v);
}

// Both texts are plain literals, so the tables can be static const. The check compares expected
// with a std::string, which compares characters and not pointers.
struct MaskCase {
  const char* mask;
  double value;
  const char* expected;
};

}  // namespace

TEST(NumberText, GeneralFixedAndExponentForms) {
  // The double sum is 0.30000000000000004. Fifteen significant digits hide that tail, and the same
  // limit gives 1/3 its fifteen threes below.
  EXPECT_EQ(GeneralFloatText(0.1 + 0.2), "0.3");
  // The exponent always with its sign and at least two digits.
  EXPECT_EQ(GeneralFloatText(1e20), "1E+20");
  // Two digits is a minimum for the exponent: 7 is padded to 07, while 123 keeps its three digits.
  EXPECT_EQ(GeneralFloatText(1.5e-7), "1.5E-07");
  EXPECT_EQ(GeneralFloatText(-1.25e-123), "-1.25E-123");
  EXPECT_EQ(GeneralFloatText(1.0 / 3), "0.333333333333333");
  EXPECT_EQ(GeneralFloatText(-123.5), "-123.5");
  EXPECT_EQ(GeneralFloatText(100000), "100000");
  EXPECT_EQ(GeneralFloatText(0.00001), "0.00001");
  // Exact binary ties round away from zero; near-ties follow the true value.
  EXPECT_EQ(FixedFloatText(0.125, 2, false), "0.13");
  // 0.125 and 2.5 are held exactly in binary, so they are true ties. 2.675 is stored slightly
  // below its decimal value and therefore gives 2.67.
  EXPECT_EQ(FixedFloatText(-0.125, 2, false), "-0.13");
  EXPECT_EQ(FixedFloatText(2.5, 0, false), "3");
  EXPECT_EQ(FixedFloatText(2.675, 2, false), "2.67");
  // Rounding carries 999.995 up to a fourth integer digit, so the separators have to be placed
  // after rounding.
  EXPECT_EQ(FixedFloatText(999.995, 2, true), "1,000.00");
  EXPECT_EQ(FixedFloatText(1234567.891, 2, true), "1,234,567.89");
  EXPECT_EQ(FixedFloatText(0.0004, 3, false), "0.000");
  // The second argument counts significant digits and the third is the least number of exponent
  // digits: 1234 with 3 and 2 gives 1.23E+03.
  EXPECT_EQ(ExponentFloatText(1234, 3, 2), "1.23E+03");
  EXPECT_EQ(ExponentFloatText(0.000125, 2, 0), "1.3E-4");
  // Rounding 9.99 to two digits gives 10, so the mantissa must be brought back to 1.0 and the
  // exponent raised from 0 to 1.
  EXPECT_EQ(ExponentFloatText(9.99, 2, 1), "1.0E+1");
  // The General field in the locale's decimal separator.
  TFormatSettings comma;
  comma.DecimalSeparator = ',';
  // The field form is shorter than the plain text: both results here take eleven characters
  // besides the sign, so 1/3 keeps nine decimals instead of fifteen.
  EXPECT_EQ(GeneralFieldText(1.0 / 3, comma), "0,333333333");
  EXPECT_EQ(GeneralFieldText(-1.23456789e-7, comma), "-1,23457E-07");
  EXPECT_EQ(GeneralFloatText(1.5e-7, comma), "1,5E-07");
}

TEST(ExcelMask, RendersSectionsAndTokenKinds) {
  // Some results need their arithmetic. "0," turns 1234567 into 1234.567, shown as 1235. "[h]"
  // cuts and does not round: 0.53 of a day is 12.72 hours and shows 12. "##0.0E+0" has three
  // integer places, so its exponent moves in steps of three and 12345 becomes 12.3E+3. An explicit
  // negative section shows the value without its sign, as "(5.00)" does. Date serial 36526 is 1
  // January 2000.
  static const MaskCase cases[] = {
      {"#,##0.00", 1234567.891, "1,234,567.89"},
      {"#,##0.00", -5, "-5.00"},
      {"0.00;(0.00);\"zero\"", -5, "(5.00)"},
      {"0.00;(0.00);\"zero\"", 0, "zero"},
      {"0%", 0.256, "26%"},
      // Commas after the last digit scale; only a comma between digits groups.
      {"0,", 1234567, "1235"},
      {"#,##0,", 1234567, "1,235"},
      {"00000", 42, "00042"},
      // "?" after the point is a decimal place; a trailing zero there is a blank.
      {"0.??", 1.4, "1.4 "},
      {"dd/mm/yyyy", 36526, "01/01/2000"},
      {"h:mm AM/PM", 0.5, "12:00 PM"},
      {"h:mm AM/PM", 0.75, "6:00 PM"},
      {"[h]:mm:ss", 1.5, "36:00:00"},
      {"[h]", 0.52, "12"},
      {"[h]", 0.53, "12"},
      {"##,_b_y_t_e_s", 2048, "2.00 kb"},
      {"##,_b_y_t_e_s", 0, "0 bytes"},
      {"##,_b_y_t_e_s", 100.4, "100 bytes"},
      {"##,_b_y_t_e_s", 3 * 1048576.0, "3.00 Mb"},
      {"##,_b_y_t_e_s", 5 * 1073741824.0, "5.00 Gb"},
      // Four sections; text after a fourth ";" is dropped.
      {"0;0;0;@;\"x\"", 7, "7"},
      // A section given empty shows nothing.
      {"0.0;;\"z\"", -2, ""},
      {"0.00", 0.125, "0.13"},
      {"0", 2.5, "3"},
      {"0.00E+00", 1234, "1.23E+03"},
      {"0.00E+00", -0.000125, "-1.25E-04"},
      {"##0.0E+0", 12345, "12.3E+3"},
      {"\"Total: \"0", 3, "Total: 3"},
      {"0\\ \\k\\g", 3, "3 kg"},
      {"_(0_)", 3, " 3 "},
      {"**0", 3, "3"},
      {"[Red]0.0", 2, "2.0"},
      {"[$EUR-407] #,##0", 1500, "EUR 1,500"},
      {"[$abc] 0", 1, "$abc 1"},
      {"@", 12.5, "12.5"},
      {"", 12.5, "12.5"},
      {"General", 0.25, "0.25"},
      {"mmm d, yyyy", 36526, "Jan 1, 2000"},
      {"dddd, mmmm dd", 36526, "Saturday, January 01"},
      {"ddd mmmmm yy", 36526, "Sat J 00"},
      {"dd.mm.yyyy", 36526, "01.01.2000"},
      {"h:mm:ss a/p", 0.25, "6:00:00 a"},
      {"hh:mm am/pm", 0.0, "12:00 AM"},
      {"mm:ss.0", 1.0 / 86400 * 75.25, "01:15.3"},
      {"[mm]:ss", 1.0 / 24, "60:00"},
      {"[s]", 1.0 / 1440, "60"},
      {"h:mm:SS", 0.5 + 1.0 / 86400 * 62, "12:01:02"},
      {"d-mmm-y", 36526, "1-Jan-00"},
  };
  // All rows share this one assertion, so the mask and value are added to tell which row failed.
  for (const auto& c : cases) EXPECT_EQ(Fmt(c.mask, c.value), c.expected) << c.mask << " with " << c.value;
}

// With one section the minus goes in front of the whole rendered text, literals included, and does
// not use up a digit place: 42 is first padded to 00042.
TEST(ExcelMask, NegativeValueInPositiveSectionKeepsDigits) {
  EXPECT_EQ(Fmt("00000", -42), "-00042");
  EXPECT_EQ(Fmt("$#,##0", -5), "-$5");
  EXPECT_EQ(Fmt("0%", -0.5), "-50%");
}

TEST(ExcelMask, FractionsTextSectionsAndDateSystems) {
  static const MaskCase cases[] = {
      {"# ?/2", 1, "1    "},       {"# ?/100", 0.25, " 25/100"}, {"# ?/?", 1.5, "1 1/2"},
      {"# ?/?", 0.5, " 1/2"},       {"# ?" "?/??", 0.5, "  1/2 "}, {"?/8", 1.375, "11/8"},
      {"# ?/?", 0.99, "1    "},     {"# ?/?", -2.25, "-2 1/4"},    {"0.0;@", -1.5, "-1.5"},
      {"0;@\" x\"", -2, "-2"},      {"0;;", -5, ""},              {"[>=1000]#,##0,\"K\";0", 1500, "2K"},
  };
  for (const auto& c : cases) EXPECT_EQ(Fmt(c.mask, c.value), c.expected) << c.mask << " with " << c.value;
  // The flag is set after SetMask, so it has to take effect when a value is formatted. The date
  // part counts from 1904, while "[h]" stays at 0.5 * 24 = 12.
  TExcelMask m;
  m.SetMask("yyyy-mm-dd [h]:mm");
  m.Date1904 = true;
  EXPECT_EQ(m.FormatValue(0.5), "1904-01-01 12:00") << "elapsed time is not shifted";
  // UTF-8 masks: characters count, not bytes, and come back whole.
  std::string rubles;
  // Each sign takes three bytes in UTF-8. The mask is 252 characters but 752 bytes, so a limit of
  // 255 counted in bytes would refuse it.
  for (int i = 0; i < 250; ++i) rubles += "\u20bd";
  EXPECT_NO_THROW(m.SetMask("0 " + rubles));
  EXPECT_EQ(m.FormatValue(3), "3 " + rubles);
}

TEST(ExcelMask, ElapsedHoursDoNotRoundWhenMinutesFollow) {
  // 0.53 of a day is 12 hours and 43.2 minutes. Rounding the hours on their own would show 13:43.
  EXPECT_EQ(Fmt("[h]:mm", 0.53), "12:43");
  EXPECT_EQ(Fmt("[h]:mm:ss", 2.9999999), "72:00:00") << "rounded to the second shown";
  // 2.99998 days is 1.728 seconds short of 72 hours, enough to stay at 58 seconds. The value above
  // is short by less than a hundredth of a second and carries through to 72.
  EXPECT_EQ(Fmt("[h]:mm:ss", 2.99998), "71:59:58");
  EXPECT_EQ(Fmt("[m]:ss", 0.5 / 1440 * 3), "1:30");
}

TEST(ExcelMask, ZeroSectionKeepsItsPlaceholders) {
  EXPECT_EQ(Fmt("0.00;-0.00;0.00", 0), "0.00");
  // "#" shows no digit for zero, so the text begins with the decimal point, while the "0" in the
  // case above forces one.
  EXPECT_EQ(Fmt("#,##0;-#,##0;#.00", 0), ".00");
}

TEST(ExcelMask, ParsesTokensAndFlags) {
  TExcelMask m;
  m.SetMask("#,##0.00");
  const auto* s = m.GetSection(0);
  ASSERT_NE(s, nullptr);
  // The flags are compared as a whole, so an extra bit fails the test as well as a lacking one.
  EXPECT_EQ(s->Flags, TExcelMask::sfComma | TExcelMask::sfDecimal);
  EXPECT_EQ(s->DecimalPlaceholders, 2);
  // This has to stop the test on failure, because the index is used as a subscript on the next
  // line.
  ASSERT_GE(s->DecimalPointIndex, 0);
  EXPECT_EQ(s->Tokens[s->DecimalPointIndex].Kind, TExcelMask::tkDecimalPoint);
  EXPECT_EQ(s->Tokens[0].Kind, TExcelMask::tkIntStart);
  m.SetMask("[Blue]0;;0");
  EXPECT_EQ(m.GetSection(0)->Color, 5);
  // An empty section still exists, with no tokens. That is how a mask can show nothing for
  // negative values.
  ASSERT_NE(m.GetSection(1), nullptr);
  EXPECT_TRUE(m.GetSection(1)->Tokens.empty());
  EXPECT_EQ(m.GetSection(2)->Flags & TExcelMask::sfZeroSection, TExcelMask::sfZeroSection);
  m.SetMask("0,,,,,,");
  // Six commas are written, but the count stops at four.
  EXPECT_EQ(m.GetSection(0)->TrailingCommas, 4);
  m.SetMask("yy mm h mm s");
  // The spaces are tkChar tokens and are skipped, leaving one kind for each of the five fields.
  // The expected kinds are raw enum values, so renumbering the token kinds breaks this check.
  std::vector<int> kinds;
  for (const auto& t : m.GetSection(0)->Tokens)
    if (t.Kind != TExcelMask::tkChar) kinds.push_back(t.Kind);
  // mm is a month after the year, minutes after h; s turns nothing back.
  EXPECT_EQ(kinds, (std::vector<int>{6, 9, 17, 23, 25}));
}

TEST(ExcelMask, RefusesLongMasksAndSurvivesBrokenOnes) {
  TExcelMask m;
  m.SetMask("0.0");
  EXPECT_THROW(
      {
        try {
          m.SetMask(std::string(256, '0'));
        } catch (const EXLSError& e) {
          // EXPECT_THROW sees just the type, so the text is compared here, letter for letter, and
          // the exception is thrown on for the outer check.
          EXPECT_STREQ(e.what(), "Format string more than 255 characthers");
          throw;
        }
      },
      EXLSError);
  // A refused mask must leave the previous one in place and usable. 256 characters is the first
  // length refused; 255 still works below.
  EXPECT_EQ(m.Mask(), "0.0");
  EXPECT_EQ(m.FormatValue(2), "2.0");
  m.SetMask(std::string(255, '0'));
  EXPECT_EQ(m.FormatValue(1).size(), 255u);
  // Unterminated quotes and brackets, a trailing backslash.
  for (const char* bad : {"0\"abc", "[Red", "0\\", "\"", "[", "\\", "_", "*", "E+", "0.0E-"}) {
    m.SetMask(bad);
    EXPECT_NO_THROW(m.FormatValue(-12.5)) << bad;
  }
  // Output is capped.
  m.SetMask(std::string(200, '0') + "." + std::string(54, '0'));
  // The mask uses the full 255 characters, and 1e300 alone has 301 integer digits, so the output
  // could far outgrow the mask.
  EXPECT_LE(m.FormatValue(1e300).size(), TExcelMask::MaxOutput);
  // Here literals of 110, 110 and 8 characters stand between the digits, so the cap is also tried
  // where long quoted text makes up most of the output.
  m.SetMask("\"" + std::string(110, 'x') + "\"0\"" + std::string(110, 'y') + "\"0.0\"" + std::string(8, 'z') + "\"");
  EXPECT_LE(m.FormatValue(-5).size(), TExcelMask::MaxOutput);
  m.SetMask("yyyy");
  // No year can be given for such a value, so the date mask falls back to the General text.
  EXPECT_EQ(m.FormatValue(1e300), "1E+300");
}

