// Formula decoder and reference adjusters: token bytes of every version to
// text, encoder round trips, and in-place shifting of references.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/formula/DecodeFormula.h"
#include "engine/formula/EncodeFormula.h"
#include "engine/formula/FormulaSettings.h"
#include "engine/formula/tests/FormulaTestUtil.h"

using namespace xls;
using namespace formula_test;

namespace {

// Names: 1 MYFUNC, 2 Total; external-sheet entries name sheet "Sheet<index+1>"; sheets 0.. are Sheet1..
void Resolver(int kind, int index, int nameIndex, int, int, std::u16string& text) {
  // Kind 2 text goes in front of a reference just as it is returned, so it brings its own
  // exclamation mark. Kinds 3 and 4 return a bare sheet name, to which the decoder adds quotes and
  // the mark: index 1 gives My Sheet and decodes to 'My Sheet'!A1. An unknown name index throws,
  // and FunctionArguments expects that error to pass through the decoder unchanged.
  if (kind == 2) text = nameIndex < 0 ? u"Sheet" + Widen(std::to_string(index + 1)) + u"!" : u"[ext]Name";
  else if (kind == 3 || kind == 4) text = index == 1 ? u"My Sheet" : u"Sheet" + Widen(std::to_string(index + 1));
  else if (nameIndex == 1) text = u"MYFUNC";
  else if (nameIndex == 2) text = u"Total";
  else throw EXLSError("List index out of bounds (" + std::to_string(nameIndex - 1) + ")");
}

// Column and row default to -1, which stands for no cell. They matter to the relative tokens,
// which count from the cell that holds the formula.
std::string Decode(const std::string& hex, TExcelVersion v = xvExcel97, int col = -1, int row = -1,
                   int tokenLength = -1) {
  std::vector<uint8_t> t = Bytes(hex);
  std::u16string text;
  // The token length and the length of the whole buffer are passed separately, since the values of
  // array constants lie behind the last token. A negative tokenLength means that the bytes are
  // tokens to the end. The array tests pass 8, 12 or 20 so that the rest is read as array data.
  int len = tokenLength < 0 ? static_cast<int>(t.size()) : tokenLength;
  DecodeFormula(v, t.data(), len, 0, col, row, Resolver, text, static_cast<int>(t.size()));
  return Narrow(text);
}

// If nothing is thrown, the decoded text comes back behind a prefix, so a missing exception fails
// the comparison and shows what was decoded instead.
std::string DecodeError(const std::string& hex) {
  try {
    return "no error: " + Decode(hex);
  } catch (const std::exception& e) {
    return e.what();
  }
}

}  // namespace

// In this layout a cell is a row word and a column word, low byte first, and the top bits of the
// column word mark relative parts: 40 in the high byte for the column, 80 for the row. So 04 00 02
// C0 is row index 4, column index 2, both relative, giving C5, and with 40 alone it is C$5.
// Damaged tokens yield a text such as Truncated ptg[17] and do not throw. Token 42 counts its
// operands, and for function FF the name is one of them: count 2 gives MYFUNC(1).
TEST(DecodeFormula, Biff8Tokens) {
  struct Case {
    const char* hex;
    const char* text;
  } cases[] = {
      {"1E 01 00 1E 02 00 03", "1+2"},
      {"1E 01 00 1E 02 00 03 15", "(1+2)"},
      {"", "[ERROR]"},
      {"00 1E 01 00", "[ERROR]"},
      {"1E 01 00 1E 02 00 42 02 01 00", "IF(1,2)"},
      {"44 04 00 02 C0", "C5"},
      {"44 04 00 02 00", "$C$5"},
      {"24 04 00 02 40 44 04 00 02 80 05", "C$5*$C5"},
      {"25 00 00 01 00 00 C0 01 C0 19 10 00 00", "SUM(A1:B2)"},
      {"2B 00 00 00 00 00 00 00 00 2A 00 00 00 00 03", "#REF!+#REF!"},
      {"1E 05 00 12 13 14", "-+5%"},
      {"1F 00 00 00 00 00 00 F8 3F", "1.5"},
      {"1F 40 8C B5 78 1D AF 15 44", "1E+20"},
      {"1F 00 00 00 00 00 00 F0 7F", "#NUM!"},
      {"17 03 00 61 62 63 17 02 01 E9 00 3A 26 08", "\"abc\"&\"\xe9?\""},
      {"1D 01 1D 00 0B 1C 07 1C 2A 0E 0D", "TRUE=FALSE>#DIV/0!<>#N/A"},
      {"1E 01 00 16 1E 02 00 42 03 01 00", "IF(1,,2)"},
      {"41 13 00", "PI()"},
      {"17 01 00 61 1E 02 00 1E 03 00 41 1F 00", "MID(\"a\",2,3)"},
      {"1E 01 00 41 90 01", "?<400>?(1)"},
      {"23 01 00 00 00 1E 01 00 42 02 FF 00", "MYFUNC(1)"},
      {"23 02 00 00 00 1E 01 00 42 02 CA 00", "Total(1)"},
      {"5A 02 00 00 00 00 C0", "Sheet3!A1"},
      {"3B 01 00 00 00 01 00 00 C0 02 80", "Sheet2!A1:$C2"},
      {"3C 00 00 00 00 00 00", "Sheet1!#REF!"},
      {"39 00 00 01 00 00 00", "[ext]Name"},
      // Choose table and goto attributes produce nothing; their data is passed over.
      {"1E 01 00 19 04 01 00 08 00 0C 00 1E 05 00 19 08 03 00 1E 06 00 19 08 00 00 42 03 64 00",
       "CHOOSE(1,5,6)"},
      {"26 00 00 00 00 07 00 44 00 00 00 C0 29 02 00 44 00 00 00 C0", "A1"},
      {"01 00 00 00 00 1E 07 00", "7"},
      {"0F", "Unknown ptg[0F]"},
      {"1E 01 00 02 00 00 00 00", "Unknown ptg[02]"},
      {"1E 01 00 18 99 1E 02 00 03", "Unknown eptg[99]+2"},
      {"18 99", "Unknown eptg[99]"},
      {"18 06 00 00 00 00", "Sheet1"},
      {"17 05 01 61", "Truncated ptg[17]"},
      {"44 00", "Truncated ptg[44]"},
      {"19 04 05 00 00 00", "Truncated ptg[19]"},
      {"03", "<Val missing>"},
      {"13", "<Val missing>"},
      {"FF", "Unknown ptg[FF]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.hex), c.text) << c.hex;
}

TEST(DecodeFormula, RelativeTokensAgainstTheCell) {
  // From column 5, row 10 the offsets FFFF and FF both mean -1, which reaches column 4, row 9,
  // written E10. Decode takes the column before the row.
  EXPECT_EQ(Decode("2C FF FF FF C0", xvExcel97, 5, 10), "E10");
  // With 40 alone the row word is an absolute index, so 1 becomes $2, while the column is still
  // counted from the cell: 5 + 2 = 7, which is H.
  EXPECT_EQ(Decode("4C 01 00 02 40", xvExcel97, 5, 10), "H$2");
  EXPECT_EQ(Decode("2D FF FF 01 00 FF C0 01 C0", xvExcel97, 5, 10), "E10:G12");
  // Without a cell the base is -1; results wrap instead of running off the sheet.
  EXPECT_EQ(Decode("2C 00 00 00 C0"), "IV65536");
  // In the Excel 5.0 layout the flags share the row word: C005 is offset 5 with both parts
  // relative. Row 10 + 5 = 15 and column 2 + 3 = 5 give F16.
  EXPECT_EQ(Decode("2C 05 C0 03", xvExcel50, 2, 10), "F16");
}

// A call that asks for more operands than the tokens before it supplied throws, unlike damaged
// bytes, which decode to a text. Function FF with a count of 0 fails in the same way, because its
// name has to be among the operands.
TEST(DecodeFormula, FunctionArguments) {
  EXPECT_EQ(DecodeError("1E 01 00 42 02 01 00"), "Function arguments missing");
  EXPECT_EQ(DecodeError("41 35 00"), "Function arguments missing");
  EXPECT_EQ(DecodeError("42 00 FF 00"), "Function arguments missing");
  EXPECT_EQ(DecodeError("23 09 00 00 00"), "List index out of bounds (8)");
  EXPECT_EQ(Decode("1E 01 00 1E 02 00 10"), "1,2");
  // The separator is reached through a reference and outlives this test, so the old value is kept
  // and put back below. Otherwise later decodes would write semicolons between arguments.
  char16_t saved = CapturedListSeparator();
  CapturedListSeparator() = u';';
  // The captured separator applies between function arguments. The union operator, token 10, still
  // writes a comma, so both characters appear in one result.
  EXPECT_EQ(Decode("1E 01 00 1E 02 00 42 02 04 00 1E 01 00 1E 02 00 10 03"), "SUM(1;2)+1,2");
  CapturedListSeparator() = saved;
}

// Numbers that typed text may not call still name what files store under them.
TEST(DecodeFormula, FunctionsFormulasCannotCall) {
  // Token 41 holds just a function number, low byte first: 05 01 is 261. The number of operands
  // has to come from what the decoder knows about the function, which is why DATEDIF takes three
  // values here without a count in its token.
  struct Case {
    const char* hex;
    TExcelVersion version;
    const char* text;
  } cases[] = {
      {"44 00 00 00 C0 41 05 01", xvExcel97, "ERROR.TYPE(A1)"},
      {"17 07 00 6E 75 6D 66 69 6C 65 41 F4 00", xvExcel97, "INFO(\"numfile\")"},
      {"1E 01 00 1E 02 00 17 01 00 6D 41 5F 01", xvExcel97, "DATEDIF(1,2,\"m\")"},
      {"44 00 C0 00 41 05 01 1E 0A 00 05", xvExcel50, "ERROR.TYPE(A1)*10"},
      {"1E 01 00 41 D3 00", xvExcel97, "LENB(1)"},
      {"1E 01 00 1E 02 00 42 02 CC 00", xvExcel97, "USDOLLAR(1,2)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.hex, c.version), c.text) << c.hex;
  // Variable ones carry no count for a fixed token.
  EXPECT_EQ(DecodeError("1E 01 00 41 36 00"), "Function arguments missing");
}

TEST(DecodeFormula, ArrayConstants) {
  // The token takes 8 bytes and holds no values. Its data starts behind the last token: a byte
  // with the columns less one, a word with the rows less one, then the values, each led by a type
  // byte. A number, Boolean, error or empty value fills 8 more bytes; a string has a length word,
  // a flag byte and its characters. So 01 01 00 announces four values.
  const std::string arr = "20 00 00 00 00 00 00 00 ";
  // Excel 5.0 counts the columns and rows as they are (Gnumeric's SUM({1,2;3,4})).
  EXPECT_EQ(Decode("60 01 01 00 00 00 00 00 42 01 04 00 02 02 00 01 00 00 00 00 00 00 F0 3F 01 00 00 00 00 00 00 00 "
                   "40 01 00 00 00 00 00 00 08 40 01 00 00 00 00 00 00 10 40",
                   xvExcel50, -1, -1, 12),
            "SUM({1,2;3,4})");
  // 2 columns, 2 rows, stored row by row.
  EXPECT_EQ(Decode(arr + "01 01 00 01 00 00 00 00 00 00 F0 3F 02 01 00 00 61 04 01 00 00 00 00 00 00 00 "
                         "10 07 00 00 00 00 00 00 00",
                   xvExcel97, -1, -1, 8),
            "{1,\"a\";TRUE,#DIV/0!}");
  // Two arrays in one formula take their blocks in order.
  EXPECT_EQ(Decode(arr + arr + "42 02 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 02 02 00 01 62 00 63 00", xvExcel97,
                   -1, -1, 20),
            "SUM({},{\"bc\"})");
  // An unknown value type leaves the size of the value open, so decoding stops with a text in
  // place of the formula and does not guess where the next value starts.
  EXPECT_EQ(Decode(arr + "00 00 00 03 00 00 00 00 00 00 00 00", xvExcel97, -1, -1, 8), "Bad element ID#3 in array");
  // The header claims 6 columns and 65536 rows, but a single type byte follows. The data has to be
  // checked against the buffer length while it is read, since the counts may promise far more than
  // is there.
  EXPECT_EQ(Decode(arr + "05 FF FF 01", xvExcel97, -1, -1, 8), "Array data missing");
  EXPECT_EQ(Decode(arr, xvExcel97, -1, -1, 8), "Array data missing");
  // The string claims 65535 characters while one byte is left, so the length must be checked
  // before the characters are read.
  EXPECT_EQ(Decode(arr + "00 00 00 02 FF FF 01 61", xvExcel97, -1, -1, 8), "Array data missing");
}

// The same token numbers have other sizes in older versions, so the version decides how far each
// token is stepped over. Excel 5.0 uses a row word with flags and one column byte; its sheet
// references hold a signed entry index and a first and last sheet, where 0 and 2 give
// Sheet1:Sheet3 and FFFF gives [DELETED]. Versions 2.1 and 3.0 store function numbers in one byte,
// and the 2.1 attribute token has one data byte, not two.
TEST(DecodeFormula, OlderLayouts) {
  struct Case {
    const char* hex;
    TExcelVersion version;
    const char* text;
  } cases[] = {
      {"44 04 C0 02", xvExcel50, "C5"},
      {"25 00 00 01 C0 00 01 17 02 61 62 08", xvExcel50, "$A$1:B2&\"ab\""},
      {"3A FF FF 00 00 00 00 00 00 00 00 01 00 01 00 00 C0 00", xvExcel50, "'My Sheet'!A1"},
      {"3B FF FF 00 00 00 00 00 00 00 00 00 00 02 00 00 C0 01 C0 00 01", xvExcel50, "Sheet1:Sheet3!A1:B2"},
      {"3C FF FF 00 00 00 00 00 00 00 00 FF FF FF FF 00 00 00", xvExcel50, "[DELETED]!#REF!"},
      {"23 01 00 00 00 00 00 00 00 00 00 00 00 00 00", xvExcel50, "MYFUNC"},
      {"39 FF FF 00 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00 00 00 00 00 00 00", xvExcel50, "Total"},
      {"1E 01 00 21 18 1E 02 00 22 02 04", xvExcel30, "SUM(ABS(1),2)"},
      {"1E 01 00 1E 02 00 22 02 04", xvExcel21, "SUM(1,2)"},
      {"19 10 00 1E 01 00", xvExcel21, "1"},
      {"23 00 00 00 00 00 00 00 00 00 00", xvExcel40, "[NAME]"},
      {"23 00 00 00 00 00 00 00 00 00 00 1A 00 00 00 00 00 00 00 00 00 00 23 00 00 00 00 00 00 00 00 00 00 1B 00 00 00 00 03", xvExcel40,
       "[NAME]+[EXTERNNAME]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.hex, c.version), c.text) << c.hex;
}

// Formulas the encoder writes decode to the text they came from.
TEST(DecodeFormula, EncoderRoundTrip) {
  // Each text must already be in the form the decoder writes, with no spaces and with upper case
  // functions, because the result is compared character by character.
  const char16_t* formulas[] = {
      u"1+2*3", u"(1+2)*3", u"-A1%", u"SUM(A1:B2,$C$3,D$4)", u"IF(A1>0,\"pos\",IF(A1<0,\"neg\",\"zero\"))",
      u"Sheet2!A1+Sheet3!$B$2:C3", u"'My Sheet'!A1", u"TRUE<>FALSE", u"#N/A", u"Total*2", u"CONCATENATE(\"a\",\"b\")",
      u"ROUND(PI(),2)", u"2^-1", u"1.5E+20", u"70000", u"IF(A1,,2)", u"A1&\"x\"&B2", u"NOW()", u"INDEX(A1:C3,2,2)",
  };
  TEncodeFormula enc;
  // The encoder asks for names in upper case and expects an index counted from 0, with -1 for
  // unknown. The token stores that index plus one, so 1 here meets nameIndex 2 in the resolver
  // below.
  enc.OnNameLookup = [](const std::u16string& n, int& i) { i = n == u"TOTAL" ? 1 : -1; };
  enc.OnResolveExternal = [](const std::u16string&, const std::u16string&, const std::u16string& sheet,
                             const std::u16string&, bool, int& ext, int& pos) {
    // An unquoted sheet name arrives in upper case and a quoted one as it was typed, which is why
    // SHEET2 and My Sheet are compared in different forms.
    if (sheet == u"SHEET2") ext = pos = 1;
    if (sheet == u"SHEET3") ext = pos = 2;
    if (sheet == u"My Sheet") ext = pos = 3;
  };
  // Sheet text is placed in front of the reference unchanged, so the quotes around My Sheet have
  // to be supplied here. Index 3 is the entry the callback above handed to the encoder.
  auto resolver = [](int kind, int index, int nameIndex, int, int, std::u16string& text) {
    if (kind == 2) text = index == 3 ? u"'My Sheet'!" : u"Sheet" + Widen(std::to_string(index + 1)) + u"!";
    else text = nameIndex == 2 ? u"Total" : u"?";
  };
  for (const char16_t* f : formulas) {
    uint8_t buf[512];
    std::u16string text;
    std::u16string source = f;
    if (source == u"1.5E+20") {
      // The tokenizer has no exponent; the value comes in from a file.
      double v = 1.5e20;
      buf[0] = ptgNum;
      // The value starts one byte behind the token number, where a double need not be aligned, so
      // it is copied bytewise. Token and value make the 9 bytes passed on.
      std::memcpy(buf + 1, &v, 8);
      DecodeFormula(xvExcel97, buf, 9, 0, -1, -1, resolver, text);
      EXPECT_EQ(Narrow(text), "1.5E+20");
      continue;
    }
    int n = enc.Encode(source, 0, buf, sizeof buf, false);
    DecodeFormula(xvExcel97, buf, n, 0, -1, -1, resolver, text);
    EXPECT_EQ(Narrow(text), Narrow(source == u"Total*2" ? u"Total*2" : source)) << Narrow(source);
  }
}

// Quotes are needed where the bare name could be read as something else: AB12 looks like a cell,
// 1st starts with a digit, and a dot, hyphen, space or letter outside ASCII also calls for them.
// Sheet1 stays bare although it too is letters and digits. A quote inside the name is doubled.
TEST(DecodeFormula, SheetNameQuoting) {
  struct Case {
    const char16_t* name;
    const char16_t* text;
  } cases[] = {{u"Sheet1", u"Sheet1"},   {u"My Sheet", u"'My Sheet'"}, {u"1st", u"'1st'"},
               {u"AB12", u"'AB12'"},     {u"a.b", u"'a.b'"},           {u"Data_2", u"Data_2"},
               {u"x-y", u"'x-y'"},       {u"\u00c4rger", u"'\u00c4rger'"}, {u"it's", u"'it''s'"}};
  for (const Case& c : cases) EXPECT_EQ(Narrow(QuoteSheetName(c.name)), Narrow(c.text));
}

TEST(ReferenceAdjusting, ConvertSharedFormula) {
  std::vector<uint8_t> t = Bytes("4C FF FF FF C0 2D 00 00 02 00 01 C0 00 00 03");
  // Here the row comes before the column, the reverse of DecodeFormula. From row 10, column 5 the
  // first token becomes row 9, column 4, and its number changes from 4C to 44. In the area, the
  // second corner has no relative flags and stays as it is.
  ConvertSharedFormula(true, t.data(), static_cast<int>(t.size()), 10, 5);
  EXPECT_EQ(Hex(t), "44 09 00 04 C0 25 0A 00 02 00 06 C0 00 00 03");
  std::vector<uint8_t> t5 = Bytes("4C FF C0 FF");
  // The low byte FF of the row word counts back by one: row 10 becomes 9, not 265. The flag bits
  // C0 in the high byte must survive the conversion.
  ConvertSharedFormula(false, t5.data(), 4, 10, 5);
  EXPECT_EQ(Hex(t5), "44 09 C0 04");
  std::vector<uint8_t> bad = Bytes("4C FF FF FF C0 FF");
  // The inner handler checks the message and throws again, so that the outer macro still sees the
  // exception. Swallowing it there would fail the check.
  EXPECT_THROW(
      try { ConvertSharedFormula(true, bad.data(), 6, 1, 1); } catch (const EXLSError& e) {
        EXPECT_STREQ(e.what(), "Unknown ptg[FF] in Shared Formula");
        throw;
      },
      EXLSError);
  // The first token is valid, yet it must be unchanged: the whole formula has to be checked before
  // anything is written, or a failure would leave it half converted.
  EXPECT_EQ(Hex(bad), "4C FF FF FF C0 FF");
  EXPECT_THROW(SharedFormulaReferences(true, bad.data(), 6), EXLSError);

  // The places found once serve every cell: each copy becomes what the
  // conversion in one step makes of it at that cell, in both layouts.
  struct Case {
    bool biff8;
    const char* tokens;
  };
  const Case cases[] = {{true, "4C FF FF FF C0 2D 00 00 02 00 01 C0 00 00 03 1E 05 00 4C 01 00 00 80 05"},
                        {false, "4C FF C0 FF 2D 02 00 03 00 FE 01 03 4C 05 80 00"}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> shared = Bytes(c.tokens);
    const int n = static_cast<int>(shared.size());
    const std::vector<uint32_t> places = SharedFormulaReferences(c.biff8, shared.data(), n);
    // An area has two corners but counts as one place, so both layouts give three.
    EXPECT_EQ(places.size(), 3u) << c.tokens;
    // The last pair is the bottom right cell of a BIFF8 sheet, where offsets have to wrap. In both
    // layouts the two ways of converting are compared with each other, not with fixed bytes.
    for (auto [row, col] : {std::pair{0, 0}, std::pair{10, 5}, std::pair{65535, 255}}) {
      std::vector<uint8_t> once = shared, twice = shared;
      ConvertSharedFormula(c.biff8, once.data(), n, row, col);
      ConvertSharedFormula(c.biff8, twice.data(), places, row, col);
      EXPECT_EQ(Hex(twice), Hex(once)) << c.tokens << " at " << row << "," << col;
    }
  }
}

TEST(ReferenceAdjusting, AdjustCell) {
  std::vector<uint8_t> t = Bytes("44 00 00 00 C0");
  // A reference pushed above row 1 turns into the error token of the same class, 44 to 4A. Both
  // are 5 bytes long, so the formula keeps its length and the tokens behind it stay in place. The
  // old operand bytes are left alone.
  AdjustCell(true, t.data(), 5, false, false, -1, 0);
  EXPECT_EQ(Hex(t), "4A 00 00 00 C0");
  // Only relative parts move; keep-rows holds rows; adjust-all moves absolute parts too.
  t = Bytes("44 02 00 01 40 25 00 00 03 00 00 C0 01 00 3A 00 00 05 00 02 80");
  // The shift is two rows and three columns. In the first token only the column is relative, so
  // column 1 becomes 4 and row index 2 stays; in the last only the row is, so 5 becomes 7.
  AdjustCell(true, t.data(), static_cast<int>(t.size()), false, false, 2, 3);
  EXPECT_EQ(Hex(t), "44 02 00 04 40 25 02 00 03 00 03 C0 01 00 3A 00 00 07 00 02 80");
  // This call works on the result of the previous one. Rows are held, so the 5 has no effect,
  // while columns go up by one even where they are absolute: 02 80 becomes 03 80.
  AdjustCell(true, t.data(), static_cast<int>(t.size()), true, true, 5, 1);
  EXPECT_EQ(Hex(t), "44 02 00 05 40 25 02 00 03 00 04 C0 02 00 3A 00 00 07 00 03 80");
  t = Bytes("3B 00 00 00 00 00 00 FF C0 FF C0");
  // Column FF is the last one, so one step right makes the area an error token, 3D for 3B, again
  // with its operands untouched.
  AdjustCell(true, t.data(), 11, false, false, 0, 1);
  EXPECT_EQ(Hex(t), "3D 00 00 00 00 00 00 FF C0 FF C0");
  // BIFF5 layout: rows end at 16383 and the flags sit in the row word.
  t = Bytes("24 FF FF 00");
  // Without its two flag bits the row word FFFF is 3FFF, row 16383. One more row leaves the sheet,
  // where plain addition on the word would have spilled over.
  AdjustCell(false, t.data(), 4, false, false, 1, 0);
  EXPECT_EQ(Hex(t), "2A FF FF 00");
  t = Bytes("44 05 00 00 C0 FF");
  EXPECT_THROW(AdjustCell(true, t.data(), 6, false, false, 1, 0), EXLSError);
  EXPECT_EQ(Hex(t), "44 05 00 00 C0 FF");
}

TEST(ReferenceAdjusting, InsertAndDeleteRowsAndColumns) {
  TEncodeFormula enc;
  // Encodes at the A1 level, shifts the tokens in place and decodes them again, so cases can be
  // written as formulas. No resolver is needed because the cases use neither names nor sheets.
  auto run = [&](const char16_t* formula, int firstCol, int firstRow, int colDelta, int rowDelta) {
    uint8_t buf[256];
    int n = enc.Encode(formula, 0, buf, sizeof buf, false);
    AdjustInsertDelete(true, buf, n, firstCol, firstRow, colDelta, rowDelta);
    std::u16string text;
    DecodeFormula(xvExcel97, buf, n, 0, -1, -1, nullptr, text);
    return Narrow(text);
  };
  struct Case {
    const char16_t* formula;
    // Positions count from 0, and a negative delta deletes that many rows or columns starting at
    // the first one. With firstRow 2 and rowDelta -2, indexes 2 and 3 go: A5 becomes A3, A1:A4
    // shrinks to A1:A2, and A3:A4 has nothing left and becomes #REF!. A single cell pushed off the
    // sheet is an error too, but an area's end stops at the last row. Absolute references move as
    // well, since the cells themselves move.
    int firstCol, firstRow, colDelta, rowDelta;
    const char* result;
  } cases[] = {
      {u"SUM(A1:A3)+A5", 255, 2, 0, 2, "SUM(A1:A5)+A7"},
      {u"$A$5+A$5+$A5+A2", 255, 2, 0, 2, "$A$7+A$7+$A7+A2"},
      {u"A65535+A1:A65536", 255, 2, 0, 2, "#REF!+A1:A65536"},
      // Rows 3 and 4 deleted.
      {u"A1+A3+A4+A5+$B$6", 255, 2, 0, -2, "A1+#REF!+#REF!+A3+$B$4"},
      {u"SUM(A1:A4)+SUM(A3:A6)+SUM(A3:A4)", 255, 2, 0, -2, "SUM(A1:A2)+SUM(A3:A4)+SUM(#REF!)"},
      // Columns B and C deleted, then two columns inserted before B.
      {u"A1+B1+D1+$E$1:F2", 1, 65535, -2, 0, "A1+#REF!+B1+$C$1:D2"},
      {u"A1+B1+IV1", 1, 65535, 2, 0, "A1+D1+#REF!"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(run(c.formula, c.firstCol, c.firstRow, c.colDelta, c.rowDelta), c.result) << Narrow(c.formula);

  // 3-D references move only when they point at the sheet that changes.
  std::vector<uint8_t> t = Bytes("3A 00 00 05 00 00 C0 3A 01 00 05 00 00 C0");
  AdjustInsertDelete(true, t.data(), 14, 255, 0, 0, 1, [](int ext) { return ext == 1; });
  EXPECT_EQ(Hex(t), "3A 00 00 05 00 00 C0 3A 01 00 06 00 00 C0");
  // Tokens held by another sheet: their plain references are not the changed sheet's.
  t = Bytes("44 05 00 00 C0 3A 01 00 05 00 00 C0");
  AdjustInsertDelete(true, t.data(), 12, 255, 0, 0, 1, [](int ext) { return ext == 1; }, false);
  EXPECT_EQ(Hex(t), "44 05 00 00 C0 3A 01 00 06 00 00 C0");
  // BIFF5 3-D references of this workbook (negative entry index) to sheet 1
  // alone move; one to sheets 0 to 1 and one of another workbook stay.
  const char* ref3d5 = "3A FF FF 00 00 00 00 00 00 00 00 01 00 01 00 05 C0 00 "
                       "3A FF FF 00 00 00 00 00 00 00 00 00 00 01 00 05 C0 00 "
                       "3A 00 00 00 00 00 00 00 00 00 00 01 00 01 00 05 C0 00";
  t = Bytes(ref3d5);
  // The length is three tokens of 18 bytes. The last argument is the index of the changed sheet:
  // this layout stores sheet numbers in the token itself, so no predicate on an entry index is
  // passed.
  AdjustInsertDelete(false, t.data(), 54, 255, 0, 0, 1, nullptr, false, 1);
  EXPECT_EQ(Hex(t), "3A FF FF 00 00 00 00 00 00 00 00 01 00 01 00 06 C0 00 "
                    "3A FF FF 00 00 00 00 00 00 00 00 00 00 01 00 05 C0 00 "
                    "3A 00 00 00 00 00 00 00 00 00 00 01 00 01 00 05 C0 00");
  // BIFF5 layout: flags in the row word, one column byte.
  t = Bytes("44 04 C0 02 25 01 00 05 40 01 03");
  // Two rows go in at row index 2. Row 4 becomes 6, while the area starting at row 1 grows from
  // row 5 to 7; the flags C0 and 40 in the high bytes have to stay.
  AdjustInsertDelete(false, t.data(), 11, 255, 2, 0, 2);
  EXPECT_EQ(Hex(t), "44 06 C0 02 25 01 00 07 40 01 03");
  t = Bytes("44 05 00 00 C0 FF");
  EXPECT_THROW(AdjustInsertDelete(true, t.data(), 6, 255, 0, 0, 1), EXLSError);
  // As with the other adjusters, an unknown token further on must leave the earlier valid ones
  // unwritten.
  EXPECT_EQ(Hex(t), "44 05 00 00 C0 FF");
}

// Offsets counted from a base cell (validations, conditional formats): the
// references reached from the old base follow the change and are counted
// again from the new base, where the result is decoded.
TEST(ReferenceAdjusting, OffsetTokensFollowRowsAndColumnsFromTheirBaseCell) {
  struct Case {
    const char* hex;
    // The base may move with the change, and then even references that stay put need new offsets.
    // In the first case a row goes in at index 5 and the base goes from row 7 to 8: A4 stays at
    // index 3, so its offset changes from -4 to -5, while A$6 holds an absolute row and becomes
    // A$7.
    int baseCol, baseRow, newBaseCol, newBaseRow, firstCol, firstRow, colDelta, rowDelta;
    const char* result;
  } cases[] = {
      // From H8: A4, A5:A6 and A$6 (absolute row 5).
      {"2C FC FF F9 C0 2D FD FF FE FF F9 C0 F9 C0 03 2C 05 00 F9 40 03", 7, 7, 7, 8, 255, 5, 0, 1, "A4+A5:A7+A$7"},
      {"2C FC FF F9 C0 2D FD FF FE FF F9 C0 F9 C0 03 2C 05 00 F9 40 03", 7, 7, 7, 5, 255, 3, 0, -2, "#REF!+A4:A4+A$4"},
      {"2C FC FF F9 C0 2D FD FF FE FF F9 C0 F9 C0 03 2C 05 00 F9 40 03", 7, 7, 9, 7, 1, 65535, 2, 0, "A4+A5:A6+A$6"},
      {"2C FC FF F9 C0", 7, 7, 6, 7, 0, 65535, -1, 0, "#REF!"},
      // Rows below the base and the target, and above both.
      {"2C FC FF F9 C0", 7, 7, 7, 7, 255, 20, 0, 3, "A4"},
      {"2C FC FF F9 C0", 7, 7, 7, 10, 255, 0, 0, 3, "A7"},
      // Offsets wrap as the sheet does: from H1 one row up is the last row,
      // which an insertion pushes off the sheet.
      {"2C FF FF 00 C0", 7, 0, 7, 1, 255, 0, 0, 1, "#REF!"},
      // 190 columns to the left are 66 to the right in the 8-bit offset.
      {"2C 00 00 42 C0", 200, 0, 201, 0, 100, 65535, 1, 0, "K1"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> t = Bytes(c.hex);
    AdjustOffsetsInsertDelete(t.data(), static_cast<int>(t.size()), c.baseCol, c.baseRow, c.newBaseCol, c.newBaseRow,
                              c.firstCol, c.firstRow, c.colDelta, c.rowDelta);
    std::u16string text;
    // Decoding from the new base is what proves the recount: an offset still counted from the old
    // base would name a different cell.
    DecodeFormula(xvExcel97, t.data(), static_cast<int>(t.size()), 0, c.newBaseCol, c.newBaseRow, nullptr, text);
    EXPECT_EQ(Narrow(text), c.result) << c.hex << " from " << c.baseCol << "," << c.baseRow;
  }
  std::vector<uint8_t> bad = Bytes("2C FC FF F9 C0 FF");
  EXPECT_THROW(AdjustOffsetsInsertDelete(bad.data(), 6, 7, 7, 7, 8, 255, 5, 0, 1), EXLSError);
}

TEST(ReferenceAdjusting, ArrayDataSize) {
  const std::string arr = "20 00 00 00 00 00 00 00 ";
  std::vector<uint8_t> t = Bytes(arr + "00 01 00 01 00 00 00 00 00 00 F0 3F 01 00 00 00 00 00 00 00 40");
  // Three header bytes give one column and two rows, and two numbers of 9 bytes follow: 3 + 18 =
  // 21. The 8 token bytes are not counted.
  EXPECT_EQ(FormulaArrayDataSize(t.data(), 8, static_cast<int>(t.size())), 21);
  t = Bytes(arr + "00 00 00 02 02 00 01 61 00 62 00 FF");
  // The string takes a type byte, a length word, a flag byte and two characters of two bytes: 3 +
  // 8 = 11. The FF behind it belongs to no value and must not be counted.
  EXPECT_EQ(FormulaArrayDataSize(t.data(), 8, static_cast<int>(t.size())), 11);
  t = Bytes(arr + "00 00 00 02 FF 00 01 61 00");
  EXPECT_THROW(FormulaArrayDataSize(t.data(), 8, static_cast<int>(t.size())), EXLSError);
  t = Bytes("1E 01 00 30");
  // Token 30 is not one that can be stepped over, so whether arrays follow cannot be told and the
  // call throws instead of returning 0.
  EXPECT_THROW(FormulaArrayDataSize(t.data(), 4, 4), EXLSError);
}
