// Formulas checked by other programs: a workbook of formula cells written with
// our tokens is read by Gnumeric and LibreOffice, which must show the same text
// and compute the same values as from the formula text typed in; tokens that
// xlwt and LibreOffice write decode to text that encodes back to those tokens.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "engine/formula/FormulaHandler.h"
#include "engine/formula/tests/FormulaTestUtil.h"
#include "engine/formula/tests/TestWorkbook.h"

using namespace xls;
using namespace formula_test;

namespace {

// Formulas of column E of Sheet1; otherSheet ones refer to other sheets or to
// the workbook's names, which a typed single sheet does not have.
struct FormulaCase {
  // Also the key looked up in OurText, GnumericText and GnumericTypedDiffers, so an entry there
  // must repeat the text byte for byte, blanks and quotes included.
  const char* text;
  bool otherSheet = false;
};

// Where the text differs from the one written: Gnumeric shows the precedence of
// "^" and unary minus with parentheses, and nobody needs the quotes of 'Sheet2'.
const std::map<std::string, std::string> OurText = {{"'Sheet2'!A2*2", "Sheet2!A2*2"}};
// Each formula missing from this table is expected back unchanged, apart from case and blanks
// outside strings. The Excel 5.0 test leaves out the formulas listed here instead of translating
// them.
const std::map<std::string, std::string> GnumericText = {
    {"2^3^2", "(2^3)^2"}, {"-2^2", "(-2)^2"}, {"--A1", "-(-A1)"}, {"'Sheet2'!A2*2", "Sheet2!A2*2"}};
// Typed into Gnumeric, "^" groups from the right; the file format groups from the left.
const std::set<std::string> GnumericTypedDiffers = {"2^3^2"};

// The position in this table is the zero-based row of the formula in column E, the line in
// texts.txt and the index into Tokens and Decoded. The first five formulas share their rows with
// the data in columns A to C.
const FormulaCase Formulas[] = {
    {"1+2*3"}, {"(1+2)*3"}, {"2^3^2"}, {"-2^2"}, {"-A1"}, {"+A1"}, {"--A1"}, {"50%"}, {"A1%"}, {"1/4"},
    {"7-2-1"}, {"10/2/5"}, {"1.5+2.25"}, {"70000*2"}, {"0.5+0.25"}, {"65535+1"}, {"123456789*1000"},
    {"A1+B1"}, {"A1*B2-C3"}, {"$A$1+B$2+$C3"}, {"SUM(A1:C5)"}, {"SUM(A1,B2,C3)"}, {"SUM(A1:A5,B1)"},
    {"SUM($A$1:$B$5)"}, {"AVERAGE(A1:A5)"}, {"MIN(A1:C5)"}, {"MAX(B1:B5)"}, {"COUNT(A1:C5)"},
    {"COUNTA(A1:C5)"}, {"PRODUCT(A1:A4)"}, {"IF(A1>0,\"pos\",\"neg\")"}, {"IF(A1<0,1,IF(A2=2,2,3))"},
    {"CHOOSE(2,A1,A2,A3)"}, {"CHOOSE(A3,\"a\",\"b\",\"c\")"}, {"AND(A1>0,B1>0)"}, {"OR(A1>5,B1>5)"},
    {"NOT(A1=1)"}, {"TRUE"}, {"FALSE"}, {"TRUE()+FALSE()"}, {"ABS(C1)"}, {"INT(C1)"}, {"ROUND(C3,1)"},
    {"ROUNDUP(C3,1)"}, {"ROUNDDOWN(C3,1)"}, {"MOD(B1,3)"}, {"SQRT(C4)"}, {"EXP(1)"}, {"LN(10)"},
    {"LOG10(1000)"}, {"LOG(8,2)"}, {"POWER(2,10)"}, {"SIGN(C1)"}, {"PI()"}, {"SIN(PI()/2)"}, {"COS(0)"},
    {"TAN(0)"}, {"ATAN(1)"}, {"ATAN2(1,1)"}, {"ASIN(1)"}, {"ACOS(1)"}, {"SINH(1)"}, {"COSH(1)"},
    {"TANH(1)"}, {"FACT(5)"}, {"EVEN(3)"}, {"ODD(2)"}, {"FLOOR(7,2)"}, {"CEILING(7,2)"}, {"TRUNC(C3)"},
    {"TRUNC(C3,1)"}, {"RADIANS(180)"}, {"DEGREES(PI())"}, {"COMBIN(5,2)"}, {"PERMUT(5,2)"},
    {"LEN(\"hello\")"}, {"LEFT(\"hello\",2)"}, {"RIGHT(\"hello\",3)"}, {"MID(\"hello\",2,3)"},
    {"UPPER(\"abc\")"}, {"LOWER(\"ABC\")"}, {"PROPER(\"ab cd\")"}, {"TRIM(\"  a  b \")"},
    {"REPT(\"ab\",3)"}, {"EXACT(\"a\",\"A\")"}, {"FIND(\"l\",\"hello\")"}, {"SEARCH(\"L\",\"hello\")"},
    {"SUBSTITUTE(\"aXbX\",\"X\",\"-\")"}, {"REPLACE(\"abcdef\",2,3,\"Z\")"}, {"CONCATENATE(\"a\",A1,\"b\")"},
    {"\"a\"&\"b\"&A1"}, {"CHAR(65)"}, {"CODE(\"A\")"}, {"VALUE(\"12.5\")"}, {"TEXT(A1,\"0.00\")"},
    {"FIXED(C3,1)"}, {"T(\"x\")"}, {"N(A1)"}, {"ISNUMBER(A1)"}, {"ISTEXT(\"a\")"}, {"ISBLANK(D1)"},
    {"ISERROR(1/0)"}, {"ISERR(1/0)"}, {"ISNA(NA())"}, {"ISLOGICAL(TRUE)"}, {"ISNONTEXT(A1)"}, {"ISREF(A1)"},
    {"1/0"}, {"#DIV/0!"}, {"#N/A"}, {"#VALUE!"}, {"#REF!"}, {"#NAME?"}, {"#NUM!"}, {"#NULL!"},
    {"IF(ISERROR(1/0),-1,0)"}, {"A1=1"}, {"A1<>1"}, {"A1<2"}, {"A1<=1"}, {"A1>0"}, {"A1>=2"},
    {"\"a\"<\"b\""}, {"\"abc\"=\"ABC\""}, {"ROWS(A1:C5)"}, {"COLUMNS(A1:C5)"}, {"ROW(B3)"}, {"COLUMN(C2)"},
    {"INDEX(A1:C5,2,3)"}, {"MATCH(3,A1:A5,0)"}, {"VLOOKUP(3,A1:C5,2,FALSE)"}, {"HLOOKUP(2,A1:C5,3,FALSE)"},
    {"LOOKUP(4,A1:A5,B1:B5)"}, {"SUMIF(A1:A5,\">2\",B1:B5)"}, {"COUNTIF(A1:A5,\">2\")"},
    {"SUMPRODUCT(A1:A5,B1:B5)"}, {"SUMSQ(A1:A3)"}, {"MEDIAN(A1:C5)"}, {"LARGE(B1:B5,2)"}, {"SMALL(B1:B5,2)"},
    {"STDEV(A1:A5)"}, {"VAR(A1:A5)"}, {"STDEVP(A1:A5)"}, {"VARP(A1:A5)"}, {"AVEDEV(A1:A5)"},
    {"DEVSQ(A1:A5)"}, {"GEOMEAN(A1:A5)"}, {"HARMEAN(A1:A5)"}, {"QUARTILE(A1:A5,1)"},
    {"PERCENTILE(A1:A5,0.5)"}, {"RANK(3,A1:A5)"}, {"CORREL(A1:A5,B1:B5)"}, {"SLOPE(B1:B5,A1:A5)"},
    {"INTERCEPT(B1:B5,A1:A5)"}, {"FORECAST(6,B1:B5,A1:A5)"}, {"DATE(2020,1,31)"}, {"YEAR(DATE(2020,5,6))"},
    {"MONTH(DATE(2020,5,6))"}, {"DAY(DATE(2020,5,6))"}, {"WEEKDAY(DATE(2020,1,1))"}, {"TIME(12,30,0)"},
    {"HOUR(0.5)"}, {"MINUTE(0.75)"}, {"SECOND(TIME(1,2,3))"}, {"DAYS360(DATE(2020,1,1),DATE(2020,12,31))"},
    {"PMT(0.0625/12,60,10000)"}, {"PV(0.0625,10,100)"}, {"FV(0.125,10,-100)"}, {"NPV(0.125,A1:A5)"},
    {"NPER(0.015625,-100,1000)"}, {"SLN(1000,100,5)"}, {"SYD(1000,100,5,1)"}, {"DDB(1000,100,5,1)"},
    {"NORMSDIST(1)"}, {"NORMDIST(1,0,1,TRUE)"}, {"BINOMDIST(2,5,0.5,FALSE)"}, {"POISSON(2,3,FALSE)"},
    {"EXPONDIST(1,2,TRUE)"}, {"FISHER(0.5)"}, {"STANDARDIZE(5,3,2)"}, {"GAMMALN(5)"}, {"SUM(Total)", true},
    {"COUNT(Total)*2", true}, {" 1 + 2 "}, {"SUM( A1 , B1 )"}, {"( A1 )"},
    {"IF(AND(A1>0,OR(B1>5,C1<0)),SUM(A1:A5)*2,MAX(B1:B5))"}, {"((((1))))"}, {"-(-(A1))"},
    {"\"it's\"&A1"}, {"LEN(\"\xc3\xa9t\xc3\xa9\")"}, {"IF(A1,,2)"}, {"MID(\"hello\",2,9)"},
    {"Sheet2!A1+A1", true}, {"SUM(Sheet2!A1:A3)", true}, {"'Sheet2'!A2*2", true}, {"Sheet3!B1", true},
    {"'My Sheet'!A1+1", true}, {"SUM(Sheet2!$A$1:A2)+Sheet2!A$3", true},
};

// Turns one- and two-byte sequences into UTF-16. For example C3 A9 gives ((0xC3 & 0x1F) << 6) |
// (0xA9 & 0x3F) = 0xC0 | 0x29 = 0xE9. Bytes of longer sequences add nothing to the result, so the
// table has to stay below U+0800.
std::u16string FromUtf8(const char* s) {
  // The table is UTF-8; its few non-ASCII characters are Latin-1 ones.
  std::u16string out;
  // The bytes are read as unsigned because a plain char may be signed, and then a byte such as
  // 0xC3 would be negative and pass the test for ASCII.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
    if (*p < 0x80) out += static_cast<char16_t>(*p);
    else if ((*p & 0xE0) == 0xC0 && p[1]) {
      out += static_cast<char16_t>(((*p & 0x1F) << 6) | (p[1] & 0x3F));
      ++p;
    }
  }
  return out;
}

// Each UTF-16 unit is encoded by itself into one, two or three bytes, which fits characters up to
// U+FFFF that need no surrogate pair.
std::string Utf8(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    if (c < 0x80) out += static_cast<char>(c);
    else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The output of "command -v" is thrown away, so "yes" and its line break are all that can come
// back, and they come only if the shell finds the program.
bool HaveTool(const char* name) {
  return RunCommand(std::string("command -v ") + name + " >/dev/null 2>&1 && echo yes") == "yes\n";
}

// Handler over three sheets, with the name Total = Sheet1!$A$1:$A$5.
struct Book {
  // Both callbacks capture this, so a Book has to stay at the address where it was built and must
  // not be copied or moved.
  Book() : H(nullptr) {
    // Answers the handler's question which sheet a name in a formula means. The comparison ignores
    // case, and index stays -1 with a count of 0 when no sheet matches.
    H.OnSheetLookup = [this](const std::u16string& name, int& index, int& count) {
      index = -1;
      count = 0;
      for (size_t i = 0; i < Names.size(); ++i)
        if (WideUpperCaseStr(Names[i]) == WideUpperCaseStr(name)) {
          index = static_cast<int>(i);
          count = static_cast<int>(Names.size());
        }
    };
    // The way back, from sheet index to name for decoding. For an index outside Names the text is
    // left as the handler passed it in.
    H.OnSheetData = [this](int, int sheet, std::u16string& text, int, int) {
      if (sheet >= 0 && static_cast<size_t>(sheet) < Names.size()) text = Names[static_cast<size_t>(sheet)];
    };
    // Encoding and decoding need just the name here. What Total refers to is written into the
    // workbook by SetUpTestSuite, where it is likewise the first name, so both lists agree on its
    // position.
    H.InternalNames().Add()->SetName(u"Total");
  }
  // Encodes into a buffer of the largest size a cell formula may have, then cuts it to the length
  // that EncodeFormula returns, so the size of the vector is the length of the token list.
  std::vector<uint8_t> Encode(const std::u16string& text, uint8_t cls = 0) {
    std::vector<uint8_t> buf(static_cast<size_t>(CellFormulaTokenLimit(xvExcel97)));
    buf.resize(static_cast<size_t>(H.EncodeFormula(text, cls, buf.data(), static_cast<int>(buf.size()))));
    return buf;
  }
  std::u16string Decode(const std::vector<uint8_t>& t) {
    std::u16string s;
    H.DecodeCellFormula(t.data(), static_cast<int>(t.size()), 0, 4, 0, s);
    return s;
  }
  // The order gives the sheet indexes used in encoded references. The workbook's sheets are named
  // from this list in the same order, and a change to one must be made in both.
  std::vector<std::u16string> Names{u"Sheet1", u"Sheet2", u"Sheet3", u"My Sheet"};
  TFormulaHandler H;
};

// Token list with classes, spaces and control attributes taken out, for comparing
// two encoders: strings by their text, SUM with one argument in either form.
std::vector<std::string> Normalized(const std::vector<uint8_t>& t) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < t.size()) {
    int size = FormulaTokenSize(xvExcel97, t.data() + pos, t.size() - pos);
    // Without a size there is no way to find the next token. The rest goes into one "bad" entry,
    // so that lists with different tails still compare unequal.
    if (size <= 0) {
      out.push_back("bad " + Hex(t.data() + pos, t.size() - pos));
      break;
    }
    uint8_t id = t[pos];
    // Ids from 0x20 to 0x7F carry the operand class in bits 5 and 6. Folding them to 0x20 makes
    // the ids 0x24, 0x44 and 0x64 all 0x24, the same reference in three classes. Other ids have no
    // class and stay as they are.
    uint8_t base = id >= 0x20 && id < 0x80 ? static_cast<uint8_t>((id & 0x1F) | 0x20) : id;
    const uint8_t* d = t.data() + pos + 1;
    if (base == ptgAttr) {
      // Of the attribute tokens just the one that stands for SUM with a single argument leaves an
      // entry. Spaces and the jumps of IF and CHOOSE vanish here.
      if (d[0] & 0x10) out.push_back("SUM/1");
    } else if (base == ptgFuncVar && d[0] == 1 && d[1] == 4 && d[2] == 0) {
      // The same sum as an ordinary call: one argument in d[0] and function index 4, low byte
      // first, in d[1] and d[2]. It gets the same entry as the attribute form, so SUM(A1:C5)
      // compares equal however it was encoded.
      out.push_back("SUM/1");
    } else if (base == ptgStr) {
      // Bit 0 of the flags tells whether a character takes one byte or two. The data 02 00 61 62
      // and 02 01 61 00 62 00 both become "str ab", so the choice of width makes no difference to
      // the comparison.
      std::u16string s = (d[1] & 1) ? std::u16string() : std::u16string(d + 2, d + 2 + d[0]);
      if (d[1] & 1) {
        for (int i = 0; i < d[0]; ++i) s += static_cast<char16_t>(d[2 + 2 * i] | (d[3 + 2 * i] << 8));
      }
      out.push_back("str " + Utf8(s));
    } else {
      // The form is two hex digits of the folded id, a blank, then the data. Tests depend on it:
      // one counts tokens by the first two digits, another looks for the prefixes "23 " and "39 ".
      out.push_back(Hex(&base, 1) + " " + Hex(d, static_cast<size_t>(size - 1)));
    }
    pos += static_cast<size_t>(size);
  }
  return out;
}

// Makes formula texts comparable by dropping blanks and raising case outside string literals, so "
// 1 + 2 " equals "1+2" while "  a  b " inside TRIM keeps its blanks. A doubled quote within a
// literal flips the state twice and so leaves it unchanged.
std::string Normalize(std::string s) {
  std::string out;
  bool quoted = false;
  for (char c : s) {
    if (c == '"') quoted = !quoted;
    if (!quoted && c == ' ') continue;
    out += quoted ? c : static_cast<char>(toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

std::string XmlUnescape(std::string s) {
  // &amp; has to come last. Otherwise "&amp;lt;", which stands for the text "&lt;", would first
  // turn into "&lt;" and then wrongly into "<".
  const std::pair<const char*, const char*> entities[] = {
      {"&quot;", "\""}, {"&apos;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
  for (auto [e, c] : entities) {
    size_t p;
    while ((p = s.find(e)) != std::string::npos) s.replace(p, strlen(e), c);
  }
  return s;
}

// Builds the workbook and its text counterparts once for the suite, since starting the other
// programs is slow enough already. The tests treat Tokens, Decoded and the files written by the
// setup as input and put their own output beside them in Dir.
class OtherPrograms : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/formula-check-XXXXXX";
    Dir = mkdtemp(tmpl);
    Book book;
    TestWorkbook wb;
    wb.Sheets.resize(4);
    for (size_t i = 0; i < 4; ++i) wb.Sheets[i].Name = book.Names[i];
    // These values give the lookups something to find: VLOOKUP(3,A1:C5,2,FALSE) meets 30, and
    // SUMIF(A1:A5,">2",B1:B5) adds 30+40+50 = 120. Column D stays empty, which ISBLANK(D1) relies
    // on.
    const double a[] = {1, 2, 3, 4, 5}, b[] = {10, 20, 30, 40, 50}, c[] = {-1.5, 0, 2.25, 100, 7};
    // Both this stream and texts are closed when the function returns, so the files are complete
    // before the first test hands them to another program.
    std::ofstream typed(Dir + "/typed.csv");
    for (int r = 0; r < 5; ++r) {
      wb.Sheets[0].Cells.push_back({r, 0, false, a[r], {}});
      wb.Sheets[0].Cells.push_back({r, 1, false, b[r], {}});
      wb.Sheets[0].Cells.push_back({r, 2, false, c[r], {}});
      // The other sheets hold different numbers from Sheet1, so a reference to the wrong sheet
      // shows in the result: Sheet2!A1+A1 is 7+1 = 8, whereas it would be 2 if both operands came
      // from Sheet1.
      wb.Sheets[1].Cells.push_back({r, 0, false, 7.0 + r, {}});
      wb.Sheets[2].Cells.push_back({r, 1, false, 0.5 * r, {}});
      wb.Sheets[3].Cells.push_back({r, 0, false, 100.0 + r, {}});
    }
    std::ofstream texts(Dir + "/texts.txt");
    int row = 0;
    for (const FormulaCase& f : Formulas) {
      std::u16string text = FromUtf8(f.text);
      // One Book encodes the whole table, because the handler collects the sheet references of the
      // formulas as it goes and the workbook needs that complete list below.
      std::vector<uint8_t> tokens = book.Encode(text);
      Tokens.push_back(tokens);
      Decoded.push_back(Utf8(book.Decode(tokens)));
      wb.Sheets[0].Cells.push_back({row, 4, true, 0.0, tokens});
      texts << f.text << "\n";
      ++row;
    }
    // The typed sheet for Gnumeric: the same data and the formula texts in column E.
    for (int r = 0; r < row; ++r) {
      // Doubles the quotes inside a CSV field, so =T("x") is written as "=T(""x"")".
      auto quote = [](std::string s) {
        std::string q = "\"";
        for (char ch : s) q += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        return q + "\"";
      };
      std::string line;
      // Three numbers and two commas leave column D empty and put the formula into the fifth
      // field. Rows without data reach the same field with four commas.
      if (r < 5) line = std::to_string(a[r]) + "," + std::to_string(b[r]) + "," + std::to_string(c[r]) + ",,";
      else line = ",,,,";
      // Gnumeric takes a typed formula with blanks outside strings for text.
      std::string compact;
      // Blanks are dropped outside string literals and kept within them, so "SUM( A1 , B1 )" is
      // typed as SUM(A1,B1) but the argument of TRIM is untouched.
      bool inString = false;
      for (const char* ch = Formulas[r].text; *ch; ++ch) {
        if (*ch == '"') inString = !inString;
        if (inString || *ch != ' ') compact += *ch;
      }
      typed << line << quote("=" + compact) << "\n";
    }
    // This has to be encoded before the loop over the sheet references, since no formula in the
    // table names Sheet1 and the definition of Total does.
    std::vector<uint8_t> total = book.Encode(u"Sheet1!$A$1:$A$5", 0x20);
    wb.Names.push_back({u"Total", total});
    // The entries are copied in the handler's order because references to other sheets hold an
    // index into this list, and a different order would point them at other sheets.
    for (int i = 0; i < book.H.ExternalNames().ExtSheetCount(); ++i) {
      const TExtSheetEntry& e = book.H.ExternalNames().ExtSheet(i);
      wb.ExtSheets.push_back({e.FirstSheet, e.LastSheet});
    }
    wb.Save(Dir + "/ours.xls");
  }
  static void TearDownTestSuite() {
    // FORMULA_CHECK_KEEP leaves the files for a look with the programs themselves.
    if (!getenv("FORMULA_CHECK_KEEP")) RunCommand("rm -rf '" + Dir + "'");
  }

  static std::string Dir;
  static std::vector<std::vector<uint8_t>> Tokens;
  static std::vector<std::string> Decoded;
};

std::string OtherPrograms::Dir;
std::vector<std::vector<uint8_t>> OtherPrograms::Tokens;
std::vector<std::string> OtherPrograms::Decoded;

// Splits output into lines and drops a carriage return at the end. Empty lines are kept, so the
// index remains the row number, and a final line break adds no extra line: "a\r\nb\n" gives "a"
// and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

// Equal texts, or numbers equal to 12 significant digits.
bool SameValue(const std::string& a, const std::string& b) {
  // Settles strings, booleans and error values, which must match exactly, before an attempt to
  // read numbers.
  if (a == b) return true;
  char* ea;
  char* eb;
  double x = strtod(a.c_str(), &ea), y = strtod(b.c_str(), &eb);
  // Both texts must be numbers to their last character. Empty ones are refused separately, because
  // strtod reads nothing from them, stops at the end and returns 0, which would make an empty cell
  // equal to zero.
  if (a.empty() || b.empty() || *ea || *eb) return false;
  // The tolerance is relative for large numbers and absolute below 1: two values near 1000000 may
  // differ by about 1e-6, two values near 0.001 by 1e-12.
  return std::fabs(x - y) <= 1e-12 * std::max(1.0, std::max(std::fabs(x), std::fabs(y)));
}

// One CSV line into fields (quotes as Gnumeric writes them).
std::vector<std::string> CsvFields(const std::string& line) {
  std::vector<std::string> f(1);
  bool q = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char ch = line[i];
    if (q) {
      // The doubled quote must be tested before the closing one. It adds one quote, and the extra
      // step of i passes over the second.
      if (ch == '"' && i + 1 < line.size() && line[i + 1] == '"') f.back() += '"', ++i;
      else if (ch == '"') q = false;
      else f.back() += ch;
    } else if (ch == '"') {
      q = true;
    } else if (ch == ',') {
      f.emplace_back();
    } else {
      f.back() += ch;
    }
  }
  return f;
}

}  // namespace

TEST_F(OtherPrograms, TableCoversEveryKindOfOperand) {
  // Counts tokens by folded id. The entries "str ..." and "SUM/1" are left out because they don't
  // begin with a hex digit. "bad ..." begins with two of them and is left out by the blank
  // required in third place.
  std::map<uint8_t, int> kinds;
  for (const auto& t : Tokens)
    for (const std::string& n : Normalized(t))
      if (isxdigit(static_cast<unsigned char>(n[0])) && isxdigit(static_cast<unsigned char>(n[1])) && n[2] == ' ')
        kinds[static_cast<uint8_t>(std::stoi(n.substr(0, 2), nullptr, 16))]++;
  for (uint8_t id : {ptgAdd, ptgSub, ptgMul, ptgDiv, ptgPower, ptgConcat, ptgLT, ptgLE, ptgEQ, ptgGE, ptgGT, ptgNE,
                     ptgUplus, ptgUminus, ptgPercent, ptgParen, ptgMissArg, ptgErr, ptgBool, ptgInt, ptgNum,
                     ptgFunc, ptgFuncVar, ptgName, ptgRef, ptgArea, ptgRef3d, ptgArea3d})
    EXPECT_GT(kinds[id], 0) << Hex(&id, 1);
  // Keeps the table from shrinking unnoticed, as the floor on the number of compared values
  // further down also does.
  EXPECT_GE(Tokens.size(), 150u);
}

// Gnumeric decodes our tokens to the formula text they were made from.
TEST_F(OtherPrograms, GnumericShowsTheFormulaText) {
  if (!HaveTool("ssconvert")) GTEST_SKIP() << "Gnumeric's ssconvert is not installed";
  // A .gnumeric file is gzipped XML. The steps are joined with && and the converter's own output
  // is thrown away, so a failed conversion leaves an empty string.
  std::string out = RunCommand("cd '" + Dir + "' && ssconvert ours.xls ours.gnumeric >/dev/null 2>&1 && zcat ours.gnumeric");
  ASSERT_FALSE(out.empty());
  // First sheet only: its cells come before the second <gnm:Sheet>.
  size_t second = out.find("<gnm:Sheet ", out.find("<gnm:Sheet ") + 1);
  std::string sheet1 = out.substr(0, second);
  std::map<int, std::string> texts;
  size_t pos = 0;
  while ((pos = sheet1.find("<gnm:Cell Row=\"", pos)) != std::string::npos) {
    // The search text is 15 characters long, so this starts at the row number, and stoi stops at
    // the closing quote. Col is read in the same way below.
    int row = std::stoi(sheet1.substr(pos + 15));
    size_t colAt = sheet1.find("Col=\"", pos);
    int col = std::stoi(sheet1.substr(colAt + 5));
    size_t gt = sheet1.find('>', pos);
    size_t end = sheet1.find("</gnm:Cell>", gt);
    // Column 4 is E. The body of the cell is unescaped because formulas contain quotes, & and
    // comparison signs, which XML writes as entities.
    if (col == 4 && end != std::string::npos) texts[row] = XmlUnescape(sheet1.substr(gt + 1, end - gt - 1));
    pos = gt;
  }
  int compared = 0;
  for (size_t r = 0; r < std::size(Formulas); ++r) {
    ASSERT_TRUE(texts.count(static_cast<int>(r))) << Formulas[r].text;
    std::string theirs = texts[static_cast<int>(r)];
    // The equals sign shows that Gnumeric took the cell for a formula and not for a plain value.
    // It is cut off before the texts are compared.
    ASSERT_EQ(theirs.substr(0, 1), "=") << theirs;
    const std::string text = Formulas[r].text;
    auto g = GnumericText.find(text);
    auto o = OurText.find(text);
    // Two expectations for one formula: for -2^2 Gnumeric must show (-2)^2, while our own decoder
    // in the next check must give back -2^2.
    EXPECT_EQ(Normalize(theirs.substr(1)), Normalize(g == GnumericText.end() ? text : g->second)) << "row " << r;
    EXPECT_EQ(Normalize(Decoded[r]), Normalize(o == OurText.end() ? text : o->second)) << "row " << r;
    ++compared;
  }
  EXPECT_EQ(compared, static_cast<int>(std::size(Formulas)));
}

// Gnumeric computes from our tokens what it computes from the typed text.
TEST_F(OtherPrograms, GnumericComputesTheSameValues) {
  if (!HaveTool("ssconvert")) GTEST_SKIP() << "Gnumeric's ssconvert is not installed";
  // The single quote opened after -O is left open on purpose. The first command adds the sheet
  // option before closing it, the second closes it at once.
  const std::string raw = " -T Gnumeric_stf:stf_assistant -O 'separator=, format=raw";
  // --recalc makes Gnumeric compute both files. The formula cells were stored with the value 0.0,
  // so without it the comparison could rest on stored numbers instead of our tokens.
  RunCommand("cd '" + Dir + "' && ssconvert --recalc" + raw + " sheet=Sheet1' ours.xls ours.csv >/dev/null 2>&1 && "
             "ssconvert --recalc" + raw + "' typed.csv typed-out.csv >/dev/null 2>&1");
  std::ifstream a(Dir + "/ours.csv"), b(Dir + "/typed-out.csv");
  std::stringstream sa, sb;
  sa << a.rdbuf();
  sb << b.rdbuf();
  std::vector<std::string> ours = Lines(sa.str()), typed = Lines(sb.str());
  ASSERT_GE(ours.size(), std::size(Formulas));
  ASSERT_GE(typed.size(), std::size(Formulas));
  int compared = 0;
  for (size_t r = 0; r < std::size(Formulas); ++r) {
    // typed.csv is a single sheet without names, so formulas that need other sheets or Total
    // cannot be computed there. 2^3^2 is left out because typing groups it as 2^9 = 512 and the
    // tokens as 8^2 = 64.
    if (Formulas[r].otherSheet || GnumericTypedDiffers.count(Formulas[r].text)) continue;
    std::vector<std::string> fo = CsvFields(ours[r]), ft = CsvFields(typed[r]);
    ASSERT_GE(fo.size(), 5u) << ours[r];
    ASSERT_GE(ft.size(), 5u) << typed[r];
    EXPECT_TRUE(SameValue(fo[4], ft[4])) << "row " << r << ": " << Formulas[r].text << ": " << fo[4] << " vs " << ft[4];
    ++compared;
  }
  // Guards against a table in which so many formulas are skipped that the test passes while
  // comparing little.
  EXPECT_GE(compared, 150);
}

// LibreOffice computes from our tokens what it computes from the typed text,
// other-sheet references included, and shows the same formula text.
TEST_F(OtherPrograms, LibreOfficeComputesTheSameValues) {
  // The uno module is looked for in /usr/bin/python3, the same interpreter that runs the script
  // below. Another Python found first on the path might not have it.
  if (!HaveTool("soffice") || RunCommand("/usr/bin/python3 -c 'import uno' 2>/dev/null && echo yes") != "yes\n")
    GTEST_SKIP() << "LibreOffice with python3-uno is not installed";
  const char* src = getenv("SOURCE_DIR");
  std::string script = std::string(src ? src : ".") + "/engine/formula/tests/tools/lo_formula_values.py";
  // Error output is discarded so that the lines parsed below come from the script's standard
  // output alone, and the time limit ends a LibreOffice that hangs.
  std::string out = RunCommand("timeout 300 /usr/bin/python3 '" + script + "' '" + Dir + "/ours.xls' '" + Dir +
                               "/texts.txt' 2>/dev/null");
  std::vector<std::string> lines = Lines(out);
  ASSERT_EQ(lines.size(), std::size(Formulas)) << out;
  for (const std::string& line : lines) {
    // The fields are the row, the two values to compare and LibreOffice's formula text, separated
    // by tabs.
    std::vector<std::string> f;
    std::istringstream in(line);
    std::string part;
    while (std::getline(in, part, '\t')) f.push_back(part);
    ASSERT_EQ(f.size(), 4u) << line;
    size_t r = std::stoul(f[0]);
    ASSERT_LT(r, std::size(Formulas));
    // The values are compared as text with no tolerance, unlike those from Gnumeric.
    EXPECT_EQ(f[1], f[2]) << "row " << r << ": " << Formulas[r].text;
    const std::string text = Formulas[r].text;
    // For error constants and empty arguments the check ends with the values, and their formula
    // text is not compared.
    if (text.find('#') != std::string::npos || text.find(",,") != std::string::npos) continue;
    // Their text in their own grammar: ';' between arguments, "$Sheet2.A1".
    std::string theirs = f[3].substr(1), back;
    // Semicolons become commas outside string literals only, as a semicolon within a literal
    // belongs to the text.
    bool quoted = false;
    for (size_t i = 0; i < theirs.size(); ++i) {
      char ch = theirs[i];
      if (ch == '"') quoted = !quoted;
      if (!quoted && ch == ';') ch = ',';
      back += ch;
    }
    // Their names for the same things: TRUE() for the constant, .XCL for the file's FLOOR.
    const std::pair<std::string, std::string> words[] = {{"$Sheet2.", "Sheet2!"},     {"$Sheet3.", "Sheet3!"},
                                                         {"$'My Sheet'.", "'My Sheet'!"}, {"TRUE()", "TRUE"},
                                                         {"FALSE()", "FALSE"},        {".XCL(", "("}};
    for (const auto& [from, to] : words) {
      size_t p = 0;
      while ((p = back.find(from, p)) != std::string::npos) {
        back.replace(p, from.size(), to);
        // Moving past the replacement keeps the search from looking at text it has just put in.
        p += to.size();
      }
    }
    auto o = OurText.find(text);
    std::string expected = o == OurText.end() ? text : o->second;
    // The same replacements are applied to the expected text, because the table itself contains
    // TRUE()+FALSE(). Both sides then read TRUE+FALSE, and the difference between call and
    // constant is not tested here.
    for (const auto& [from, to] : words) {
      size_t p = 0;
      while ((p = expected.find(from, p)) != std::string::npos) {
        expected.replace(p, from.size(), to);
        p += to.size();
      }
    }
    EXPECT_EQ(Normalize(back), Normalize(expected)) << "row " << r;
  }
}

// Tokens from a second encoder decode to the formula text, and that text encodes
// back to the same tokens (classes, spaces and control attributes aside).
TEST(OtherEncoders, XlwtTokens) {
  if (RunCommand("/usr/bin/python3 -c 'import xlwt' 2>/dev/null && echo yes") != "yes\n")
    GTEST_SKIP() << "python3-xlwt is not installed";
  std::vector<std::string> formulas;
  for (const FormulaCase& f : Formulas)
    if (!f.otherSheet && std::string(f.text).find("Total") == std::string::npos &&
        std::string(f.text).find('#') == std::string::npos && std::string(f.text).find("\xc3") == std::string::npos &&
        std::string(f.text).find(",,") == std::string::npos)
      formulas.push_back(f.text);
  // xlwt's grammar lacks a few forms (a leading "+", "%"): those lines come back as "-".
  std::string script = "import sys\nfrom xlwt import ExcelFormula\nfor line in sys.stdin.read().split('\\n'):\n"
                       "  if not line: continue\n  try: print(ExcelFormula.Formula(line).rpn()[2:].hex())\n"
                       "  except Exception: print('-')\n";
  // One formula goes in per line and one line comes back, "-" for a refused one, so output line i
  // belongs to formulas[i]. The count is checked below before the lines are paired.
  std::string input;
  for (const std::string& f : formulas) input += f + "\n";
  char tmpl[] = "/tmp/xlwt-in-XXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(fd);
  // The temporary stream is destroyed at the end of this statement, so the script is fully written
  // before Python starts.
  std::ofstream(std::string(tmpl) + ".py") << script;
  // Error output is merged into the result here, so a Python failure upsets the line count and is
  // printed by the assertion that follows.
  std::string out = RunCommand("/usr/bin/python3 " + std::string(tmpl) + ".py < " + tmpl + " 2>&1");
  unlink(tmpl);
  unlink((std::string(tmpl) + ".py").c_str());
  std::vector<std::string> hexes = Lines(out);
  ASSERT_EQ(hexes.size(), formulas.size()) << out;
  Book book;
  int same = 0;
  for (size_t i = 0; i < formulas.size(); ++i) {
    if (hexes[i] == "-") continue;
    std::vector<uint8_t> theirs;
    for (size_t k = 0; k + 1 < hexes[i].size(); k += 2)
      theirs.push_back(static_cast<uint8_t>(std::stoi(hexes[i].substr(k, 2), nullptr, 16)));
    // The round trip starts from xlwt's tokens: they are decoded to text, the text is compared
    // with the source formula, and that same text is encoded again. This tests the decoder and the
    // encoder against tokens we did not write.
    std::u16string text = book.Decode(theirs);
    EXPECT_EQ(Normalize(Utf8(text)), Normalize(formulas[i])) << formulas[i];
    std::vector<uint8_t> again = book.Encode(text);
    EXPECT_EQ(Normalized(again), Normalized(theirs)) << formulas[i] << "\n ours " << Hex(again) << "\n xlwt "
                                                     << Hex(theirs);
    // Counts the formulas that went through both checks, whether or not they matched. The floor
    // below catches an xlwt that refuses too many.
    ++same;
  }
  EXPECT_GT(same, 120);
}

// LibreOffice writes the formula texts into a workbook; its tokens decode to
// the text, which encodes back to the same tokens.
TEST(OtherEncoders, LibreOfficeTokens) {
  if (!HaveTool("soffice")) GTEST_SKIP() << "LibreOffice is not installed";
  char tmpl[] = "/tmp/lo-tokens-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  // Formulas that are left out take no row in the CSV, so the index in this list is the row in the
  // converted workbook, not the position in the Formulas table.
  std::vector<std::string> formulas;
  std::ofstream csv(dir + "/typed.csv");
  int row = 0;
  for (const FormulaCase& f : Formulas) {
    std::string t = f.text;
    // LibreOffice writes error constants as #N/A and booleans as numbers; the
    // CSV is read as UTF-8 below.
    if (f.otherSheet || t.find(",,") != std::string::npos || t.find('#') != std::string::npos ||
        t.find("TRUE") != std::string::npos || t.find("FALSE") != std::string::npos)
      continue;
    formulas.push_back(t);
    std::string q = "\"=";
    for (char ch : t) q += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    // The first five rows carry A = row+1, B = ten times that and C = 1, the others none. The
    // formula always lands in the fifth field, so the first line is 1,10,1,,"=1+2*3".
    csv << (row < 5 ? std::to_string(row + 1) + "," + std::to_string(10 * (row + 1)) + ",1" : std::string(",,"))
        << ",," << q << "\"\n";
    ++row;
  }
  // The stream lives until the end of the test, so it has to be closed here or LibreOffice might
  // read a file whose last lines are still in the buffer.
  csv.close();
  // A profile inside the temporary directory keeps this run apart from a user's own LibreOffice
  // settings and from an instance already open. In the filter options 44 and 34 are the character
  // codes of the comma and the double quote.
  RunCommand("cd '" + dir + "' && timeout 180 soffice --headless -env:UserInstallation=file://" + dir +
             "/profile --infilter=CSV:44,34,76 --convert-to xls typed.csv >/dev/null 2>&1");
  std::unique_ptr<cfb::CompoundFile> cf;
  try {
    cf = cfb::CompoundFile::OpenFile(dir + "/typed.xls");
  } catch (const std::exception& e) {
    FAIL() << e.what();
  }
  RunCommand("rm -rf '" + dir + "'");
  const cfb::Stream* s = cf->Root().OpenStream(u"Workbook");
  ASSERT_NE(s, nullptr);
  const std::vector<uint8_t>& d = s->Data();
  std::map<int, std::vector<uint8_t>> cells;
  // Walks the records of the stream. Each has a four-byte header with id and length, low byte
  // first, and a record that would run past the end stops the walk.
  for (size_t p = 0; p + 4 <= d.size();) {
    int id = d[p] | (d[p + 1] << 8), len = d[p + 2] | (d[p + 3] << 8);
    if (p + 4 + static_cast<size_t>(len) > d.size()) break;
    const uint8_t* b = d.data() + p + 4;
    // Record 0x0006 is a formula cell: row in bytes 0 and 1, column in 2 and 3, token length in 20
    // and 21, tokens from byte 22. Column 4 is E, where the formulas were typed.
    if (id == 0x0006 && len >= 22 && (b[2] | (b[3] << 8)) == 4) {
      int cce = b[20] | (b[21] << 8);
      // The stated token length must fit into the record before the bytes are copied, otherwise
      // the cell is passed over.
      if (22 + cce <= len) cells[b[0] | (b[1] << 8)] = std::vector<uint8_t>(b + 22, b + 22 + cce);
    }
    p += 4 + static_cast<size_t>(len);
  }
  // Up to five formulas may be missing as formula cells without failing the test.
  ASSERT_GE(cells.size(), formulas.size() - 5);
  Book book;
  int matched = 0;
  for (auto& [r, tokens] : cells) {
    ASSERT_LT(static_cast<size_t>(r), formulas.size());
    // Calls of functions by name go through the file's own name tables, and the
    // boolean constants are numbers to LibreOffice.
    const std::vector<std::string> n = Normalized(tokens);
    // The prefixes are the folded ids of name tokens. Their indexes point into tables of
    // LibreOffice's file that our Book does not have, so they could not be decoded to the same
    // names.
    if (std::any_of(n.begin(), n.end(), [](const std::string& t) { return t.rfind("23 ", 0) == 0 || t.rfind("39 ", 0) == 0; }))
      continue;
    std::u16string text = book.Decode(tokens);
    // With the wrong text a comparison of tokens would add nothing, so the failure is recorded and
    // the cell does not count as matched.
    if (Normalize(Utf8(text)) != Normalize(formulas[static_cast<size_t>(r)])) {
      ADD_FAILURE() << "row " << r << ": " << formulas[static_cast<size_t>(r)] << " decoded as " << Utf8(text);
      continue;
    }
    EXPECT_EQ(Normalized(book.Encode(text)), Normalized(tokens)) << formulas[static_cast<size_t>(r)];
    ++matched;
  }
  EXPECT_GT(matched, 130);
}

// Rows and columns inserted and deleted in LibreOffice change the references of
// the formulas as ours do.
TEST(OtherPrograms2, LibreOfficeMovesReferencesAlike) {
  if (!HaveTool("soffice") || RunCommand("/usr/bin/python3 -c 'import uno' 2>/dev/null && echo yes") != "yes\n")
    GTEST_SKIP() << "LibreOffice with python3-uno is not installed";
  const char* formulas[] = {
      "A1+A2+A3+A4+A5+A6", "$A$3*$B$4", "A$3+$A4", "SUM(A1:A8)", "SUM(A3:A4)", "SUM($A$2:$A$5)", "SUM(A4:B6)",
      "SUM(A2:A3)", "B1+C1+D1+E1", "$B$2+C$3+$D4", "SUM(A1:F1)", "SUM(B2:C2)", "SUM(C1:D8)", "AVERAGE($A$1:$F$8)",
      "IF(A3>0,B4,C5)", "A2*B3-C4/D5", "SUM(B1:B2)+$C$1:$C$2", "COUNT(A5:F5,E1:F8)", "A10+J1"};
  // Zero-based, so the formulas start at H21. That lies below the rows and right of the columns
  // that change, so the formula cells move with each operation, and no reference in the list
  // reaches a formula cell.
  const int firstRow = 20, col = 7;
  Book book;
  TestWorkbook wb;
  wb.Sheets.resize(1);
  wb.Sheets[0].Name = u"Sheet1";
  std::vector<std::vector<uint8_t>> tokens;
  for (size_t i = 0; i < std::size(formulas); ++i) {
    // Encoded once and kept, since the operations below each start from these same tokens and the
    // workbook holds them too.
    tokens.push_back(book.Encode(FromUtf8(formulas[i])));
    wb.Sheets[0].Cells.push_back({firstRow + static_cast<int>(i), col, true, 0.0, tokens.back()});
  }
  char tmpl[] = "/tmp/lo-moves-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  wb.Save(dir + "/moves.xls");
  const char* src = getenv("SOURCE_DIR");
  std::string script = std::string(src ? src : ".") + "/engine/formula/tests/tools/lo_insert_delete.py";
  std::string out = RunCommand("timeout 300 /usr/bin/python3 '" + script + "' '" + dir + "/moves.xls' 2>/dev/null");
  RunCommand("rm -rf '" + dir + "'");
  std::map<std::string, std::string> theirs;
  for (const std::string& line : Lines(out)) {
    std::vector<std::string> f;
    std::istringstream in(line);
    std::string part;
    while (std::getline(in, part, '\t')) f.push_back(part);
    // Lines of another shape are passed over. A formula lost that way is still noticed, because
    // its key is then missing below.
    if (f.size() != 4) continue;
    std::string text;
    bool quoted = false;
    for (char ch : f[3].substr(1)) {
      if (ch == '"') quoted = !quoted;
      text += !quoted && ch == ';' ? ',' : ch;
    }
    // LibreOffice keeps the surviving half of a reference into a deleted band
    // ("A#REF!"); the file format has only #REF! for it.
    text = std::regex_replace(text, std::regex(R"(\$?[A-Z]{0,2}\$?#REF!\$?[0-9]*)"), "#REF!");
    // Needed after the first replacement: a range with both ends deleted has become #REF!:#REF! by
    // then, and the file format has one #REF! for the whole range.
    text = std::regex_replace(text, std::regex("#REF!:#REF!"), "#REF!");
    theirs[f[0] + " " + f[1] + " " + f[2]] = text;
  }
  struct Op {
    const char* name;
    // The last two fields tell how far the formula cell itself moves, which is needed to find
    // LibreOffice's line for it. For the first formula at row 20, column 7, the key is
    // "insert-rows 22 7" after inserting rows and "delete-columns 20 5" after deleting columns.
    int firstCol, firstRow, colDelta, rowDelta, formulaRowShift, formulaColShift;
  } ops[] = {{"insert-rows", 255, 2, 0, 2, 2, 0},
             {"delete-rows", 255, 2, 0, -2, -2, 0},
             {"insert-columns", 1, 65535, 2, 0, 0, 2},
             {"delete-columns", 1, 65535, -2, 0, 0, -2}};
  for (const Op& op : ops) {
    for (size_t i = 0; i < std::size(formulas); ++i) {
      // A fresh copy for each operation, because AdjustInsertDelete changes the tokens in place
      // and the next operation must start from the unchanged formula.
      std::vector<uint8_t> t = tokens[i];
      book.H.AdjustInsertDelete(t.data(), static_cast<int>(t.size()), 0, op.firstCol, op.firstRow, op.colDelta,
                                op.rowDelta);
      std::string ours = Utf8(book.Decode(t));
      std::string key = std::string(op.name) + " " + std::to_string(firstRow + static_cast<int>(i) + op.formulaRowShift) +
                        " " + std::to_string(col + op.formulaColShift);
      ASSERT_TRUE(theirs.count(key)) << key << "\n" << out;
      EXPECT_EQ(Normalize(ours), Normalize(theirs[key])) << op.name << ": " << formulas[i];
    }
  }
}

// Formulas stored into an Excel 5.0 workbook carry the BIFF5 token layout:
// Gnumeric reads the same formula text from them and computes the same values.
TEST(OtherPrograms2, GnumericReadsExcel5Formulas) {
  if (!HaveTool("ssconvert")) GTEST_SKIP() << "Gnumeric's ssconvert is not installed";
  Book book;
  // Must come before the first Encode, and has to agree with wb.Biff5 below: the handler then
  // writes the token layout that the workbook announces.
  book.H.SetVersion(xvExcel50);
  TestWorkbook wb;
  wb.Biff5 = true;
  wb.Sheets.resize(1);
  wb.Sheets[0].Name = u"Sheet1";
  const double a[] = {1, 2, 3, 4, 5}, b[] = {10, 20, 30, 40, 50}, c[] = {-1.5, 0, 2.25, 100, 7};
  for (int r = 0; r < 5; ++r) {
    wb.Sheets[0].Cells.push_back({r, 0, false, a[r], {}});
    wb.Sheets[0].Cells.push_back({r, 1, false, b[r], {}});
    wb.Sheets[0].Cells.push_back({r, 2, false, c[r], {}});
  }
  std::vector<std::string> texts;
  for (const FormulaCase& f : Formulas) {
    // Formulas that Gnumeric shows or groups differently are left out, so the texts further down
    // can be compared without a table of exceptions.
    if (f.otherSheet || GnumericTypedDiffers.count(f.text) || GnumericText.count(f.text)) continue;
    std::vector<uint8_t> t = book.Encode(FromUtf8(f.text));
    EXPECT_EQ(Normalize(Utf8(book.Decode(t))), Normalize(f.text));
    // The row is the number of formulas kept so far, taken before the text is added to the list.
    // Skipped formulas thus leave no gaps, and texts[r] belongs to row r.
    wb.Sheets[0].Cells.push_back({static_cast<int>(texts.size()), 4, true, 0.0, t});
    texts.push_back(f.text);
  }
  char tmpl[] = "/tmp/biff5-check-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  wb.Save(dir + "/ours5.xls");
  {
    // The inner block closes the file before ssconvert reads it.
    std::ofstream typed(dir + "/typed.csv");
    for (size_t r = 0; r < texts.size(); ++r) {
      std::string compact = "\"=";
      bool inString = false;
      for (char ch : texts[r]) {
        if (ch == '"') inString = !inString;
        // Does both jobs of the other CSV writer in one pass: blanks outside literals are dropped
        // and quotes are doubled for the field.
        if (inString || ch != ' ') compact += ch == '"' ? std::string("\"\"") : std::string(1, ch);
      }
      typed << (r < 5 ? std::to_string(a[r]) + "," + std::to_string(b[r]) + "," + std::to_string(c[r]) : ",,") << ",,"
            << compact << "\"\n";
    }
  }
  const std::string raw = " -T Gnumeric_stf:stf_assistant -O 'separator=, format=raw'";
  // All steps are joined with &&, so the XML is printed only after the three conversions have
  // succeeded. The search for a cell below therefore also detects a failed conversion.
  std::string gnumeric = RunCommand("cd '" + dir + "' && ssconvert ours5.xls ours5.gnumeric >/dev/null 2>&1 && "
                                    "ssconvert --recalc" + raw + " ours5.xls ours5.csv >/dev/null 2>&1 && "
                                    "ssconvert --recalc" + raw + " typed.csv typed-out.csv >/dev/null 2>&1 && "
                                    "zcat ours5.gnumeric");
  std::ifstream fo(dir + "/ours5.csv"), ft(dir + "/typed-out.csv");
  std::stringstream so, st;
  // Both results are read into memory here because the directory is removed next.
  so << fo.rdbuf();
  st << ft.rdbuf();
  if (!getenv("FORMULA_CHECK_KEEP")) RunCommand("rm -rf '" + dir + "'");
  ASSERT_NE(gnumeric.find("<gnm:Cell"), std::string::npos);
  std::vector<std::string> ours = Lines(so.str()), typed = Lines(st.str());
  ASSERT_GE(ours.size(), texts.size());
  ASSERT_GE(typed.size(), texts.size());
  int compared = 0;
  for (size_t r = 0; r < texts.size(); ++r) {
    // The closing quotes belong to the key: without them row 1 would also match row 10, and column
    // 4 would match 40.
    std::string key = "<gnm:Cell Row=\"" + std::to_string(r) + "\" Col=\"4\"";
    size_t at = gnumeric.find(key);
    ASSERT_NE(at, std::string::npos) << texts[r];
    size_t gt = gnumeric.find('>', at), end = gnumeric.find("</gnm:Cell>", gt);
    std::string theirs = XmlUnescape(gnumeric.substr(gt + 1, end - gt - 1));
    EXPECT_EQ(Normalize(theirs.substr(1)), Normalize(texts[r])) << "row " << r;
    std::vector<std::string> vo = CsvFields(ours[r]), vt = CsvFields(typed[r]);
    ASSERT_GE(vo.size(), 5u);
    ASSERT_GE(vt.size(), 5u);
    // The fifth field is column E. Values are compared with the tolerance of SameValue, the
    // formula texts above after Normalize.
    EXPECT_TRUE(SameValue(vo[4], vt[4])) << texts[r] << ": " << vo[4] << " vs " << vt[4];
    ++compared;
  }
  EXPECT_GT(compared, 150);
}
