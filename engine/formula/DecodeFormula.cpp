// Formula decoder (a stack machine over texts), the reference adjusters and the
// array-data scanner; all walk the tokens with one per-version size table.
#include "engine/formula/DecodeFormula.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/cells/FormatSettings.h"
#include "engine/formula/EncodeFormula.h"
#include "engine/formula/ExcelFunctions.h"
#include "engine/formula/FormulaSettings.h"
#include "platform/win/CodePage.h"

namespace xls {

// Maps a file version to the generation number on which the size table and the decoder branch.
// Versions not listed fall to 8, the Excel 97 layout, so a new enumerator silently takes that
// layout unless it gets a case here.
int FormulaGeneration(TExcelVersion version) {
  switch (version) {
    case xvExcel21: return 2;
    case xvExcel30: return 3;
    case xvExcel40: return 4;
    case xvExcel50: return 5;
    default: return 8;
  }
}

namespace {

uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Keeps the low 16 bits, so a negative offset is stored in two's complement: -3 is written as FD
// FF and reads back as -3 through a cast to int16_t.
void PutWord(uint8_t* p, int v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

// Operand tokens exist in three classes, starting at 0x20, 0x40 and 0x60, which share one layout.
// Folding them to the first lets one case label serve all three: 0x44 and 0x64 both become 0x24.
// Ids outside that range are returned unchanged.
uint8_t BaseId(uint8_t id) { return id >= 0x20 && id < 0x80 ? static_cast<uint8_t>((id & 0x1F) | 0x20) : id; }

std::u16string Widen(const std::string& s) { return win::MultiByteToWide(s); }

// The format must hold exactly one integer conversion, since id is passed promoted to int. Text
// beyond 63 characters is cut by snprintf.
std::u16string Hex2(const char* format, uint8_t id) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, id);
  return Widen(buf);
}

// Infinities and NaN have no spelling as a number in a formula, so they are shown as an error
// value instead.
std::u16string NumberText(double v) {
  if (!std::isfinite(v)) return u"#NUM!";
  return Widen(GeneralFloatText(v));
}

}  // namespace

// Returns the bytes of the whole token including its id, -1 when the token runs past avail, and 0
// when the id is unknown or the version has no such token. Callers must stop at a result that is
// not positive: adding 0 to a position would loop for ever. Bytes that decide a length are read
// only after avail is checked for them.
int FormulaTokenSize(TExcelVersion version, const uint8_t* p, size_t avail) {
  if (avail == 0) return -1;
  const int g = FormulaGeneration(version);
  const uint8_t id = p[0];
  int size = 0;
  switch (BaseId(id)) {
    case ptgExp: case ptgTbl:
      // Files of every version give the column a word; a byte, as older
      // layouts are also described, is read where the formula ends after it.
      size = g == 8 || avail >= 5 ? 5 : 4;
      break;
    case ptgStr:
      if (g == 8) {
        if (avail < 3) return -1;
        // The length byte counts characters, and bit 0 of the flags byte makes each two bytes
        // wide: three characters take 3 + 3 = 6 bytes packed and 3 + 6 = 9 wide.
        size = 3 + p[1] * ((p[2] & 1) ? 2 : 1);
      } else {
        if (avail < 2) return -1;
        size = 2 + p[1];
      }
      break;
    // The second byte selects the size. A sub-id not listed is taken as two bytes, so a walk goes
    // on behind it and Run puts a marker text on its stack.
    case ptgExtended: {
      if (avail < 2) return -1;
      uint8_t sub = p[1];
      if ((sub >= 0x01 && sub <= 0x03) || (sub >= 0x0C && sub <= 0x10) || sub == 0x1D || sub == 0x06 || sub == 0x07)
        size = 6;
      else if (sub == 0x0A || sub == 0x0B)
        size = 15;
      else
        size = 2;
      break;
    }
    case ptgAttr:
      if (g == 2) {
        if (avail < 3) return -1;
        size = 3 + ((p[1] & 0x04) ? (p[2] + 1) * 2 : 0);
      } else {
        if (avail < 4) return -1;
        // Bit 2 announces a table of words behind the token, one entry more than the count says: a
        // count of 3 gives 4 + (3 + 1) * 2 = 12 bytes. Without the table in the size, the walk
        // would read its words as tokens.
        size = 4 + ((p[1] & 0x04) ? (Word(p + 2) + 1) * 2 : 0);
      }
      break;
    case ptgSheet: size = g <= 4 ? 11 : 0; break;
    case ptgEndSheet: size = g <= 4 ? 5 : 0; break;
    case ptgErr: case ptgBool: size = 2; break;
    case ptgInt: size = 3; break;
    case ptgNum: size = 9; break;
    case ptgArray: size = 8; break;
    case ptgFunc: size = g >= 4 ? 3 : 2; break;
    case ptgFuncVar: size = g >= 4 ? 4 : 3; break;
    case ptgName: size = g == 8 ? 5 : g == 5 ? 15 : g == 2 ? 8 : 11; break;
    case ptgRef: case ptgRefErr: case ptgRefN: size = g == 8 ? 5 : 4; break;
    case ptgArea: case ptgAreaErr: case ptgAreaN: size = g == 8 ? 9 : 7; break;
    case ptgMemArea: case ptgMemErr: case ptgMemNoMem: size = 7; break;
    case ptgMemFunc: case ptgMemAreaN: case ptgMemNoMemN: size = 3; break;
    // Generations without this token get 0, which callers treat as unknown, rather than a guessed
    // size that would put the walk out of step.
    case ptgNameX: size = g == 8 ? 7 : g == 5 ? 25 : 0; break;
    case ptgRef3d: case ptgRefErr3d: size = g == 8 ? 7 : g == 5 ? 18 : 0; break;
    case ptgArea3d: case ptgAreaErr3d: size = g == 8 ? 11 : g == 5 ? 21 : 0; break;
    default:
      if (id >= ptgAdd && id <= ptgMissArg) size = 1;
      else if (id == ptgErr || id == ptgBool) size = 2;
      break;
  }
  // Zero has to be returned before the comparison with avail, so that an unknown token stays
  // distinct from a truncated one.
  if (size == 0) return 0;
  return static_cast<size_t>(size) > avail ? -1 : size;
}

// Returns the name unchanged when it can stand before an exclamation mark as it is, else in
// apostrophes. Quotes are needed for an empty name, a leading digit, any character from 0 to 0xFF
// other than a letter, digit or underscore, and a name that parses as a cell reference. It's
// becomes 'It''s'.
std::u16string QuoteSheetName(const std::u16string& name) {
  bool plain = !name.empty() && !(name[0] >= u'0' && name[0] <= u'9');
  std::string ascii;
  for (char16_t c : name) {
    bool ok = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' ||
              c > 0xFF;
    if (!ok) plain = false;
    ascii += c < 0x80 ? static_cast<char>(c) : '_';
  }
  if (plain) {
    int col, row;
    bool ac, ar;
    std::string upper;
    for (char c : ascii) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    // A sheet called AB12 would be taken for a cell, so it is quoted. The test runs on an
    // upper-case copy in which each character from 0x80 up is an underscore, which keeps the
    // length and lets no such character pass for a letter.
    if (RefStrToColRow(upper, col, row, ac, ar)) plain = false;
  }
  if (plain) return name;
  // An apostrophe of the name is doubled inside the quotes.
  std::u16string quoted = u"'";
  for (char16_t c : name) {
    quoted += c;
    if (c == u'\'') quoted += c;
  }
  return quoted + u"'";
}

// ---- Decoder ------------------------------------------------------------------

namespace {

// Decodes one formula: operands push their text, and operators and functions replace their
// operands' texts with the combined one. The object keeps the caller's token pointer and a
// reference to its resolver, so both must outlive it. ArrayPos starts at the end of the tokens,
// where the data of array constants begins.
class TDecoder {
public:
  TDecoder(TExcelVersion version, const uint8_t* data, int length, int dataSize, int sheet, int col, int row,
           const TNameTextResolver& resolver, unsigned codePage)
      : G(FormulaGeneration(version)), Version(version), Data(data), Length(length), DataSize(dataSize), Sheet(sheet),
        Col(col), Row(row), CodePage(codePage), Resolver(resolver), ArrayPos(length) {}

  std::u16string Run();

private:
  // The meaning of index and nameIndex depends on kind; callers pass -1 for one that does not
  // apply. Without a resolver, or when it leaves the text alone, the result is empty and decoding
  // goes on.
  std::u16string Resolve(int kind, int index, int nameIndex) {
    std::u16string text;
    if (Resolver) Resolver(kind, index, nameIndex, Col, Row, text);
    return text;
  }
  // The right operand is on top, as it was pushed last: with A1 and then B1 on the stack, + leaves
  // A1+B1. With fewer than two operands a marker is pushed and what was there stays below it, so
  // malformed tokens give a visible text instead of an error.
  void Binary(const char16_t* op) {
    if (Stack.size() < 2) {
      Stack.push_back(u"<Val missing>");
      return;
    }
    std::u16string b = std::move(Stack.back());
    Stack.pop_back();
    Stack.back() += op;
    Stack.back() += b;
  }
  // On an empty stack pushes the marker and returns false, so the caller skips its operator and
  // the marker appears without it.
  bool NeedTop() {
    if (Stack.empty()) {
      Stack.push_back(u"<Val missing>");
      return false;
    }
    return true;
  }
  void Call(const char16_t* name, int count);
  std::u16string RefText(const uint8_t* d, bool relative);
  std::u16string AreaText(const uint8_t* d, bool relative);
  void Resolve8(uint16_t rowWord, uint16_t colWord, bool relative, int& col, int& row, bool& absCol, bool& absRow);
  void Resolve5(uint16_t rowWord, uint8_t colByte, bool relative, int& col, int& row, bool& absCol, bool& absRow);
  std::u16string ArrayText();
  std::u16string SheetPrefix5(const uint8_t* d, bool area);

  const int G;
  const TExcelVersion Version;
  const uint8_t* Data;
  const int Length, DataSize, Sheet, Col, Row;
  const unsigned CodePage;  // of 8-bit text constants
  const TNameTextResolver& Resolver;
  int ArrayPos;
  bool ArraysBroken = false;
  bool ExternalMark = false;
  std::vector<std::u16string> Stack;
};

// Replaces the top count texts with one call text, keeping the order in which they were pushed.
// Raises when the stack holds fewer, unlike the operators, which push a marker.
void TDecoder::Call(const char16_t* name, int count) {
  if (count < 0 || Stack.size() < static_cast<size_t>(count)) throw EXLSError("Function arguments missing");
  std::vector<std::u16string> args(Stack.end() - count, Stack.end());
  Stack.resize(Stack.size() - static_cast<size_t>(count));
  std::u16string fname;
  // A missing name, or one starting with a digit, means that the function's name is itself the
  // first argument: the texts MyFunc, 1, 2 become a call of MyFunc with 1 and 2. Such a call needs
  // at least that one argument.
  if (!name || (name[0] >= u'0' && name[0] <= u'9')) {
    if (args.empty()) throw EXLSError("Function arguments missing");
    fname = args.front();
    args.erase(args.begin());
  } else {
    fname = name;
  }
  std::u16string text = fname + u"(";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) text += CapturedListSeparator();
    text += args[i];
  }
  text += u")";
  Stack.push_back(std::move(text));
}

// Excel 97 corner: the row takes a full word, and the column word carries the column in its low
// byte with the flags for a relative row (0x8000) and column (0x4000). The flags clear the $ marks
// in either case; only with relative set are the fields also signed offsets from the formula's
// cell.
void TDecoder::Resolve8(uint16_t rowWord, uint16_t colWord, bool relative, int& col, int& row, bool& absCol,
                        bool& absRow) {
  bool relRow = colWord & 0x8000, relCol = colWord & 0x4000;
  absRow = !relRow;
  absCol = !relCol;
  // The mask wraps offsets round the sheet's edge: from row 0 an offset of -1 gives row 65535. The
  // column below wraps in the same way within 256.
  if (relative && relRow) row = (Row + static_cast<int16_t>(rowWord)) & 0xFFFF;
  else row = rowWord;
  if (relative && relCol) col = (Col + static_cast<int8_t>(colWord & 0xFF)) & 0xFF;
  else col = colWord & 0xFF;
}

// Earlier layout of a corner: both flags sit on top of the row word, which leaves 14 bits for the
// row, and the column is a plain byte. Hence rows wrap at 16384 here and columns at 256.
void TDecoder::Resolve5(uint16_t rowWord, uint8_t colByte, bool relative, int& col, int& row, bool& absCol,
                        bool& absRow) {
  bool relRow = rowWord & 0x8000, relCol = rowWord & 0x4000;
  absRow = !relRow;
  absCol = !relCol;
  if (relative && relRow) row = (Row + static_cast<int8_t>(rowWord & 0xFF)) & 0x3FFF;
  else row = rowWord & 0x3FFF;
  if (relative && relCol) col = (Col + static_cast<int8_t>(colByte)) & 0xFF;
  else col = colByte;
}

std::u16string TDecoder::RefText(const uint8_t* d, bool relative) {
  int col, row;
  bool ac, ar;
  if (G == 8) Resolve8(Word(d), Word(d + 2), relative, col, row, ac, ar);
  else Resolve5(Word(d), d[2], relative, col, row, ac, ar);
  return Widen(ColRowToRefStr(col, row, ac, ar));
}

// Both rows come first and then both columns, so the two corners interleave: in Excel 97 the first
// corner's column is at d + 4 and the second's at d + 6, in earlier layouts at d + 4 and d + 5.
std::u16string TDecoder::AreaText(const uint8_t* d, bool relative) {
  int c1, r1, c2, r2;
  bool ac1, ar1, ac2, ar2;
  if (G == 8) {
    Resolve8(Word(d), Word(d + 4), relative, c1, r1, ac1, ar1);
    Resolve8(Word(d + 2), Word(d + 6), relative, c2, r2, ac2, ar2);
  } else {
    Resolve5(Word(d), d[4], relative, c1, r1, ac1, ar1);
    Resolve5(Word(d + 2), d[5], relative, c2, r2, ac2, ar2);
  }
  return Widen(AreaToRefStr(c1, r1, c2, r2, ac1, ar1, ac2, ar2));
}

// The sheets' names stand for the first and last index of the token: equal indexes give one name,
// different ones a range such as Jan:Mar. An index of 0xFFFF in either place marks a sheet that is
// gone and is not passed to the resolver.
std::u16string TDecoder::SheetPrefix5(const uint8_t* d, bool area) {
  int16_t ext = static_cast<int16_t>(Word(d));
  uint16_t first = Word(d + 10), last = Word(d + 12);
  std::u16string text;
  if (ext >= 0) text = area ? u"[EXTERN ???]:" : Resolve(2, ext, -1);
  if (first == 0xFFFF || last == 0xFFFF) text += u"[DELETED]";
  else if (first == last) text += QuoteSheetName(Resolve(3, first, -1));
  else text += QuoteSheetName(Resolve(3, first, -1)) + u":" + QuoteSheetName(Resolve(3, last, -1));
  return text + u"!";
}

// Reads the next array block behind the tokens and moves ArrayPos past it. Blocks carry no link to
// their token, so they must be consumed in token order. A failure sets ArraysBroken for good,
// because the start of the next block can then no longer be found.
std::u16string TDecoder::ArrayText() {
  if (ArraysBroken || ArrayPos + 3 > DataSize) {
    ArraysBroken = true;
    return u"Array data missing";
  }
  const uint8_t* p = Data + ArrayPos;
  // Excel 97 stores the counts less one; earlier versions the counts, 0 columns meaning 256.
  const int cols = G == 8 ? p[0] + 1 : (p[0] == 0 ? 256 : p[0]);
  const int rows = G == 8 ? Word(p + 1) + 1 : Word(p + 1);
  int pos = ArrayPos + 3;
  std::u16string text = u"{";
  for (int r = 0; r < rows; ++r) {
    if (r) text += u";";
    for (int c = 0; c < cols; ++c) {
      if (c) text += CapturedListSeparator();
      // Checked for each element, since the counts come from the data and may promise more
      // elements than there are bytes.
      if (pos >= DataSize) {
        ArraysBroken = true;
        return u"Array data missing";
      }
      const uint8_t type = Data[pos];
      if (type == 2) {
        std::u16string s;
        if (G == 8) {
          // When the four header bytes do not fit, n and bytes stay 0, and the test below then
          // fails on the header alone; no length is read past the data.
          int n = pos + 4 <= DataSize ? Word(Data + pos + 1) : 0;
          bool wide = pos + 4 <= DataSize && (Data[pos + 3] & 1);
          int bytes = n * (wide ? 2 : 1);
          if (pos + 4 + bytes > DataSize) {
            ArraysBroken = true;
            return u"Array data missing";
          }
          // The helper is given the flags byte, not the first character, and so can tell packed
          // from wide text. Two wide characters move pos by 4 + 4 = 8.
          s = BIFF8BufToWideStr(Data + pos + 3, n);
          pos += 4 + bytes;
        } else {
          int n = pos + 2 <= DataSize ? Data[pos + 1] : 0;
          if (pos + 2 + n > DataSize) {
            ArraysBroken = true;
            return u"Array data missing";
          }
          s = win::MultiByteToWide(reinterpret_cast<const char*>(Data + pos + 2), static_cast<size_t>(n), CodePage);
          pos += 2 + n;
        }
        text += u"\"" + s + u"\"";
        continue;
      }
      // The size of an element of unknown type cannot be known, so neither the rest of this array
      // nor a later one can be read.
      if (type != 0 && type != 1 && type != 4 && type != 16) {
        ArraysBroken = true;
        return u"Bad element ID#" + Widen(std::to_string(type)) + u" in array";
      }
      // Each element other than text takes nine bytes, the type and eight of value, even where
      // only the first value byte is used. Type 0 adds no text but still has to be stepped over.
      if (pos + 9 > DataSize) {
        ArraysBroken = true;
        return u"Array data missing";
      }
      const uint8_t* v = Data + pos + 1;
      if (type == 1) {
        double d;
        std::memcpy(&d, v, 8);
        text += NumberText(d);
      } else if (type == 4) {
        text += v[0] ? DecodedTrueWord : DecodedFalseWord;
      } else if (type == 16) {
        text += Widen(ErrorCodeToText(v[0]));
      }
      pos += 9;
    }
  }
  // Stored only after the whole block was read, so that the next array token starts at the block
  // behind this one.
  ArrayPos = pos;
  return text + u"}";
}

// Runs the tokens in order and returns the top of the stack. A token that cannot be measured ends
// the run with a marker on top, which then becomes the whole text. Missing function arguments
// raise EXLSError instead.
std::u16string TDecoder::Run() {
  int pos = 0;
  while (pos < Length) {
    const uint8_t id = Data[pos];
    // A zero id ends the formula early, as in the adjusters, so zero padding behind the last token
    // is ignored.
    if (id == 0) break;
    const int size = FormulaTokenSize(Version, Data + pos, static_cast<size_t>(Length - pos));
    if (size <= 0) {
      Stack.push_back(Hex2(size == 0 ? "Unknown ptg[%.2X]" : "Truncated ptg[%.2X]", id));
      break;
    }
    const uint8_t* d = Data + pos + 1;
    switch (BaseId(id)) {
      // Pushes nothing, since this token holds only the position of another cell; a formula made
      // of it alone decodes to the text for an empty stack.
      case ptgExp: break;
      case ptgAdd: Binary(u"+"); break;
      case ptgSub: Binary(u"-"); break;
      case ptgMul: Binary(u"*"); break;
      case ptgDiv: Binary(u"/"); break;
      case ptgPower: Binary(u"^"); break;
      case ptgConcat: Binary(u"&"); break;
      case ptgLT: Binary(u"<"); break;
      case ptgLE: Binary(u"<="); break;
      case ptgEQ: Binary(u"="); break;
      case ptgGE: Binary(u">="); break;
      case ptgGT: Binary(u">"); break;
      case ptgNE: Binary(u"<>"); break;
      case ptgUnion: {
        // Binary takes a zero-terminated text, so the single separator character needs a
        // terminator of its own.
        char16_t sep[2] = {ListSeparator(), 0};
        Binary(sep);
        break;
      }
      case ptgRange: Binary(u":"); break;
      case ptgUplus: if (NeedTop()) Stack.back().insert(0, u"+"); break;
      case ptgUminus: if (NeedTop()) Stack.back().insert(0, u"-"); break;
      case ptgPercent: if (NeedTop()) Stack.back() += u"%"; break;
      case ptgParen: if (NeedTop()) Stack.back() = u"(" + Stack.back() + u")"; break;
      // An omitted argument is an empty text. It must be pushed all the same, because Call counts
      // stack entries: IF(A1,,2) has three.
      case ptgMissArg: Stack.emplace_back(); break;
      case ptgStr: {
        std::u16string s;
        // Packed text holds the low byte of each character, so widening byte by byte restores it
        // with no code page. Earlier versions store 8-bit text, which needs the formula's code
        // page.
        if (G == 8) s = (d[1] & 1) ? BIFF8BufToWideStr(d + 1, d[0]) : std::u16string(d + 2, d + 2 + d[0]);
        else s = win::MultiByteToWide(reinterpret_cast<const char*>(d + 1), d[0], CodePage);
        Stack.push_back(u"\"" + s + u"\"");
        break;
      }
      case ptgAttr:
        // Bit 4 is a SUM of a single argument stored without a function token. Other attributes
        // only steer calculation or layout and leave no text.
        if ((d[0] & 0x10) && NeedTop()) Stack.back() = u"SUM(" + Stack.back() + u")";
        break;
      case ptgSheet: ExternalMark = true; break;
      case ptgEndSheet: ExternalMark = false; break;
      case ptgErr: Stack.push_back(Widen(ErrorCodeToText(d[0]))); break;
      case ptgBool: Stack.push_back(d[0] ? DecodedTrueWord : DecodedFalseWord); break;
      case ptgInt: Stack.push_back(Widen(std::to_string(Word(d)))); break;
      case ptgNum: {
        double v;
        std::memcpy(&v, d, 8);
        Stack.push_back(NumberText(v));
        break;
      }
      case ptgArray: Stack.push_back(ArrayText()); break;
      case ptgFunc: {
        int number = G >= 4 ? Word(d) : d[0];
        const TExcelFunction* f = TExcelFunctions::ByNumber(number);
        // Without a table entry the number of arguments is unknown, so only the top text is
        // wrapped, and the function's number stays visible.
        if (!f) {
          if (Stack.empty()) throw EXLSError("Function arguments missing");
          Stack.back() = u"?<" + Widen(std::to_string(number)) + u">?(" + Stack.back() + u")";
        } else {
          Call(f->Name, f->FixedTokenArgs());
        }
        break;
      }
      case ptgFuncVar: {
        // The top bit of the count byte and of the function word are flags, not part of the
        // values: a count byte of 0x83 means three arguments.
        int count = d[0] & 0x7F;
        int number = G >= 4 ? (Word(d + 1) & 0x7FFF) : d[1];
        const TExcelFunction* f = TExcelFunctions::ByNumber(number);
        Call(f ? f->Name : nullptr, count);
        break;
      }
      case ptgName:
        if (G <= 4) Stack.push_back(ExternalMark ? u"[EXTERNNAME]" : u"[NAME]");
        else Stack.push_back(Resolve(0, -1, Word(d)));
        break;
      case ptgNameX:
        if (G == 8) Stack.push_back(Resolve(2, Word(d), Word(d + 2)));
        else Stack.push_back(Resolve(1, static_cast<int16_t>(Word(d)), Word(d + 10)));
        break;
      case ptgRef: Stack.push_back(RefText(d, false)); break;
      case ptgRefN: Stack.push_back(RefText(d, true)); break;
      case ptgArea: Stack.push_back(AreaText(d, false)); break;
      case ptgAreaN: Stack.push_back(AreaText(d, true)); break;
      case ptgRefErr: case ptgAreaErr: Stack.push_back(u"#REF!"); break;
      case ptgRef3d:
        // Nothing here adds the exclamation mark, so the resolver's text for an Excel 97 sheet
        // reference has to end with it. SheetPrefix5 appends its own.
        if (G == 8) Stack.push_back(Resolve(2, Word(d), -1) + RefText(d + 2, false));
        else Stack.push_back(SheetPrefix5(d, false) + RefText(d + 14, false));
        break;
      case ptgArea3d:
        if (G == 8) Stack.push_back(Resolve(2, Word(d), -1) + AreaText(d + 2, false));
        else Stack.push_back(SheetPrefix5(d, true) + AreaText(d + 14, false));
        break;
      case ptgRefErr3d: case ptgAreaErr3d:
        if (G == 8) Stack.push_back(Resolve(2, Word(d), -1) + u"#REF!");
        else Stack.push_back(SheetPrefix5(d, BaseId(id) == ptgAreaErr3d) + u"#REF!");
        break;
      // These only announce a reference expression whose tokens follow and push the text
      // themselves.
      case ptgMemArea: case ptgMemFunc: break;
      case ptgExtended: {
        uint8_t sub = d[0];
        if (sub == 0x06 || sub == 0x07) Stack.push_back(Resolve(4, Sheet, -1));
        else if (size == 2) Stack.push_back(Hex2("Unknown eptg[%.2X]", sub));
        break;
      }
      default:
        // Tokens with a size but no text form here (table, intersection, memory forms).
        Stack.push_back(Hex2("Unknown ptg[%.2X]", id));
        // Ends the decoding at once, so the marker is the result even if more tokens follow.
        return Stack.back();
    }
    pos += size;
  }
  // Only the top entry is returned; texts left below it by malformed tokens are dropped.
  return Stack.empty() ? u"[ERROR]" : Stack.back();
}

}  // namespace

// A null pointer or a negative length is decoded as an empty formula and gives [ERROR]. length
// covers the tokens alone, while dataSize also covers the array data behind them.
void DecodeFormula(TExcelVersion version, const uint8_t* tokens, int length, int sheet, int col, int row,
                   const TNameTextResolver& resolver, std::u16string& text, int dataSize, unsigned codePage) {
  if (!tokens || length < 0) length = 0;
  // A dataSize below length counts as no array data, which keeps ArrayPos within bounds; an array
  // constant then shows its missing-data text.
  if (dataSize < length) dataSize = length;
  TDecoder decoder(version, tokens, length, dataSize, sheet, col, row, resolver, codePage);
  text = decoder.Run();
}

// ---- Adjusters ----------------------------------------------------------------

namespace {

// Walks the tokens once and raises on anything it cannot measure, so that the
// adjusters change nothing unless they can change everything.
void Validate(TExcelVersion version, const uint8_t* tokens, int length, const char* what) {
  int pos = 0;
  while (pos < length) {
    if (tokens[pos] == 0) return;
    int size = FormulaTokenSize(version, tokens + pos, static_cast<size_t>(length - pos));
    if (size <= 0) {
      char buf[80];
      std::snprintf(buf, sizeof buf, "Unknown ptg[%.2X] in %s", tokens[pos], what);
      throw EXLSError(buf);
    }
    pos += size;
  }
}

// Calls f with each token and its folded id. Validate must have passed on the same tokens, as
// sizes are not checked here and a size of 0 would never advance. The size is taken before f runs,
// so f may rewrite the id, but not the token's length.
template <class F>
void Walk(TExcelVersion version, uint8_t* tokens, int length, F f) {
  int pos = 0;
  while (pos < length && tokens[pos] != 0) {
    int size = FormulaTokenSize(version, tokens + pos, static_cast<size_t>(length - pos));
    f(tokens + pos, BaseId(tokens[pos]));
    pos += size;
  }
}

// Keeps the class in the high nibble and replaces the low one: 0x44 with nibble 0xA becomes 0x4A.
// The error forms are as long as the references they replace, so the tokens behind stay where they
// are.
uint8_t ErrorForm(uint8_t id, uint8_t nibble) { return static_cast<uint8_t>((id & 0xF0) | nibble); }

// Positions of row and column fields of one corner in a reference token.
struct Corner {
  uint8_t* RowField;  // word
  uint8_t* ColField;  // BIFF8: column word; BIFF5: column byte
};

// Corners of a reference token (1 or 2) at its data d.
int Corners(bool biff8, uint8_t base, uint8_t* d, Corner out[2]) {
  switch (base) {
    case ptgRef: case ptgRefN:
      out[0] = biff8 ? Corner{d, d + 2} : Corner{d, d + 2};
      return 1;
    case ptgArea: case ptgAreaN:
      if (biff8) {
        out[0] = {d, d + 4};
        out[1] = {d + 2, d + 6};
      } else {
        out[0] = {d, d + 4};
        out[1] = {d + 2, d + 5};
      }
      return 2;
    case ptgRef3d:
      out[0] = biff8 ? Corner{d + 2, d + 4} : Corner{d + 14, d + 16};
      return 1;
    case ptgArea3d:
      if (biff8) {
        out[0] = {d + 2, d + 6};
        out[1] = {d + 4, d + 8};
      } else {
        out[0] = {d + 14, d + 18};
        out[1] = {d + 16, d + 19};
      }
      return 2;
    default:
      return 0;
  }
}

struct CornerValue {
  int Row, Col;
  bool RelRow, RelCol;
};

// The relative flags come from the column word in BIFF8 and from the row word in BIFF5. Row and
// column are returned as stored, with no offset applied.
CornerValue ReadCorner(bool biff8, const Corner& c) {
  uint16_t rw = Word(c.RowField);
  if (biff8) {
    uint16_t cw = Word(c.ColField);
    return {rw, cw & 0xFF, (cw & 0x8000) != 0, (cw & 0x4000) != 0};
  }
  return {rw & 0x3FFF, *c.ColField, (rw & 0x8000) != 0, (rw & 0x4000) != 0};
}

// Replaces only the position and keeps the flag bits around it: in BIFF5 a row word of 0xC005 set
// to row 7 becomes 0xC007. Values are masked, not checked, so the caller has to test the range
// first.
void WriteCorner(bool biff8, const Corner& c, int row, int col) {
  if (biff8) {
    PutWord(c.RowField, row);
    uint16_t cw = Word(c.ColField);
    PutWord(c.ColField, (cw & 0xFF00) | (col & 0xFF));
  } else {
    uint16_t rw = Word(c.RowField);
    PutWord(c.RowField, (rw & 0xC000) | (row & 0x3FFF));
    *c.ColField = static_cast<uint8_t>(col);
  }
}

// The default stands for the one kind left, an area on another sheet; call this only for tokens in
// which Corners finds a corner.
uint8_t ErrorNibble(uint8_t base) {
  switch (base) {
    case ptgRef: case ptgRefN: return 0xA;
    case ptgArea: case ptgAreaN: return 0xB;
    case ptgRef3d: return 0xC;
    default: return 0xD;
  }
}

// Maps lo..hi through an insert (delta > 0) or a delete of -delta items at first.
bool ShiftRange(int& lo, int& hi, int first, int delta, int maxValue) {
  bool swapped = lo > hi;
  // The corners may be stored in reverse, while the arithmetic needs lo <= hi. The results go back
  // the same way round, because each corner has relative flags of its own that do not move. After
  // a false result lo and hi must not be used.
  if (swapped) std::swap(lo, hi);
  int nlo = lo, nhi = hi;
  // A whole column or row stays whole, unless all of the sheet's rows or columns go.
  if (lo == 0 && hi == maxValue && !(delta < 0 && first == 0 && -delta > maxValue)) {
    if (swapped) std::swap(lo, hi);
    return true;
  }
  if (delta > 0) {
    // Each end moves on its own, so an insert inside the range widens it: 4..9 with two items
    // inserted at 6 becomes 4..11, while an insert at 10 leaves it alone.
    if (nlo >= first) nlo += delta;
    if (nhi >= first) nhi += delta;
    // A range pushed past the last row or column is cut there; one wholly past it goes.
    if (nlo > maxValue) return false;
    nhi = std::min(nhi, maxValue);
  } else {
    // Deleting 6..7 turns 4..9 into 4..7. An end inside the deleted block moves to its edge: 6..9
    // without 5..7 has lo set to 5 and hi to 9 - 3 = 6, which are the old 8 and 9.
    int n = -delta, last = first + n - 1;
    if (nlo > last) nlo -= n;
    else if (nlo >= first) nlo = first;
    if (nhi > last) nhi -= n;
    else if (nhi >= first) nhi = first - 1;
    // A range wholly inside the deleted block ends up crossed: 5..6 without 5..7 gives 5 and 4, so
    // nothing of it is left.
    if (nlo > nhi) return false;
  }
  lo = swapped ? nhi : nlo;
  hi = swapped ? nlo : nhi;
  return true;
}

}  // namespace

// Gives callers outside this file the same rule as the reference tokens follow, with the same
// meaning of a false result.
bool ShiftInsertDelete(int& lo, int& hi, int first, int delta, int maxValue) {
  return ShiftRange(lo, hi, first, delta, maxValue);
}

// Changes the tokens in place for a formula that is moved or copied by rowDelta and colDelta.
// Absolute parts stay put unless adjustAll is set; keepRows holds all rows but not the columns.
// Raises before the first change if a token cannot be measured.
void AdjustCell(bool biff8, uint8_t* tokens, int length, bool adjustAll, bool keepRows, int rowDelta, int colDelta) {
  const TExcelVersion v = biff8 ? xvExcel97 : xvExcel50;
  Validate(v, tokens, length, "AdjustCell");
  const int maxRow = biff8 ? 65535 : 16383;
  Walk(v, tokens, length, [&](uint8_t* t, uint8_t base) {
    Corner corners[2];
    int n = Corners(biff8, base, t + 1, corners);
    if (n == 0) return;
    CornerValue values[2];
    bool ok = true;
    for (int i = 0; i < n; ++i) {
      values[i] = ReadCorner(biff8, corners[i]);
      if ((values[i].RelRow || adjustAll) && !keepRows) values[i].Row += rowDelta;
      if (values[i].RelCol || adjustAll) values[i].Col += colDelta;
      if (values[i].Row < 0 || values[i].Row > maxRow || values[i].Col < 0 || values[i].Col > 255) ok = false;
    }
    if (!ok) {
      // One corner off the sheet turns the whole token into its error form. The position bytes are
      // left as they were, since no corner has been written yet.
      t[0] = ErrorForm(t[0], ErrorNibble(base));
      return;
    }
    for (int i = 0; i < n; ++i) WriteCorner(biff8, corners[i], values[i].Row, values[i].Col);
  });
}

void AdjustInsertDelete(bool biff8, uint8_t* tokens, int length, int firstCol, int firstRow, int colDelta,
                        int rowDelta, const TThisSheetTest& thisSheet, bool plainRefs, int biff5Sheet,
                        bool offsets3d) {
  const TExcelVersion v = biff8 ? xvExcel97 : xvExcel50;
  Validate(v, tokens, length, "AdjustInsertDelete");
  const int maxRow = biff8 ? 65535 : 16383;
  Walk(v, tokens, length, [&](uint8_t* t, uint8_t base) {
    // The cell that holds an array or table formula moves with its rows and
    // columns; one inside deleted rows went with its formula.
    if ((base == ptgExp || base == ptgTbl) && plainRefs) {
      int row = Word(t + 1), col = t[3], row2 = row, col2 = col;
      // A single cell is shifted as a range of equal ends, for which ShiftRange needs two
      // variables. If the cell itself was deleted, the field is left alone.
      if (rowDelta && ShiftRange(row, row2, firstRow, rowDelta, maxRow)) PutWord(t + 1, row);
      if (colDelta && ShiftRange(col, col2, firstCol, colDelta, 255)) t[3] = static_cast<uint8_t>(col);
      return;
    }
    // Offset tokens count from a base cell that only the caller knows (AdjustOffsetsInsertDelete).
    if (base != ptgRef && base != ptgArea && base != ptgRef3d && base != ptgArea3d) return;
    if (base == ptgRef3d || base == ptgArea3d) {
      if (offsets3d) return;
      if (biff8) {
        // Without a test for the sheet no 3-D reference is touched, as it cannot be told which of
        // them point to the changed sheet.
        if (!thisSheet || !thisSheet(Word(t + 1))) return;
      } else {
        // A negative entry index: a sheet of this workbook, first and last sheet in the token.
        if (static_cast<int16_t>(Word(t + 1)) >= 0 || biff5Sheet < 0) return;
        // Both ends must be the changed sheet: a range over several sheets keeps its cells, since
        // the other sheets did not change.
        if (Word(t + 11) != biff5Sheet || Word(t + 13) != biff5Sheet) return;
      }
    } else if (!plainRefs) {
      return;
    }
    Corner corners[2];
    int n = Corners(biff8, base, t + 1, corners);
    CornerValue a = ReadCorner(biff8, corners[0]);
    // A single cell uses its corner as both ends, so one call serves cells and areas and a deleted
    // cell is found by the crossed ends.
    CornerValue b = n == 2 ? ReadCorner(biff8, corners[1]) : a;
    bool ok = true;
    if (rowDelta) ok = ShiftRange(a.Row, b.Row, firstRow, rowDelta, maxRow);
    if (ok && colDelta) ok = ShiftRange(a.Col, b.Col, firstCol, colDelta, 255);
    if (!ok) {
      t[0] = ErrorForm(t[0], ErrorNibble(base));
      return;
    }
    // Written only after rows and columns have both passed, so a token never ends up half shifted.
    WriteCorner(biff8, corners[0], a.Row, a.Col);
    if (n == 2) WriteCorner(biff8, corners[1], b.Row, b.Col);
  });
}

void AdjustOffsetsInsertDelete(uint8_t* tokens, int length, int baseCol, int baseRow, int newBaseCol, int newBaseRow,
                               int firstCol, int firstRow, int colDelta, int rowDelta,
                               const TThisSheetTest& changed3d, bool own) {
  // Offsets are turned into sheet positions with the old base, shifted there, and turned back into
  // offsets from the new base. With base row 10 and offset -2 the target is row 8; after one row
  // is inserted at 9 the base is 11, the target stays at 8 and the offset becomes -3.
  Validate(xvExcel97, tokens, length, "AdjustInsertDelete");
  Walk(xvExcel97, tokens, length, [&](uint8_t* t, uint8_t base) {
    const bool offsets = base == ptgRefN || base == ptgAreaN;
    if (!(offsets && own) && !((base == ptgRef3d || base == ptgArea3d) && changed3d)) return;
    // A reference to a sheet that did not change keeps its target, but still goes through the
    // conversion, because its offsets have to be restated when the base cell moved.
    const bool follows = offsets || changed3d(Word(t + 1));
    Corner corners[2];
    const int n = Corners(true, base, t + 1, corners);
    // Row and column of each corner on the sheet; offsets wrap as the sheet's rows and columns do.
    int rows[2] = {}, cols[2] = {};
    bool relRow[2], relCol[2];
    for (int i = 0; i < n; ++i) {
      const uint16_t rw = Word(corners[i].RowField), cw = Word(corners[i].ColField);
      relRow[i] = cw & 0x8000;
      relCol[i] = cw & 0x4000;
      rows[i] = relRow[i] ? (baseRow + static_cast<int16_t>(rw)) & 0xFFFF : rw;
      cols[i] = relCol[i] ? (baseCol + static_cast<int8_t>(cw & 0xFF)) & 0xFF : cw & 0xFF;
    }
    // For a single cell n - 1 is 0, so both ends start from the same corner and end up equal again
    // if the cell survives.
    int row1 = rows[0], row2 = rows[n - 1], col1 = cols[0], col2 = cols[n - 1];
    bool ok = true;
    if (follows && rowDelta) ok = ShiftRange(row1, row2, firstRow, rowDelta, 65535);
    if (follows && ok && colDelta) ok = ShiftRange(col1, col2, firstCol, colDelta, 255);
    if (!ok) {
      t[0] = ErrorForm(t[0], ErrorNibble(base));
      return;
    }
    rows[0] = row1, rows[n - 1] = row2, cols[0] = col1, cols[n - 1] = col2;
    for (int i = 0; i < n; ++i)
      WriteCorner(true, corners[i], relRow[i] ? (rows[i] - newBaseRow) & 0xFFFF : rows[i],
                  relCol[i] ? (cols[i] - newBaseCol) & 0xFF : cols[i]);
  });
}

// Collects the byte positions of the tokens that hold offsets, in order. The list stays valid for
// each copy of the same tokens, so a formula shared by many cells needs to be measured only once.
std::vector<uint32_t> SharedFormulaReferences(bool biff8, const uint8_t* tokens, int length) {
  const TExcelVersion v = biff8 ? xvExcel97 : xvExcel50;
  Validate(v, tokens, length, "Shared Formula");
  std::vector<uint32_t> at;
  // Walk only writes through its pointer when the step does, and this one does not.
  Walk(v, const_cast<uint8_t*>(tokens), length, [&](uint8_t* t, uint8_t base) {
    if (base == ptgRefN || base == ptgAreaN) at.push_back(static_cast<uint32_t>(t - tokens));
  });
  return at;
}

// Turns offset tokens into plain references for the cell (row, col), in place. Each position must
// be that of an offset token not yet converted, so every cell needs a fresh copy of the shared
// tokens. From row 5, a relative row offset of -2 becomes row 3.
void ConvertSharedFormula(bool biff8, uint8_t* tokens, std::span<const uint32_t> references, int row, int col) {
  for (uint32_t at : references) {
    uint8_t* t = tokens + at;
    Corner corners[2];
    int n = Corners(biff8, BaseId(t[0]), t + 1, corners);
    for (int i = 0; i < n; ++i) {
      uint16_t rw = Word(corners[i].RowField);
      int r, c;
      if (biff8) {
        uint16_t cw = Word(corners[i].ColField);
        r = (cw & 0x8000) ? (row + static_cast<int16_t>(rw)) & 0xFFFF : rw;
        c = (cw & 0x4000) ? (col + static_cast<int8_t>(cw & 0xFF)) & 0xFF : cw & 0xFF;
      } else {
        uint8_t cb = *corners[i].ColField;
        r = (rw & 0x8000) ? (row + static_cast<int8_t>(rw & 0xFF)) & 0x3FFF : rw & 0x3FFF;
        c = (rw & 0x4000) ? (col + static_cast<int8_t>(cb)) & 0xFF : cb;
      }
      WriteCorner(biff8, corners[i], r, c);
    }
    // Offset ids lie 8 above the plain ones in each class, so 0x4C becomes 0x44. This comes last,
    // when the corners have been found by the old id.
    t[0] = static_cast<uint8_t>(t[0] - 0x08);
  }
}

void ConvertSharedFormula(bool biff8, uint8_t* tokens, int length, int row, int col) {
  ConvertSharedFormula(biff8, tokens, SharedFormulaReferences(biff8, tokens, length), row, col);
}

// Builds new tokens and leaves the source alone. Throws on what it does not carry over to BIFF5,
// so there is no partial result. Tokens from a zero id on are not copied.
std::vector<uint8_t> ConvertFormulaToBIFF5(const uint8_t* tokens, int length) {
  Validate(xvExcel97, tokens, length, "Excel 5.0 formula");
  std::vector<uint8_t> out;
  auto word = [&out](int v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  };
  // BIFF5 row word: the row in bits 0-13 and the relative flags of the BIFF8 column word.
  auto rowWord = [](uint16_t row, uint16_t colWord) {
    if (row > 16383) throw EXLSError("Row " + std::to_string(row + 1) + " is beyond the rows of an Excel 5.0 sheet");
    return static_cast<int>(row | (colWord & 0xC000));
  };
  int pos = 0;
  while (pos < length && tokens[pos] != 0) {
    const int size = FormulaTokenSize(xvExcel97, tokens + pos, static_cast<size_t>(length - pos));
    const uint8_t id = tokens[pos];
    const uint8_t* d = tokens + pos + 1;
    switch (BaseId(id)) {
      case ptgStr: {
        std::u16string s = (d[1] & 1) ? BIFF8BufToWideStr(d + 1, d[0]) : std::u16string(d + 2, d + 2 + d[0]);
        std::string narrow = win::WideToMultiByte(s);
        // BIFF5 has one length byte and it counts bytes, so the limit applies to the converted
        // text, which can be longer than its count of characters in a multi-byte code page.
        if (narrow.size() > 255) throw EXLSError("String too long for an Excel 5.0 formula");
        out.push_back(id);
        out.push_back(static_cast<uint8_t>(narrow.size()));
        out.insert(out.end(), narrow.begin(), narrow.end());
        break;
      }
      case ptgName:
        out.push_back(id);
        word(Word(d));
        // The id, the index word and twelve zero bytes make up the 15 bytes that FormulaTokenSize
        // gives this token in generation 5.
        out.insert(out.end(), 12, 0);
        break;
      case ptgRef: case ptgRefErr: case ptgRefN:
        out.push_back(id);
        word(rowWord(Word(d), Word(d + 2)));
        // The low byte of the column word is the column itself; the flags in its high byte have
        // already gone into the row word.
        out.push_back(d[2]);
        break;
      case ptgArea: case ptgAreaErr: case ptgAreaN:
        out.push_back(id);
        word(rowWord(Word(d), Word(d + 4)));
        word(rowWord(Word(d + 2), Word(d + 6)));
        out.push_back(d[4]);
        out.push_back(d[6]);
        break;
      case ptgExp: case ptgTbl: case ptgNameX: case ptgRef3d: case ptgArea3d: case ptgRefErr3d: case ptgAreaErr3d:
      case ptgArray:
        throw EXLSError("References to other sheets and workbooks and array constants need an Excel 97 workbook");
      default:
        // Operators, constants, functions and attributes have one layout from BIFF4 on.
        out.insert(out.end(), tokens + pos, tokens + pos + size);
        break;
    }
    pos += size;
  }
  return out;
}

// Returns how many bytes of array data follow the tokens, 0 when there is no array constant. Only
// Excel 97 tokens are understood. The blocks are walked in token order, as ArrayText does, but a
// block that does not fit raises an error here instead of giving a text.
int FormulaArrayDataSize(const uint8_t* tokens, int length, int dataSize) {
  Validate(xvExcel97, tokens, length, "Shared Formula");
  if (dataSize < length) dataSize = length;
  int pos = 0, arrayPos = length;
  while (pos < length && tokens[pos] != 0) {
    int size = FormulaTokenSize(xvExcel97, tokens + pos, static_cast<size_t>(length - pos));
    if (BaseId(tokens[pos]) == ptgArray) {
      if (arrayPos + 3 > dataSize) throw EXLSError("Array constant runs past the formula data");
      // Both counts are stored less one: bytes 01 00 00 mean two columns and one row, so two
      // numbers take 3 + 2 * 9 = 21 bytes in all.
      long count = static_cast<long>(tokens[arrayPos] + 1) * (Word(tokens + arrayPos + 1) + 1);
      int p = arrayPos + 3;
      for (long i = 0; i < count; ++i) {
        if (p >= dataSize) throw EXLSError("Array constant runs past the formula data");
        if (tokens[p] == 2) {
          if (p + 4 > dataSize) throw EXLSError("Array constant runs past the formula data");
          // The character count doubles when the flag for wide text is set: five characters take 4
          // + 5 = 9 bytes packed and 4 + 10 = 14 wide. The check below catches an end past the
          // data before p is used again.
          p += 4 + Word(tokens + p + 1) * ((tokens[p + 3] & 1) ? 2 : 1);
        } else {
          p += 9;
        }
        if (p > dataSize) throw EXLSError("Array constant runs past the formula data");
      }
      arrayPos = p;
    }
    pos += size;
  }
  return arrayPos - length;
}

}  // namespace xls
