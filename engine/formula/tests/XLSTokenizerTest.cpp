// Formula tokenizer: token kinds and texts for both syntaxes, separators and
// lexical errors.
#include <gtest/gtest.h>

#include "engine/cells/FormatSettings.h"
#include "engine/core/XLSUtils.h"
#include "engine/formula/FormulaSettings.h"
#include "engine/formula/XLSTokenizer.h"
#include "platform/win/CodePage.h"

using namespace xls;

namespace {

// Turns the token list of a formula into one line of text, so that a whole lexing result is
// compared with a single string. Lex runs the tokenizer with an error handler that throws, and
// LexError turns the exception into its message, which lets the error cases use the same kind of
// table. The separators are shared settings, so a test that changes them does so through a guard
// object that puts them back at the end of its block.
std::string Narrow(const std::u16string& s) { return win::WideToMultiByte(s); }

// "kind:text kind:text ..." with the kind names shortened (no "tt").
std::string Lex(const std::u16string& text, bool ooc = false) {
  TXLSTokenizer t;
  // Throwing from the handler ends the lexing at the first error, so Lex returns no partial list.
  // The blank before the argument is written even if the argument is empty, hence expected texts
  // such as "error 16 " with a blank at the end.
  t.OnError = [](int code, const std::u16string& arg) {
    throw EXLSError("error " + std::to_string(code) + " " + Narrow(arg));
  };
  if (ooc) t.TokenizeOOC(text);
  else t.Tokenize(text);
  std::string out;
  for (int i = 0; i < t.Count(); ++i) {
    if (i) out += ' ';
    // Adding 2 to the name pointer steps over the "tt" prefix.
    out += std::string(XLSTokenTypeNames[t.Item(i).Kind] + 2) + ":" + Narrow(t.Item(i).Text);
  }
  // The flag can be set without a call of the handler, as for "1}", so it is shown after the
  // tokens read so far.
  if (t.ErrorFlag()) out += out.empty() ? "<flag>" : " <flag>";
  return out;
}

// The "no error: " prefix keeps a formula that lexes from matching an expected message, and shows
// its tokens in the failure output.
std::string LexError(const std::u16string& text, bool ooc = false) {
  try {
    return "no error: " + Lex(text, ooc);
  } catch (const std::exception& e) {
    return e.what();
  }
}

struct Separators {
  // The initialisers save both old values before the body overwrites them.
  Separators(char16_t list, char decimal) : OldList(ListSeparator()), OldDecimal(FormatSettings().DecimalSeparator) {
    ListSeparator() = list;
    FormatSettings().DecimalSeparator = decimal;
  }
  ~Separators() {
    ListSeparator() = OldList;
    FormatSettings().DecimalSeparator = OldDecimal;
  }
  char16_t OldList;
  char OldDecimal;
};

}  // namespace

// Unquoted names come out in upper case, while quoted sheet names and strings keep theirs. A
// function token includes its opening parenthesis, so only the closing one appears. References end
// at column IV and row 65536: A65537 is read as a name.
TEST(XLSTokenizer, SpreadsheetSyntax) {
  struct Case {
    const char16_t* text;
    const char* tokens;
  } cases[] = {
      {u"sum(a1:b2)", "Func:SUM Area:A1:B2 ParenR:)"},
      {u"'My Sheet'!$A$1", "SheetName:My Sheet Ref3d:$A$1"},
      // A doubled apostrophe in a quoted sheet name is one of the name.
      {u"'it''s'!A1+'''q'''!B2", "SheetName:it's Ref3d:A1 Add:+ SheetName:'q' Ref3d:B2"},
      {u"Sheet2!A1:B3", "SheetName:SHEET2 Area3d:A1:B3"},
      {u"'C:\\dir\\[book.xls]Sheet1'!A1", "Path:C:\\dir\\ File:book.xls SheetNameX:Sheet1 RefX:A1"},
      {u"'C:\\dir\\book.xls'!Total", "Path:C:\\dir\\book.xls NameX:TOTAL"},
      {u"AB12+ABC1", "Ref:AB12 Add:+ Name:ABC1"},
      {u"odf.sumproduct(a1)", "Func:ODF.SUMPRODUCT Ref:A1 ParenR:)"},
      {u"IV65536-A65537", "Ref:IV65536 Sub:- Name:A65537"},
      {u"A99999999999999999999", "Name:A99999999999999999999"},
      {u"IZ1", "Ref:IZ1"},
      {u"A1B", "Ref:A1 Name:B"},
      {u"A1:B", "Ref:A1 Name::B"},
      {u"1 &\"a\"", "Number:1 Space:  Concat:& String:a"},
      {u"1.5%<>2^3", "Number:1.5 Percent:% NE:<> Number:2 Power:^ Number:3"},
      {u"a<=b>=c<d>e=f", "Name:A LE:<= Name:B GE:>= Name:C LT:< Name:D GT:> Name:E EQ:= Name:F"},
      {u"(1)*2/3", "ParenL:( Number:1 ParenR:) Mul:* Number:2 Div:/ Number:3"},
      {u"IF(x,1,2)", "Func:IF Name:X ListSep:, Number:1 ListSep:, Number:2 ParenR:)"},
      {u"\u00e9t\u00e9+\u4e2d", "Name:\xc9T\xc9 Add:+ Name:?"},
      // The apostrophe inside a string neither ends it nor stops the upper-casing after it.
      {u"\"it's\"&a1", "String:it's Concat:& Ref:A1"},
      {u"#REF!+#N/A*#DIV/0!", "Error:#REF! Add:+ Error:#N/A Mul:* Error:#DIV/0!"},
      // Array constants: ";" ends a row only inside the braces; a lone "}" stops the lexing.
      {u"{1,-2;\"a\",TRUE}", "VectL:{ Number:1 ListSep:, Sub:- Number:2 ListSep:; String:a ListSep:, Name:TRUE VectR:}"},
      {u"1}", "Number:1 <flag>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Lex(c.text), c.tokens) << Narrow(c.text);
}

TEST(XLSTokenizer, SeparatorsInForce) {
  {
    // With a decimal comma, "2,5" is one number and the semicolon parts the arguments. The check
    // behind the block fails if the old separators do not come back.
    Separators s(u';', ',');
    EXPECT_EQ(Lex(u"SUM(1;2,5)"), "Func:SUM Number:1 ListSep:; Number:2,5 ParenR:)");
    EXPECT_EQ(Lex(u"a,b"), "Name:A,B");
  }
  EXPECT_EQ(Lex(u"SUM(1,2)"), "Func:SUM Number:1 ListSep:, Number:2 ParenR:)");
}

// Cell references count only inside brackets here: a bare A1 is a name, and an opening bracket
// with nothing after it adds no token and no error.
TEST(XLSTokenizer, BracketSyntax) {
  struct Case {
    const char16_t* text;
    const char* tokens;
  } cases[] = {
      {u"[.A1:.B2]", "Area:A1:B2"},
      {u"[.$A$1]+A1", "Ref:$A$1 Add:+ Name:A1"},
      {u"[$Sheet1.B2]", "SheetName:SHEET1 Ref3d:B2"},
      {u"[$'My Sheet'.A1:.C3]", "SheetName:My Sheet Area3d:A1:C3"},
      {u"1+[", "Number:1 Add:+"},
  };
  for (const Case& c : cases) EXPECT_EQ(Lex(c.text, true), c.tokens) << Narrow(c.text);
  EXPECT_EQ(LexError(u"A1]", true), "Unexpected character \"]\" in OOC formula");
  EXPECT_EQ(LexError(u"$A1", true), "error 16 ");
}

// A number must be followed by something that can end it: "1&" is an error, though the same text
// with a blank before the "&" lexes. Messages without "error" and a code do not come from the
// handler in Lex.
TEST(XLSTokenizer, LexicalErrors) {
  struct Case {
    const char16_t* text;
    const char* message;
  } cases[] = {
      {u"1.5.2", "error 12 1.5."},
      {u"1E", "error 12 1E"},
      {u"1E+", "error 12 1E"},
      {u"1E5E2", "error 12 1E5E"},
      {u"1E5.2", "error 12 1E5."},
      {u"1&\"a\"", "error 12 1&"},
      {u"\"abc", "error 5 \"abc"},
      {u"'a*b'!A1", "error 13 'a*"},
      {u"[]A1", "error 14 []A1"},
      {u"[book.xls", "error 14 [book.xls"},
      {u"1+!A1", "error 15 "},
      {u"$1", "error 16 "},
      {u"#FOO!", "error 1 #FOO!"},
      {u"1+.5", "Invalid name"},
  };
  for (const Case& c : cases) EXPECT_EQ(LexError(c.text), c.message) << Narrow(c.text);
}
