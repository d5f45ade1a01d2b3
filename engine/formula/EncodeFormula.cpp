// Formula encoder: grammar levels from comparison down to operands, operand
// classes, function calls with the function table, and space tokens.
#include "engine/formula/EncodeFormula.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/cells/FormatSettings.h"
#include "engine/formula/ExcelFunctions.h"
#include "platform/win/CodePage.h"

namespace xls {

namespace {

// Turns text into 8-bit for exception messages, which are plain std::string; tokens are written
// from the 16-bit text instead.
std::string Narrow(const std::u16string& s) { return win::WideToMultiByte(s); }

// A message holds at most one "%s", which Fail replaces with its argument. A code without a case
// gets the general text.
const char* MessageOf(int code) {
  switch (code) {
    case fecInvalidConstant: return "Invalid constant %s";
    case fecClosingParenMissing: return "Closing paranthese missing in function";
    case fecInvalidFunction: return "Invalid function name %s";
    case fecMissingQuote: return "Missing quote characther in string %s";
    case fecStringTooLong: return "Strings can have max 255 characthers";
    case fecUnknownName: return "Unknown name %s";
    case fecMismatchingParens: return "Missmatching parantheses";
    case fecIllegalNumber: return "Illegal number";
    case fecIllegalCharacter: return "Illegal character in string %s";
    case fecBadFilename: return "Bad filename %s";
    case fecInvalid3DName: return "Invalid 3D name %s";
    case fecInvalidName: return "Invalid name %s";
    case fecWrongArgCount: return "Wrong number of arguments for function %s";
    case fecEmptyFormula: return "Empty formula";
    case fecOperandMissing: return "Operand missing";
    case fecUnexpectedToken: return "Unexpected %s";
    case fecTooDeep: return "Formula nested too deeply";
    case fecArrayNotHere: return "Array constants can not be used here";
    case fecArrayShape: return "Rows of an array constant differ in length";
    case fecColumnPastLast: return "Column %s is past IV, the last column of a sheet";
    default: return "Error in formula";
  }
}

// Control characters such as tabs and line feeds count as blank as well as the space, and an empty
// string is blank too.
bool IsBlank(const std::u16string& s) {
  for (char16_t c : s)
    if (c > u' ') return false;
  return true;
}

// Reference text of the tokenizer (ASCII by construction) for the A1 readers.
bool AsciiText(const std::u16string& s, std::string& out) {
  // After a false return out holds the characters before the first non-ASCII one, so callers use
  // it only on true.
  out.clear();
  for (char16_t c : s) {
    if (c > 0x7F) return false;
    out += static_cast<char>(c);
  }
  return true;
}

// Packs a column and its reference flags: the low byte is the column, bit 15 marks a relative row
// and bit 14 a relative column. Column B is 1, so B5 gives 0xC001, $B5 gives 0x8001, B$5 gives
// 0x4001 and $B$5 gives 0x0001.
uint16_t ColumnWord(int col, bool absCol, bool absRow) {
  uint16_t w = static_cast<uint16_t>(col & 0xFF);
  if (!absRow) w |= 0x8000;
  if (!absCol) w |= 0x4000;
  return w;
}

uint8_t Lo(int v) { return static_cast<uint8_t>(v & 0xFF); }
uint8_t Hi(int v) { return static_cast<uint8_t>((v >> 8) & 0xFF); }

}  // namespace

// The callback captures this, so it stays bound to this very object. An error found while
// tokenizing is thereby raised by Fail just like one found while encoding.
TEncodeFormula::TEncodeFormula() {
  Tokenizer.OnError = [this](int code, const std::u16string& argument) { Fail(code, argument); };
}

// The words are stored in upper case because the encoder compares them with the token text
// exactly, without folding case there.
void TEncodeFormula::SetTrueWord(const std::u16string& word) { TrueWord = WideUpperCaseStr(word); }
void TEncodeFormula::SetFalseWord(const std::u16string& word) { FalseWord = WideUpperCaseStr(word); }

// Never returns: callers go on to use pointers and values that are valid only because this throws.
// The message quotes Text, so Encode sets that before anything can fail.
void TEncodeFormula::Fail(int code, const std::u16string& argument) {
  std::string message = MessageOf(code);
  size_t s = message.find("%s");
  if (s != std::string::npos) message.replace(s, 2, Narrow(argument));
  throw EXLSError("Error in formula " + Narrow(Text) + "\r" + message);
}

// Tokenizes the text, then lets Expression walk the tokens by recursive descent and append them to
// Out in postfix order, operands before their operator. Array values gather in ArrayOut and are
// copied behind the tokens. An initialClass of 0 leaves each operand its default class. With a
// null buffer nothing is copied, but maxSize still applies.
int TEncodeFormula::Encode(const std::u16string& text, uint8_t initialClass, uint8_t* buffer, int maxSize,
                           bool ooc) {
  Text = text;
  if (IsBlank(text)) Fail(fecEmptyFormula);
  if (ooc) Tokenizer.TokenizeOOC(text);
  else Tokenizer.Tokenize(text);
  if (Tokenizer.ErrorFlag()) throw EXLSError("Error in formula");
  // A failed call leaves by exception with Spaces, Depth and the output half filled, so all state
  // is cleared here before the object is used again.
  Out.clear();
  ArrayOut.clear();
  Spaces.clear();
  MaxSize = maxSize;
  Pos = 0;
  Depth = 0;
  OperandClass = initialClass;
  Expression();
  // Expression stops at the first token it can't use. In "1)" it returns at the parenthesis, which
  // is reported here rather than dropped.
  if (const TXLSToken* t = Peek()) Fail(fecUnexpectedToken, t->Text);
  // Write has checked the tokens alone; the array values share the same buffer, so the sum has to
  // be checked before copying.
  if (Out.size() + ArrayOut.size() > static_cast<size_t>(MaxSize < 0 ? 0 : MaxSize))
    throw EXLSError("Formula buffer overflow.");
  if (!Out.empty() && buffer) std::copy(Out.begin(), Out.end(), buffer);
  if (!ArrayOut.empty() && buffer) std::copy(ArrayOut.begin(), ArrayOut.end(), buffer + Out.size());
  // The array values are not counted, so a caller that stores the formula must also keep the bytes
  // that follow this length.
  return static_cast<int>(Out.size());
}

// Looks past spaces without moving Pos. A caller that accepts the token must therefore call
// RecordSpaces first, which brings Pos onto it, and only then step over it.
const TXLSToken* TEncodeFormula::Peek() {
  int i = Pos;
  while (i < Tokenizer.Count() && Tokenizer.Item(i).Kind == ttSpace) ++i;
  return i < Tokenizer.Count() ? &Tokenizer.Item(i) : nullptr;
}

// Pushes one entry for the token about to be read, to be popped when its bytes are written. The
// stack is needed because an operator is read before its right operand but written after it: in "1
// + 2" the entry of "+" waits below the entry of "2".
void TEncodeFormula::RecordSpaces() {
  int count = 0;
  while (Pos < Tokenizer.Count() && Tokenizer.Item(Pos).Kind == ttSpace) {
    ++Pos;
    ++count;
  }
  if (count == 0 || Pos >= Tokenizer.Count()) {
    // An entry is pushed even without spaces. Otherwise the later write would pop the entry of an
    // enclosing operator and put its spaces in the wrong place. Spaces at the very end of the
    // formula are dropped this way.
    Spaces.push_back({ttNone, 0});
    return;
  }
  // The space token has one byte for the count, so longer runs are cut to 255.
  Spaces.push_back({Tokenizer.Item(Pos).Kind, static_cast<uint8_t>(count > 255 ? 255 : count)});
}

// The limit is tested before appending, so Out never grows past MaxSize. A negative MaxSize counts
// as 0.
void TEncodeFormula::Write(const std::vector<uint8_t>& bytes) {
  if (Out.size() + bytes.size() > static_cast<size_t>(MaxSize < 0 ? 0 : MaxSize))
    throw EXLSError("Formula buffer overflow.");
  Out.insert(Out.end(), bytes.begin(), bytes.end());
}

// The type byte tells where the spaces stood: 2 before an opening parenthesis, 4 before a closing
// one, 0 before anything else. Two spaces before an operand give ptgAttr, 0x40, 0, 2. A zero count
// writes nothing.
void TEncodeFormula::WriteSpaceToken(const SpaceEntry& e) {
  if (e.Count == 0) return;
  uint8_t type = e.Kind == ttParenL ? 2 : e.Kind == ttParenR ? 4 : 0;
  Write({ptgAttr, 0x40, type, e.Count});
}

void TEncodeFormula::WriteToken(std::initializer_list<uint8_t> bytes) {
  // An empty stack means "no spaces".
  if (!Spaces.empty()) {
    // The space token has to come directly before the token it belongs to, so it is written first.
    SpaceEntry e = Spaces.back();
    Spaces.pop_back();
    WriteSpaceToken(e);
  }
  Write(std::vector<uint8_t>(bytes));
}

// The class is a value added to the token's base number. For a cell reference, base 0x04, class
// 0x20 gives 0x24 and class 0x40 gives 0x44. An OperandClass of 0 means that the context asks for
// none.
uint8_t TEncodeFormula::ClassFor(uint8_t defaultClass) const {
  return OperandClass ? OperandClass : defaultClass;
}

// Lowest level of the grammar. Each level parses its operands through the next tighter one, so
// "1+2*3" is written as 1, 2, 3, *, +. A token that is no comparison is left in place for the
// caller: a parenthesis, a separator or the end check in Encode.
void TEncodeFormula::Expression() {
  Concat();
  for (;;) {
    const TXLSToken* t = Peek();
    if (!t) return;
    uint8_t op;
    switch (t->Kind) {
      case ttGT: op = ptgGT; break;
      case ttGE: op = ptgGE; break;
      case ttLT: op = ptgLT; break;
      case ttLE: op = ptgLE; break;
      case ttEQ: op = ptgEQ; break;
      case ttNE: op = ptgNE; break;
      default: return;
    }
    RecordSpaces();
    ++Pos;
    Concat();
    WriteToken({op});
  }
}

void TEncodeFormula::Concat() {
  Additive();
  while (const TXLSToken* t = Peek()) {
    if (t->Kind != ttConcat) return;
    RecordSpaces();
    ++Pos;
    Additive();
    WriteToken({ptgConcat});
  }
}

// The loop makes operators of equal rank group from the left: "5-2-1" is written as 5, 2, -, 1, -,
// which is (5-2)-1. The other binary levels work the same way.
void TEncodeFormula::Additive() {
  Multiplicative();
  while (const TXLSToken* t = Peek()) {
    if (t->Kind != ttAdd && t->Kind != ttSub) return;
    uint8_t op = t->Kind == ttAdd ? ptgAdd : ptgSub;
    RecordSpaces();
    ++Pos;
    Multiplicative();
    WriteToken({op});
  }
}

void TEncodeFormula::Multiplicative() {
  Power();
  while (const TXLSToken* t = Peek()) {
    if (t->Kind != ttMul && t->Kind != ttDiv) return;
    uint8_t op = t->Kind == ttMul ? ptgMul : ptgDiv;
    RecordSpaces();
    ++Pos;
    Power();
    WriteToken({op});
  }
}

// Powers group from the left too, so "2^3^2" is (2^3)^2 = 64. Signs are taken further down and
// bind tighter: "-2^2" is written as 2, minus, 2, ^ and gives 4.
void TEncodeFormula::Power() {
  Percent();
  while (const TXLSToken* t = Peek()) {
    if (t->Kind != ttPower) return;
    RecordSpaces();
    ++Pos;
    Percent();
    WriteToken({ptgPower});
  }
}

// A postfix operator: its operand is already written, so the recorded spaces are used up at once.
// The loop accepts repeated signs, as in "50%%".
void TEncodeFormula::Percent() {
  Unary();
  while (const TXLSToken* t = Peek()) {
    if (t->Kind != ttPercent) return;
    RecordSpaces();
    ++Pos;
    WriteToken({ptgPercent});
  }
}

// Collects the signs in reading order and writes them after the operand from the innermost
// outwards: "-+A1" becomes A1, ptgUplus, ptgUminus. The reverse order also matches the Spaces
// stack, where the last sign's entry is on top. A loop instead of recursion keeps long runs of
// signs off the call stack.
void TEncodeFormula::Unary() {
  std::vector<uint8_t> prefixes;
  while (const TXLSToken* t = Peek()) {
    if (t->Kind != ttAdd && t->Kind != ttSub) break;
    prefixes.push_back(t->Kind == ttAdd ? ptgUplus : ptgUminus);
    RecordSpaces();
    ++Pos;
  }
  Primary();
  for (auto it = prefixes.rbegin(); it != prefixes.rend(); ++it) WriteToken({*it});
}

void TEncodeFormula::Primary() {
  const TXLSToken* t = Peek();
  if (!t) Fail(fecOperandMissing);
  if (t->Kind != ttParenL) {
    RecordSpaces();
    Operand();
    return;
  }
  // Parentheses and function calls share this counter, which bounds the recursion through
  // Expression.
  if (++Depth > MaxFormulaNesting) Fail(fecTooDeep);
  // This entry stays on the stack below everything inside the parentheses until ptgParen is
  // written.
  RecordSpaces();
  ++Pos;
  Expression();
  // Inside parentheses the list separator joins references into their union.
  for (const TXLSToken* sep = Peek(); sep && sep->Kind == ttListSep; sep = Peek()) {
    RecordSpaces();
    ++Pos;
    Expression();
    WriteToken({ptgUnion});
  }
  const TXLSToken* close = Peek();
  if (!close || close->Kind != ttParenR) Fail(fecMismatchingParens);
  RecordSpaces();
  ++Pos;
  // A pair of parentheses has two entries but a single token. The spaces before ")" are on top and
  // are written by hand; WriteToken then pops those before "(" and puts them directly ahead of
  // ptgParen.
  SpaceEntry e = Spaces.back();
  Spaces.pop_back();
  WriteSpaceToken(e);
  WriteToken({ptgParen});
  --Depth;
}

// Expects Pos on the operand itself with its spaces already recorded, as Primary leaves them.
// References that can't be read as such end up in the name lookup.
void TEncodeFormula::Operand() {
  const TXLSToken& t = Tokenizer.Item(Pos);
  switch (t.Kind) {
    case ttFunc:
      FunctionCall();
      return;
    case ttVectL:
      ArrayConstant();
      return;
    case ttRef: case ttArea: case ttPath: case ttName: case ttNameX: case ttSheetName: case ttSheetNameX:
      break;
    case ttError: {
      // Kept when the text matches none of the table entries 1 to 7.
      uint8_t code = 0x2A;
      for (int i = 1; i < 8; ++i)
        if (t.Text == win::MultiByteToWide(CellErrorTexts[i])) code = CellErrorCodes[i];
      WriteToken({ptgErr, code});
      ++Pos;
      return;
    }
    default:
      Constant(t);
      ++Pos;
      return;
  }
  // A false return has written nothing and left Pos alone, so the same token can still be tried
  // below.
  if (TryExternal()) return;
  std::string ascii;
  // Comes before the readers so that a column beyond the last is reported as that, and not as an
  // unknown name further down.
  if (t.Kind == ttArea || t.Kind == ttRef) RefuseColumnPastLast(t.Text);
  if (t.Kind == ttArea && AsciiText(t.Text, ascii)) {
    int c1, r1, c2, r2;
    bool ac1, ar1, ac2, ar2;
    if (AreaStrToColRow(ascii, c1, r1, c2, r2, ac1, ar1, ac2, ar2)) {
      uint16_t w1 = ColumnWord(c1, ac1, ar1), w2 = ColumnWord(c2, ac2, ar2);
      // Both rows come first, then both column words, each low byte first. The flags of a row are
      // in its column word, so row numbers keep all 16 bits.
      WriteToken({static_cast<uint8_t>(ClassFor(0x40) + 0x05), Lo(r1), Hi(r1), Lo(r2), Hi(r2), Lo(w1), Hi(w1),
                  Lo(w2), Hi(w2)});
      ++Pos;
      return;
    }
  }
  if (t.Kind == ttRef && AsciiText(t.Text, ascii)) {
    int c, r;
    bool ac, ar;
    if (RefStrToColRow(ascii, c, r, ac, ar)) {
      uint16_t w = ColumnWord(c, ac, ar);
      WriteToken({static_cast<uint8_t>(ClassFor(0x40) + 0x04), Lo(r), Hi(r), Lo(w), Hi(w)});
      ++Pos;
      return;
    }
  }
  TryBooleanOrName(t.Text);
  ++Pos;
}

// Recognizes a path with a name, a path with file, sheet and reference, and a sheet name with a
// reference or "#REF!". The tokens must follow each other without spaces. Pos moves only once the
// token is written, which is what lets Operand go on after a false return.
bool TEncodeFormula::TryExternal() {
  const int a = Pos, n = Tokenizer.Count();
  if (a + 1 >= n || !OnResolveExternal) return false;
  const TXLSToken& first = Tokenizer.Item(a);
  int extSheet = -1, position = -1;
  if (first.Kind == ttPath && Tokenizer.Item(a + 1).Kind == ttNameX) {
    OnResolveExternal(first.Text, u"", u"", Tokenizer.Item(a + 1).Text, false, extSheet, position);
    if (position < 0 || extSheet < 0) return false;
    // Names are numbered from 1 in the token, so position 0 is stored as 1.
    int index = position + 1;
    WriteToken({static_cast<uint8_t>(ClassFor(0x40) + 0x19), Lo(extSheet), Hi(extSheet), Lo(index), Hi(index), 0, 0});
    Pos = a + 2;
    return true;
  }
  int ref;
  if (first.Kind == ttPath) {
    // The length test must come first, since the items after it are read by index.
    if (a + 3 >= n || Tokenizer.Item(a + 1).Kind != ttFile || Tokenizer.Item(a + 2).Kind != ttSheetNameX)
      return false;
    ref = a + 3;
    TXLSTokenType k = Tokenizer.Item(ref).Kind;
    if (k != ttRefX && k != ttAreaX) return false;
    RefuseColumnPastLast(Tokenizer.Item(ref).Text);
    OnResolveExternal(first.Text, Tokenizer.Item(a + 1).Text, Tokenizer.Item(a + 2).Text, Tokenizer.Item(ref).Text,
                      true, extSheet, position);
  } else if (first.Kind == ttSheetName) {
    ref = a + 1;
    TXLSTokenType k = Tokenizer.Item(ref).Kind;
    if (k == ttError && Tokenizer.Item(ref).Text == u"#REF!") {
      // "Sheet1!#REF!", as a reference that lost its cell decodes, reads back as that token.
      OnResolveExternal(u"", u"", first.Text, u"#REF!", true, extSheet, position);
      if (position < 0 || extSheet < 0 || extSheet > 0xFFFF) return false;
      WriteToken({static_cast<uint8_t>(ClassFor(0x40) + 0x1C), Lo(extSheet), Hi(extSheet), 0, 0, 0, 0});
      Pos = ref + 1;
      return true;
    }
    if (k != ttRef3d && k != ttArea3d) return false;
    RefuseColumnPastLast(Tokenizer.Item(ref).Text);
    OnResolveExternal(u"", u"", first.Text, Tokenizer.Item(ref).Text, true, extSheet, position);
  } else {
    return false;
  }
  // The index is stored in two bytes; a larger one would be cut silently, 65536 becoming 0.
  if (position < 0 || extSheet < 0 || extSheet > 0xFFFF) return false;
  const TXLSToken& r = Tokenizer.Item(ref);
  std::string ascii;
  if (!AsciiText(r.Text, ascii)) return false;
  if (r.Kind == ttRef3d || r.Kind == ttRefX) {
    int c, row;
    bool ac, ar;
    if (!RefStrToColRow(ascii, c, row, ac, ar)) return false;
    uint16_t w = ColumnWord(c, ac, ar);
    WriteToken({static_cast<uint8_t>(ClassFor(0x40) + 0x1A), Lo(extSheet), Hi(extSheet), Lo(row), Hi(row), Lo(w),
                Hi(w)});
  } else {
    int c1, r1, c2, r2;
    bool ac1, ar1, ac2, ar2;
    if (!AreaStrToColRow(ascii, c1, r1, c2, r2, ac1, ar1, ac2, ar2)) return false;
    uint16_t w1 = ColumnWord(c1, ac1, ar1), w2 = ColumnWord(c2, ac2, ar2);
    WriteToken({static_cast<uint8_t>(ClassFor(0x20) + 0x1B), Lo(extSheet), Hi(extSheet), Lo(r1), Hi(r1), Lo(r2),
                Hi(r2), Lo(w1), Hi(w1), Lo(w2), Hi(w2)});
  }
  Pos = ref + 1;
  return true;
}

// Takes single references as well as areas and returns quietly when the text is not ASCII or its
// columns fit.
void TEncodeFormula::RefuseColumnPastLast(const std::u16string& ref) {
  std::string ascii, letters;
  if (AsciiText(ref, ascii) && AreaColumnPastLast(ascii, letters)) Fail(fecColumnPastLast, win::MultiByteToWide(letters));
}

// The words for true and false win over a defined name of the same spelling. Text that is neither
// raises an error, so whenever this returns, a token has been written.
bool TEncodeFormula::TryBooleanOrName(const std::u16string& text) {
  if (text == TrueWord) {
    WriteToken({ptgBool, 1});
    return true;
  }
  if (text == FalseWord) {
    WriteToken({ptgBool, 0});
    return true;
  }
  int index = -1;
  if (OnNameLookup) OnNameLookup(text, index);
  // The number written is index + 1 and must fit in 16 bits, hence 0xFFFE as the largest index. An
  // index still at -1 means that there was no callback or that it found nothing.
  if (index < 0 || index > 0xFFFE) Fail(fecUnknownName, text);
  int n = index + 1;
  WriteToken({static_cast<uint8_t>(ClassFor(0x40) + 0x03), Lo(n), Hi(n), 0, 0});
  return true;
}

// A string is stored as a length byte, the flag 1 and two bytes for each character: "AB" gives
// ptgStr, 2, 1, 0x41, 0, 0x42, 0. The length byte is why 255 is the limit. Any other kind goes
// through NumberValue, which raises unless it is a number.
void TEncodeFormula::Constant(const TXLSToken& t) {
  if (t.Kind == ttString) {
    if (t.Text.size() > 255) Fail(fecStringTooLong);
    std::vector<uint8_t> bytes{ptgStr, static_cast<uint8_t>(t.Text.size()), 1};
    for (char16_t c : t.Text) {
      bytes.push_back(Lo(c));
      bytes.push_back(Hi(c));
    }
    // The same steps as in WriteToken, which takes only a fixed list of bytes and not a vector
    // built at run time.
    if (!Spaces.empty()) {
      SpaceEntry e = Spaces.back();
      Spaces.pop_back();
      WriteSpaceToken(e);
    }
    Write(bytes);
    return;
  }
  double v = NumberValue(t);
  // Whole numbers from 0 to 65535 fit the three-byte ptgInt; others need the nine-byte ptgNum. So
  // 65535 and 2.0 are stored as integers, 65536 and 0.5 as doubles.
  if (v >= 0 && v <= 65535 && v == std::floor(v)) {
    int i = static_cast<int>(v);
    WriteToken({ptgInt, Lo(i), Hi(i)});
    return;
  }
  uint8_t b[8];
  std::memcpy(b, &v, 8);
  WriteToken({ptgNum, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]});
}

double TEncodeFormula::NumberValue(const TXLSToken& t) {
  if (t.Kind != ttNumber) Fail(fecInvalidConstant, t.Text);
  std::string s;
  // Formula text uses the decimal separator of the settings, while from_chars knows only the point
  // whatever the locale. With a comma set, "1,5" is read as 1.5.
  const char dec = FormatSettings().DecimalSeparator;
  for (char16_t c : t.Text) s += c == static_cast<unsigned char>(dec) ? '.' : static_cast<char>(c);
  if (!s.empty() && s.back() == '.') s += '0';
  double v = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // The whole text has to be used up, so trailing characters are refused instead of ignored. A
  // value too large for a double, such as 1E999, fails as well.
  if (res.ec != std::errc() || res.ptr != s.data() + s.size() || !std::isfinite(v)) Fail(fecInvalidConstant, t.Text);
  return v;
}

// {1,"a";TRUE,#N/A}: constants only, rows of equal length. The token carries
// no data of its own; the values go after the last token of the formula.
void TEncodeFormula::ArrayConstant() {
  if (!AllowArrays) Fail(fecArrayNotHere);
  ++Pos;
  std::vector<std::vector<uint8_t>> values;  // each: type byte and its data
  // Rows start at 1 because the counter moves on only at a row separator, not at the closing
  // brace.
  size_t columns = 0, inRow = 0, rows = 1;
  auto skipSpaces = [this]() {
    while (Pos < Tokenizer.Count() && Tokenizer.Item(Pos).Kind == ttSpace) ++Pos;
  };
  for (;;) {
    skipSpaces();
    if (Pos >= Tokenizer.Count()) Fail(fecOperandMissing);
    const TXLSToken* t = &Tokenizer.Item(Pos);
    // Numbers, booleans and errors each take nine bytes, a type byte and eight of data, so unused
    // bytes must be zero. Only strings replace this vector with one of another length.
    std::vector<uint8_t> v(9, 0);
    bool negative = false;
    // Array data holds values, not operators, so signs are worked into the number here: "--3" is
    // stored as 3. A remaining minus before anything but a number is an error.
    while (t->Kind == ttSub || t->Kind == ttAdd) {
      if (t->Kind == ttSub) negative = !negative;
      ++Pos;
      if (Pos >= Tokenizer.Count()) Fail(fecOperandMissing);
      t = &Tokenizer.Item(Pos);
    }
    if (t->Kind == ttNumber) {
      double d = NumberValue(*t);
      if (negative) d = -d;
      v[0] = 1;
      std::memcpy(v.data() + 1, &d, 8);
    } else if (negative) {
      Fail(fecInvalidConstant, t->Text);
    } else if (t->Kind == ttString) {
      if (t->Text.size() > 255) Fail(fecStringTooLong);
      // Unlike the string token, a string in array data has a two-byte length, followed by the
      // flag for 16-bit characters.
      v = {2, Lo(static_cast<int>(t->Text.size())), Hi(static_cast<int>(t->Text.size())), 1};
      for (char16_t c : t->Text) {
        v.push_back(Lo(c));
        v.push_back(Hi(c));
      }
    } else if (t->Kind == ttName && (t->Text == TrueWord || t->Text == FalseWord)) {
      v[0] = 4;
      v[1] = t->Text == TrueWord ? 1 : 0;
    } else if (t->Kind == ttError) {
      v[0] = 16;
      v[1] = 0x2A;
      for (int i = 1; i < 8; ++i)
        if (t->Text == win::MultiByteToWide(CellErrorTexts[i])) v[1] = CellErrorCodes[i];
    } else {
      Fail(fecInvalidConstant, t->Text);
    }
    values.push_back(std::move(v));
    ++inRow;
    ++Pos;
    skipSpaces();
    if (Pos >= Tokenizer.Count()) Fail(fecOperandMissing);
    const TXLSToken& sep = Tokenizer.Item(Pos);
    // A semicolon ends a row and any other list separator ends a column. For {1,2;3,4} the
    // semicolon comes with inRow at 2, which sets columns, and the brace closes the second row
    // with the same count.
    const bool endOfRow = sep.Kind == ttVectR || (sep.Kind == ttListSep && sep.Text == u";");
    if (sep.Kind != ttVectR && sep.Kind != ttListSep) Fail(fecUnexpectedToken, sep.Text);
    ++Pos;
    if (!endOfRow) continue;
    if (rows == 1) columns = inRow;
    if (inRow != columns) Fail(fecArrayShape);
    inRow = 0;
    if (sep.Kind == ttVectR) break;
    ++rows;
  }
  // The counts are stored less one, columns in one byte and rows in two, so 256 and 65536 are the
  // largest that fit.
  if (columns > 256 || rows > 65536) Fail(fecArrayShape);
  // An array in a reference argument (SUM's) is passed as an array.
  const uint8_t cls = ClassFor(0x60) == 0x20 ? 0x60 : ClassFor(0x60);
  // The class itself is the identifier here, 0x40 or 0x60, with no base number to add.
  WriteToken({cls, 0, 0, 0, 0, 0, 0, 0});
  // Several arrays in one formula are appended in the order of their tokens, which is how values
  // and tokens are matched.
  ArrayOut.push_back(static_cast<uint8_t>(columns - 1));
  ArrayOut.push_back(Lo(static_cast<int>(rows - 1)));
  ArrayOut.push_back(Hi(static_cast<int>(rows - 1)));
  for (const auto& v : values) ArrayOut.insert(ArrayOut.end(), v.begin(), v.end());
}

void TEncodeFormula::FunctionCall() {
  const TXLSToken& t = Tokenizer.Item(Pos);
  const int number = TExcelFunctions::IndexOf(t.Text);
  const TExcelFunction* f = TExcelFunctions::ByNumber(number);
  if (!f || !f->Callable()) {
    // An add-in function is called as files store it: its external name, the
    // arguments, and a variable call of number 255 with one argument more.
    int ext = -1, name = -1;
    if (!OnAddInFunction || !OnAddInFunction(t.Text, ext, name)) Fail(fecInvalidFunction, t.Text);
    f = nullptr;
    WriteToken({0x39, Lo(ext), Hi(ext), Lo(name), Hi(name), 0, 0});
  }
  if (++Depth > MaxFormulaNesting) Fail(fecTooDeep);
  ++Pos;
  // Finds the separator that ends the current argument, or returns -1 when the call's own closing
  // parenthesis comes first. In SUM(A1,MAX(1,2)) the comma inside MAX is passed over at depth 1. A
  // function token counts as an opening parenthesis because it includes its own.
  auto findSeparator = [this]() {
    int depth = 0;
    for (int i = Pos; i < Tokenizer.Count(); ++i) {
      TXLSTokenType k = Tokenizer.Item(i).Kind;
      if (k == ttParenL || k == ttFunc || k == ttVectL) ++depth;
      else if (k == ttVectR) --depth;
      else if (k == ttParenR) {
        if (depth == 0) return -1;
        --depth;
      } else if (k == ttListSep && depth == 0) {
        return i;
      }
    }
    return -1;
  };
  auto skipSpaces = [this]() {
    while (Pos < Tokenizer.Count() && Tokenizer.Item(Pos).Kind == ttSpace) ++Pos;
  };
  int count = 0;
  uint8_t cls = 0;
  for (;;) {
    // A zero entry keeps the class of the argument before, and so does every argument past the
    // sixth. Add-in functions have no table, so their class stays 0 and operands take their
    // defaults.
    if (f && count <= 5 && f->Classes[static_cast<size_t>(count)]) cls = f->Classes[static_cast<size_t>(count)];
    const int sep = findSeparator();
    if (sep >= 0) {
      skipSpaces();
      if (Pos == sep) {
        // Without this empty entry WriteToken would pop the spaces recorded for the function
        // itself.
        Spaces.push_back({ttNone, 0});
        WriteToken({ptgMissArg});
      } else {
        // Set anew for each argument, because a function call inside the previous one has reset it
        // to 0.
        OperandClass = cls;
        Expression();
        skipSpaces();
        // Expression may stop early, as at the second reference in SUM(A1 B1,2); the rest must not
        // be skipped over.
        if (Pos != sep) Fail(fecUnexpectedToken, Tokenizer.Item(Pos).Text);
      }
      Pos = sep + 1;
      ++count;
      continue;
    }
    const TXLSToken* next = Peek();
    if (!next) Fail(fecClosingParenMissing);
    if (next->Kind == ttParenR) {
      skipSpaces();
      ++Pos;
      break;
    }
    OperandClass = cls;
    Expression();
    ++count;
    const TXLSToken* close = Peek();
    if (close && close->Kind != ttParenR) Fail(fecUnexpectedToken, close->Text);
    if (close) {
      skipSpaces();
      ++Pos;
    }
    break;
  }
  if (!f) {
    // The stored count includes the add-in's name, which was written as the first argument, and
    // may not exceed 127.
    if (count + 1 > 0x7F) Fail(fecWrongArgCount, t.Text);
    WriteToken({0x42, static_cast<uint8_t>(count + 1), 0xFF, 0x00});
  } else if (f->FixedCount() || (f->StoredFixed && count == f->MaxArgs)) {
    if (count != f->FixedTokenArgs()) Fail(fecWrongArgCount, t.Text);
    // This token carries no argument count. A reader takes it from the function number, so the
    // count has to match exactly.
    WriteToken({0x41, Lo(number), Hi(number)});
  } else {
    // Tokens with another count would read as an error in other programs.
    int min, max;
    TExcelFunctions::ArgumentCounts(number, min, max);
    if (count < min || count > max) Fail(fecWrongArgCount, t.Text);
    WriteToken({0x42, static_cast<uint8_t>(count), Lo(number), Hi(number)});
  }
  // What follows the call goes back to default classes, including the rest of an argument that
  // contains it.
  OperandClass = 0;
  --Depth;
}

}  // namespace xls
