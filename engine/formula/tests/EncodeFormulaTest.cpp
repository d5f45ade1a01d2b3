// Formula encoder: token bytes of operators, operands, functions and spaces,
// operand classes, and the error messages of bad formulas.
#include <gtest/gtest.h>

#include "engine/formula/EncodeFormula.h"
#include "engine/formula/tests/FormulaTestUtil.h"

using namespace xls;
using namespace formula_test;

namespace {

// An encoder over a workbook with Sheet1..Sheet3 and the defined names Total and Rate.
struct Encoder {
  Encoder() {
    // Names are asked for in upper case. The index counts from 0 and the token holds it plus one,
    // so Total becomes 43 01. A result of -1 leads to the Unknown name error.
    E.OnNameLookup = [](const std::u16string& name, int& index) {
      index = name == u"TOTAL" ? 0 : name == u"RATE" ? 1 : -1;
    };
    // The callback captures this to reach Calls, so an Encoder must stay where it was built: a
    // copy's callback would still write to the first object.
    E.OnResolveExternal = [this](const std::u16string& path, const std::u16string& file, const std::u16string& sheet,
                                 const std::u16string& name, bool isSheet, int& extSheet, int& position) {
      // The question is recorded before it is answered, so Calls also holds those for which no
      // sheet is found.
      Calls.push_back(Narrow(path + u"|" + file + u"|" + sheet + u"|" + name + (isSheet ? u"|S" : u"|N")));
      // An empty path means a sheet of this workbook. An unknown one leaves both outputs
      // untouched, which the encoder reports as an unknown name.
      if (path.empty()) {
        for (int i = 0; i < 3; ++i)
          if (WideUpperCaseStr(sheet) == u"SHEET" + std::u16string(1, char16_t(u'1' + i))) {
            // The entry index is kept apart from the sheet position, so that the expected bytes
            // show which of the two was written: Sheet3 gives 0C, not 02.
            extSheet = 10 + i;
            position = i;
          }
      } else if (isSheet) {
        extSheet = 7;
        position = 1;
      } else if (name == u"EXTNAME") {
        // For an outside name the token holds the entry index and the position plus one, hence 08
        // 00 03 00.
        extSheet = 8;
        position = 2;
      }
    };
  }
  std::string operator()(const std::u16string& text, uint8_t cls = 0, int max = 8202) {
    // The array is larger than the default limit. The encoder is told only max, so the overflow
    // checks can lower it without a smaller array.
    uint8_t buf[9000];
    int n = E.Encode(text, cls, buf, max, false);
    return Hex(buf, static_cast<size_t>(n));
  }
  // A formula that encodes after all returns its bytes behind a prefix, which makes an expected
  // but missing error visible in the test output.
  std::string Error(const std::u16string& text, int max = 8202) {
    try {
      return "no error: " + (*this)(text, 0, max);
    } catch (const std::exception& e) {
      return e.what();
    }
  }
  TEncodeFormula E;
  std::vector<std::string> Calls;
};

}  // namespace

// Operands come first and operators follow, so 1+2*3 ends in 05 03. Whole numbers up to 65535 fit
// token 1E; 70000 needs the 8-byte token 1F. The class is added to the operand number: A1 is 24
// inside SUM, which takes references, and 44 inside ABS, which takes values. An argument left out
// in the middle is written as 16 and counted, so IF(A1,,2) has count 3, while SUM(1,) has count 1.
// A fixed function such as MID uses 41 without a count.
TEST(EncodeFormula, TokenBytes) {
  struct Case {
    const char16_t* text;
    const char* hex;
  } cases[] = {
      {u"1+2*3", "1E 01 00 1E 02 00 1E 03 00 05 03"},
      {u"(1+2)*3", "1E 01 00 1E 02 00 03 15 1E 03 00 05"},
      {u"A1 + 1", "44 00 00 00 C0 19 40 00 01 1E 01 00 19 40 00 01 03"},
      {u"SUM(A1:B2)", "25 00 00 01 00 00 C0 01 C0 42 01 04 00"},
      {u"PI()*2", "41 13 00 1E 02 00 05"},
      {u"IF(A1,,2)", "44 00 00 00 C0 16 1E 02 00 42 03 01 00"},
      {u"-+5", "1E 05 00 12 13"},
      {u"50%", "1E 32 00 14"},
      {u"1.0", "1E 01 00"},
      {u"70000", "1F 00 00 00 00 00 17 F1 40"},
      {u"1.5", "1F 00 00 00 00 00 00 F8 3F"},
      // Numbers in the exponent form the decoder writes, typed back.
      {u"1E+20", "1F 40 8C B5 78 1D AF 15 44"},
      {u"1.5E-07", "1F 76 83 0D F4 F5 21 84 3E"},
      {u"2e3-1", "1E D0 07 1E 01 00 04"},
      {u"$B$3+C$4+$D5", "44 02 00 01 00 44 03 00 02 40 03 44 04 00 03 80 03"},
      {u"IV65536", "44 FF FF FF C0"},
      {u"\"ab\"&\"\"", "17 02 01 61 00 62 00 17 00 01 08"},
      {u"TRUE<>FALSE", "1D 01 1D 00 0E"},
      {u"1=2", "1E 01 00 1E 02 00 0B"},
      {u"1<2", "1E 01 00 1E 02 00 09"},
      {u"1>=2", "1E 01 00 1E 02 00 0C"},
      {u"2^3", "1E 02 00 1E 03 00 07"},
      {u"6/3-1", "1E 06 00 1E 03 00 06 1E 01 00 04"},
      {u"#DIV/0!", "1C 07"},
      {u"Total*2", "43 01 00 00 00 1E 02 00 05"},
      {u"SUM(Rate)", "23 02 00 00 00 42 01 04 00"},
      {u"Sheet3!A1", "5A 0C 00 00 00 00 C0"},
      {u"'Sheet2'!B2:C3", "3B 0B 00 01 00 02 00 01 C0 02 C0"},
      {u"Sheet2!#REF!", "5C 0B 00 00 00 00 00"},
      {u"'C:\\d\\[b.xls]S'!A1", "5A 07 00 00 00 00 C0"},
      {u"'C:\\d\\b.xls'!ExtName", "59 08 00 03 00 00 00"},
      {u"SUM(A1)+MAX(B1,C1)", "24 00 00 00 C0 42 01 04 00 24 00 00 01 C0 24 00 00 02 C0 42 02 07 00 03"},
      // Three arguments make the fixed call that files hold; a variable function's count is checked too.
      {u"LEFT(A1)", "44 00 00 00 C0 42 01 73 00"},
      {u"ADDRESS(1,2)", "1E 01 00 1E 02 00 42 02 DB 00"},
      {u"MID(A1,2,3)", "44 00 00 00 C0 1E 02 00 1E 03 00 41 1F 00"},
      {u"SUM(1,)", "1E 01 00 42 01 04 00"},
      {u"SUM(1", "1E 01 00 42 01 04 00"},
      // Arguments after the sixth keep the class of the last one given.
      {u"CHOOSE(1,A1,A2,A3,A4,A5,A6,A7)",
       "1E 01 00 24 00 00 00 C0 24 01 00 00 C0 24 02 00 00 C0 24 03 00 00 C0 24 04 00 00 C0 24 05 00 00 C0 "
       "24 06 00 00 C0 42 08 64 00"},
      // No class bytes: each operand gets its default class.
      {u"HYPERLINK(A1)", "44 00 00 00 C0 42 01 67 01"},
      // A nested call resets the class for what follows it in the argument.
      {u"SUM(ABS(A1)+B1)", "44 00 00 00 C0 41 18 00 44 00 00 01 C0 03 42 01 04 00"},
      {u"TRANSPOSE(A1:B2)", "65 00 00 01 00 00 C0 01 C0 41 53 00"},
      {u" (1 )", "1E 01 00 19 40 04 01 19 40 02 01 15"},
  };
  // One encoder serves the whole table, so nothing from one formula, such as an operand class, may
  // carry over into the next.
  Encoder enc;
  for (const Case& c : cases) EXPECT_EQ(enc(c.text), c.hex) << Narrow(c.text);
  // The second argument is the class for the outermost operand: 20 turns the default 44 into 24,
  // and 60 makes the area token 65.
  EXPECT_EQ(enc(u"A1", 0x20), "24 00 00 00 C0");
  EXPECT_EQ(enc(u"A1:B2", 0x60), "65 00 00 01 00 00 C0 01 C0");
}

TEST(EncodeFormula, ResolverQuestions) {
  Encoder enc;
  enc(u"Sheet1!A1+'C:\\d\\[b.xls]S'!A1+'C:\\d\\b.xls'!ExtName");
  // Brackets split an outside reference into folder, file and sheet. Without them the whole file
  // name arrives as the path, the other two are empty, and the question is about a name. Unquoted
  // parts come in upper case and quoted ones as typed.
  std::vector<std::string> expected{"||SHEET1|A1|S", "C:\\d\\|b.xls|S|A1|S", "C:\\d\\b.xls|||EXTNAME|N"};
  EXPECT_EQ(enc.Calls, expected);
}

TEST(EncodeFormula, Errors) {
  // The message repeats the formula and then gives the reason behind a carriage return, so tests
  // that search for the reason have to allow for the formula in front of it.
  const std::string p = "Error in formula ";
  struct Case {
    const char16_t* text;
    std::string message;
  } cases[] = {
      {u"", p + "\rEmpty formula"},
      {u"   ", p + "   \rEmpty formula"},
      {u"ROUND(1)", p + "ROUND(1)\rWrong number of arguments for function ROUND"},
      {u"MID(A2,2)", p + "MID(A2,2)\rWrong number of arguments for function MID"},
      {u"LEFT(A1,1,2)", p + "LEFT(A1,1,2)\rWrong number of arguments for function LEFT"},
      {u"VLOOKUP(1,A1:B2)", p + "VLOOKUP(1,A1:B2)\rWrong number of arguments for function VLOOKUP"},
      {u"SUM(", p + "SUM(\rClosing paranthese missing in function"},
      {u"SUM(1,", p + "SUM(1,\rClosing paranthese missing in function"},
      {u"(1+2", p + "(1+2\rMissmatching parantheses"},
      {u"GOTO(1)", p + "GOTO(1)\rInvalid function name GOTO"},
      {u"ERROR.TYPE(A1)", p + "ERROR.TYPE(A1)\rInvalid function name ERROR.TYPE"},
      {u"DATEDIF(1,2,\"m\")", p + "DATEDIF(1,2,\"m\")\rInvalid function name DATEDIF"},
      {u"USDOLLAR(1)", p + "USDOLLAR(1)\rInvalid function name USDOLLAR"},
      {u"NOSUCH(1)", p + "NOSUCH(1)\rInvalid function name NOSUCH"},
      {u"Sheet9!A1", p + "Sheet9!A1\rUnknown name SHEET9"},
      {u"Sheet1!Total", p + "Sheet1!Total\rUnknown name SHEET1"},
      {u"Nobody+1", p + "Nobody+1\rUnknown name NOBODY"},
      {u"1.5.2", p + "1.5.2\rIllegal number"},
      {u"1E400", p + "1E400\rInvalid constant 1E400"},
      {u"\"abc", p + "\"abc\rMissing quote characther in string \"abc"},
      {u"{1}+1", p + "{1}+1\rArray constants can not be used here"},
      {u"1+*2", p + "1+*2\rInvalid constant *"},
      // Tokens that the grammar does not take are an error, not dropped.
      {u"1 2", p + "1 2\rUnexpected 2"},
      {u"SUM(A1 B1,C1)", p + "SUM(A1 B1,C1)\rUnexpected B1"},
      {u"SUM(A1 B1)", p + "SUM(A1 B1)\rUnexpected B1"},
      {u"\"a\"\"b\"", p + "\"a\"\"b\"\rUnexpected b"},
      {u"1,2", p + "1,2\rUnexpected ,"},
      {u"1)", p + "1)\rUnexpected )"},
      // An operand missing at the end.
      {u"1+", p + "1+\rOperand missing"},
      {u"-", p + "-\rOperand missing"},
      {u"#FOO!", p + "#FOO!\rInvalid constant #FOO!"},
      // A column past IV is refused, never taken as IV.
      {u"IZ1", p + "IZ1\rColumn IZ is past IV, the last column of a sheet"},
      {u"SUM(IW1:IW5)", p + "SUM(IW1:IW5)\rColumn IW is past IV, the last column of a sheet"},
      {u"A1:$IW$5", p + "A1:$IW$5\rColumn IW is past IV, the last column of a sheet"},
      {u"iz1+1", p + "iz1+1\rColumn IZ is past IV, the last column of a sheet"},
      {u"Sheet1!A1:IX2", p + "Sheet1!A1:IX2\rColumn IX is past IV, the last column of a sheet"},
      {u"'C:\\d\\[b.xls]S'!IW3", p + "'C:\\d\\[b.xls]S'!IW3\rColumn IW is past IV, the last column of a sheet"},
  };
  // The encoder is reused after each failure, so an error must not leave anything behind that
  // changes the next message.
  Encoder enc;
  for (const Case& c : cases) EXPECT_EQ(enc.Error(c.text), c.message) << Narrow(c.text);
  EXPECT_EQ(enc.Error(u"\"" + std::u16string(256, u'x') + u"\""),
            p + "\"" + std::string(256, 'x') + "\"\rStrings can have max 255 characthers");
  // The token is 3 bytes plus 255 characters of two bytes, 513 in all. Hex writes two digits per
  // byte with a space between bytes, which makes 513 * 3 - 1 characters.
  EXPECT_EQ(enc(u"\"" + std::u16string(255, u'x') + u"\"").size(), (3 + 510) * 3 - 1);
  // The formula needs 3 + 3 + 1 = 7 bytes, so a limit of 6 fails and 7 just fits. This message
  // does not repeat the formula, unlike those above.
  EXPECT_EQ(enc.Error(u"1+2", 6), "Formula buffer overflow.");
  EXPECT_EQ(enc.Error(u"1+2", 7), "no error: 1E 01 00 1E 02 00 03");
}

TEST(EncodeFormula, NestingIsBounded) {
  Encoder enc;
  // Parentheses at exactly the limit must still encode, which pins the bound from below.
  std::u16string ok = std::u16string(MaxFormulaNesting, u'(') + u"1" + std::u16string(MaxFormulaNesting, u')');
  EXPECT_EQ(enc.Error(ok).substr(0, 9), "no error:");
  // At this depth a parser that recursed without a limit could use up the stack, so the error has
  // to come while descending, before the missing closing parentheses are noticed.
  std::u16string deep(100000, u'(');
  EXPECT_EQ(enc.Error(deep), "Error in formula " + std::string(100000, '(') + "\rFormula nested too deeply");
  std::u16string calls;
  // Nested calls count towards the same kind of bound as parentheses. The calls are never closed,
  // yet the depth must be reported first.
  for (int i = 0; i < 1000; ++i) calls += u"ABS(";
  EXPECT_NE(enc.Error(calls).find("Formula nested too deeply"), std::string::npos);
  // Long chains of prefixes are no recursion and stay allowed.
  EXPECT_EQ(enc(std::u16string(3000, u'-') + u"1").size(), (3 + 3000) * 3 - 1);
}

TEST(EncodeFormula, BufferUntouchedOnError) {
  Encoder enc;
  uint8_t buf[16];
  std::fill(std::begin(buf), std::end(buf), 0xEE);
  // The formula fails at its very end, after valid tokens for 1+2, and 16 bytes would have held
  // them. The fill value must survive, so the caller's buffer may be written only once the whole
  // formula has been accepted.
  EXPECT_THROW(enc.E.Encode(u"1+2+", 0, buf, 16, false), EXLSError);
  for (uint8_t b : buf) EXPECT_EQ(b, 0xEE);
}

TEST(EncodeFormula, BooleanWords) {
  Encoder enc;
  // The words are set in lower case here and matched below in either case. They replace the
  // English ones, so a bare TRUE is then looked up as a defined name and fails.
  enc.E.SetTrueWord(u"wahr");
  enc.E.SetFalseWord(u"falsch");
  EXPECT_EQ(enc(u"WAHR"), "1D 01");
  EXPECT_EQ(enc(u"falsch"), "1D 00");
  EXPECT_EQ(enc.Error(u"TRUE"), "Error in formula TRUE\rUnknown name TRUE");
  // The function of that name is still there.
  EXPECT_EQ(enc(u"TRUE()"), "41 22 00");
}

// Array constants of cell formulas: the token, then after the last token the
// column count - 1, the row count - 1 and the values row by row.
TEST(EncodeFormula, ArrayConstants) {
  Encoder enc;
  // Without this switch a brace is refused with an error, as the Errors test expects.
  enc.E.AllowArrays = true;
  // Encode returns the length of the tokens alone. The values lie directly behind them in the same
  // buffer, and ArrayDataSize gives their length for the latest call, so it is read after Encode
  // and before the next one.
  auto encode = [&](const std::u16string& text) {
    uint8_t buf[512];
    int n = enc.E.Encode(text, 0, buf, sizeof buf, false);
    return Hex(buf, static_cast<size_t>(n)) + " | " + Hex(buf + n, static_cast<size_t>(enc.E.ArrayDataSize()));
  };
  EXPECT_EQ(encode(u"SUM({1,2;3,-4.5})"),
            "60 00 00 00 00 00 00 00 42 01 04 00 | 01 01 00 "
            "01 00 00 00 00 00 00 F0 3F 01 00 00 00 00 00 00 00 40 "
            "01 00 00 00 00 00 00 08 40 01 00 00 00 00 00 00 12 C0");
  // Two arrays write their blocks in the order of their tokens. The first header, 02 00 00, means
  // three columns and one row; the second, 00 00 00, is a single value.
  EXPECT_EQ(encode(u"{\"ab\",true,#N/A}&{0}"),
            "60 00 00 00 00 00 00 00 60 00 00 00 00 00 00 00 08 | 02 00 00 "
            "02 02 00 01 61 00 62 00 04 01 00 00 00 00 00 00 00 10 2A 00 00 00 00 00 00 00 "
            "00 00 00 01 00 00 00 00 00 00 00 00");
  const struct {
    const char16_t* text;
    const char* message;
  } errors[] = {
      {u"{1,2;3}", "Rows of an array constant differ in length"},
      {u"{A1}", "Invalid constant A1"},
      {u"{1,}", "Invalid constant }"},
      {u"{1", "Operand missing"},
      {u"{-\"a\"}", "Invalid constant a"},
  };
  for (const auto& e : errors) {
    // If nothing is thrown this stays empty and the comparison fails.
    std::string what;
    try {
      encode(e.text);
    } catch (const std::exception& x) {
      what = x.what();
    }
    EXPECT_EQ(what, "Error in formula " + Narrow(e.text) + "\r" + e.message) << Narrow(e.text);
  }
  // The data counts against the buffer.
  uint8_t small[12];
  // The token needs 8 bytes and would fit into 12, but the header and two numbers add 3 + 18 = 21
  // more.
  EXPECT_THROW(enc.E.Encode(u"{1,2}", 0, small, sizeof small, false), EXLSError);
}
