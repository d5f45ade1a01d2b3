// Token conversion between file versions: one token at a time into the target
// layout, then the jumps and sub-expression sizes moved to the new positions,
// then the array constants after the tokens re-encoded.
#include "engine/formula/FormulaConvert.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/formula/DecodeFormula.h"
#include "engine/formula/EncodeFormula.h"
#include "engine/formula/ExcelFunctions.h"
#include "platform/win/CodePage.h"

namespace xls {

namespace {

// Folds the three operand classes of a token into one, so a single case label covers them: 0x44
// and 0x64 both give 0x24. Ids below 0x20 and from 0x80 up have no class and come back unchanged.
uint8_t BaseId(uint8_t id) { return id >= 0x20 && id < 0x80 ? static_cast<uint8_t>((id & 0x1F) | 0x20) : id; }

// The last function number of the Excel 5.0 function table, and of the
// Excel 4.0 one (CONCATENATE, POWER and what follows came with Excel 5.0).
constexpr int kLastFunction5 = 357;
constexpr int kLastFunction4 = 335;
// 0-based, so it stands for row 16384; it is also the largest value the 14-bit row field of an
// Excel 5.0 reference can hold.
constexpr int kLastRow5 = 16383;

// The format must take exactly one unsigned argument. Output is cut at 95 characters, which the
// messages here stay well below.
std::string Hex2(const char* format, unsigned v) {
  char buf[96];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// Output buffer of the converted formula, words low byte first. U8 and U16 drop the higher bits,
// so negative offsets must be range-checked or masked by the caller.
struct TOut {
  std::vector<uint8_t> Bytes;
  void U8(unsigned v) { Bytes.push_back(static_cast<uint8_t>(v)); }
  void U16(unsigned v) {
    Bytes.push_back(static_cast<uint8_t>(v & 0xFF));
    Bytes.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  }
  void Zeros(size_t n) { Bytes.insert(Bytes.end(), n, 0); }
  void Raw(const uint8_t* p, size_t n) { Bytes.insert(Bytes.end(), p, p + n); }
};

// One corner of a reference: row, column and the relative flags; a relative
// part of a ptgRefN/ptgAreaN token is an offset.
struct TCorner {
  int Row = 0, Col = 0;
  bool RelRow = false, RelCol = false;
};

// BIFF8 layout: the row has a whole word, and the column word carries the flags above its low 8
// bits. With offsets set, relative parts are signed: row word 0xFFFF becomes -1 and column byte
// 0xFE becomes -2, while absolute parts stay unsigned.
TCorner Corner8(const uint8_t* rowWord, const uint8_t* colWord, bool offsets) {
  TCorner c;
  const uint16_t cw = GetU16(colWord);
  c.RelRow = cw & 0x8000;
  c.RelCol = cw & 0x4000;
  c.Row = offsets && c.RelRow ? static_cast<int16_t>(GetU16(rowWord)) : GetU16(rowWord);
  c.Col = offsets && c.RelCol ? static_cast<int8_t>(cw & 0xFF) : (cw & 0xFF);
  return c;
}

// Layout up to Excel 5.0: the flags sit in the top two bits of the row word and the column is a
// byte of its own.
TCorner Corner5(const uint8_t* rowWord, uint8_t colByte, bool offsets) {
  TCorner c;
  const uint16_t rw = GetU16(rowWord);
  c.RelRow = rw & 0x8000;
  c.RelCol = rw & 0x4000;
  const int row = rw & 0x3FFF;
  // A row offset takes the 14 bits of the row field, with their sign.
  c.Row = offsets && c.RelRow ? (row ^ 0x2000) - 0x2000 : row;
  // The xor and subtraction above extend the sign from bit 13: a field of 0x3FFF gives 0x1FFF -
  // 0x2000 = -1, and 0x0005 stays 5.
  c.Col = offsets && c.RelCol ? static_cast<int8_t>(colByte) : colByte;
  return c;
}

// Inverse of the column part of Corner8: the mask turns an offset of -1 back into 0xFF before the
// flags are added, so its sign bits can not spill into them.
unsigned ColWord8(const TCorner& c) {
  return (static_cast<unsigned>(c.Col) & 0xFF) | (c.RelCol ? 0x4000u : 0) | (c.RelRow ? 0x8000u : 0);
}

// Packs row and flags into one word and raises when the row does not fit its 14 bits, since the
// excess would otherwise overwrite the flags. An offset of -1 becomes 0x3FFF, and with both flags
// set 0xFFFF.
unsigned RowWord5(const TCorner& c, bool offsets) {
  int row = c.Row;
  if (offsets && c.RelRow) {
    if (row < -8192 || row > 8191) throw EXLSError("a relative row offset of " + std::to_string(row) +
                                                   " does not fit an Excel 5.0 formula");
    row &= 0x3FFF;
  } else if (row > kLastRow5) {
    throw EXLSError("row " + std::to_string(row + 1) + " is past the last row (16384) of an Excel 5.0 sheet");
  }
  return static_cast<unsigned>(row) | (c.RelCol ? 0x4000u : 0) | (c.RelRow ? 0x8000u : 0);
}

// The two corners of an area; a BIFF8 area down to the last row (a whole
// column) ends at the last row of an Excel 5.0 sheet.
void Area8To5(TCorner& a, TCorner& b, bool offsets) {
  // Row 65535 is pulled up only when the other corner fits the smaller sheet: rows 0 to 65535
  // become 0 to 16383, but an area of row 65535 alone is left for RowWord5 to reject. Relative
  // offsets are signed distances, not rows, and are left alone.
  auto clamp = [offsets](TCorner& c, const TCorner& other) {
    if ((!offsets || !c.RelRow) && c.Row == 65535 && other.Row <= kLastRow5) c.Row = kLastRow5;
  };
  // Both directions are tried because the corners may be stored in either order.
  clamp(b, a);
  clamp(a, b);
}

bool IsOffsetToken(uint8_t base) { return base == ptgRefN || base == ptgAreaN; }

}  // namespace

// Converts to 8-bit text and back and compares, because the narrowing itself may replace a
// character it can not represent with another one. The text is thus kept exactly or refused with a
// message that starts with what.
std::string NarrowExactly(const std::u16string& text, const char* what) {
  std::string narrow = win::WideToMultiByte(text);
  if (win::MultiByteToWide(narrow) != text)
    throw EXLSError(std::string(what) + " has characters that Excel 5.0 text in this code page can not hold");
  return narrow;
}

// Gives the EXTERNSHEET index that a BIFF8 3-D token stores for a sheet range of this workbook. An
// equal entry is reused, so two references to the same sheet share one index; otherwise the entry,
// and the internal SUPBOOK if needed, is appended to TargetLinks.
int TFormulaConverter::TargetEntry(uint16_t first, uint16_t last) {
  if (!TargetLinks) throw EXLSError("[int] no link tables for converted references");
  TExternalNames& links = *TargetLinks;
  int internal = -1;
  for (int i = 0; i < links.SupBookCount() && internal < 0; ++i)
    if (links.SupBook(i).Internal()) internal = i;
  if (internal < 0) {
    TSupBook sb;
    sb.Marker = TSupBook::MarkerInternal;
    sb.SheetCount = static_cast<uint16_t>(SheetCount);
    // Taken before the append, so the count is the index the new SUPBOOK gets.
    internal = links.SupBookCount();
    links.AddSupBook(sb);
  }
  for (int i = 0; i < links.ExtSheetCount(); ++i) {
    const TExtSheetEntry& e = links.ExtSheet(i);
    if (e.SupBook == internal && e.FirstSheet == first && e.LastSheet == last) return i;
  }
  links.AddExtSheet({internal, first, last});
  return links.ExtSheetCount() - 1;
}

// One Excel 5.0 token in the layout of Excel 4.0: names lose 4 reserved
// bytes, a 3-D reference to the one sheet of the file becomes a plain one.
void TFormulaConverter::Token5To4(const uint8_t* t, size_t size, std::vector<uint8_t>& out) {
  const uint8_t id = t[0], base = BaseId(id), cls = id & 0x60;
  const uint8_t* d = t + 1;
  auto raw = [&] { out.insert(out.end(), t, t + size); };
  switch (base) {
    case ptgName:
      out.push_back(id);
      out.insert(out.end(), d, d + 2);
      out.insert(out.end(), 8, 0);
      return;
    case ptgNameX:
      throw EXLSError("names of other workbooks and add-ins can not be saved in Excel 4.0 format");
    case ptgRef3d: case ptgRefErr3d: case ptgArea3d: case ptgAreaErr3d: {
      // Negative means this workbook; zero or more is an index to another one.
      if (static_cast<int16_t>(GetU16(d)) >= 0)
        throw EXLSError("references to other workbooks can not be saved in Excel 4.0 format");
      const uint16_t first = GetU16(d + 10), last = GetU16(d + 12);
      const bool deleted = first == 0xFFFF || last == 0xFFFF;
      if (!deleted && (first != 0 || last != 0))
        throw EXLSError("an Excel 4.0 file holds one sheet: references to other sheets can not be saved in it");
      const bool area = base == ptgArea3d || base == ptgAreaErr3d;
      const bool error = deleted || base == ptgRefErr3d || base == ptgAreaErr3d;
      // The operand class is kept and the base replaced: a ptgRef3d of 0x5A has class 0x40 and
      // becomes 0x44. A deleted sheet turns the reference into its error form, because the plain
      // token has no sheet field to show the loss.
      const uint8_t plain = area ? (error ? ptgAreaErr : ptgArea) : (error ? ptgRefErr : ptgRef);
      out.push_back(static_cast<uint8_t>(cls | (plain & 0x1F)));
      // The cell part starts after the 14 bytes of sheet data and already has the Excel 4.0
      // layout: a row word and a column byte, or two of each for an area.
      out.insert(out.end(), d + 14, d + 14 + (area ? 6 : 3));
      return;
    }
    case ptgFunc: case ptgFuncVar: {
      // The top bit of the word in ptgFuncVar is a flag and no part of the function number.
      const int number = base == ptgFunc ? GetU16(d) : (GetU16(d + 1) & 0x7FFF);
      if (number > kLastFunction4 && !(base == ptgFuncVar && number == 255)) {
        const TExcelFunction* f = TExcelFunctions::ByNumber(number);
        std::string name = f ? win::WideToMultiByte(f->Name) : std::to_string(number);
        throw EXLSError("function " + name + " does not exist in Excel 4.0");
      }
      raw();
      return;
    }
    case ptgExtended:
      throw EXLSError(Hex2("token 18 %.2X exists in Excel 97 formulas only", d[0]));
    case ptgMemArea: case ptgMemErr: case ptgMemNoMem:
      // Only a shortcut for the sub-expression after it, which stays.
      return;
    default:
      raw();
  }
}

// Returns the converted tokens followed by their array constants; newTokenLength counts the tokens
// alone. Anything that has no form in the target version raises instead of being approximated.
// TargetLinks may have gained entries by then.
TDynByteArray TFormulaConverter::Convert(const uint8_t* data, size_t tokenLength, size_t dataSize,
                                          uint16_t& newTokenLength) {
  const int gFrom = FormulaGeneration(From), gTo = FormulaGeneration(To);
  // A data size below the token length means that no array constants follow.
  if (dataSize < tokenLength) dataSize = tokenLength;
  if (gFrom == gTo) {
    newTokenLength = static_cast<uint16_t>(tokenLength);
    return TDynByteArray(data, data + dataSize);
  }
  if (gFrom <= 2) throw EXLSError("formulas of Excel 2.1 workbooks can not be converted");
  if (gTo != 8 && gTo != 5 && gTo != 4)
    throw EXLSError("formulas can only be converted to Excel 4.0, Excel 5.0 and Excel 97");
  if (gTo == 4 && gFrom != 5) {
    // Excel 4.0 tokens are those of Excel 5.0 without the 3-D ones; every
    // other layout reaches them through it.
    TFormulaConverter mid(From, xvExcel50);
    mid.SourceLinks = SourceLinks;
    mid.SheetCount = SheetCount;
    mid.CodePage = CodePage;
    uint16_t length5 = 0;
    const TDynByteArray tokens5 = mid.Convert(data, tokenLength, dataSize, length5);
    // The second step needs no link tables: an Excel 5.0 3-D token holds its sheet numbers itself.
    TFormulaConverter down(xvExcel50, To);
    down.SheetCount = SheetCount;
    down.CodePage = CodePage;
    return down.Convert(tokens5.data(), length5, tokens5.size(), newTokenLength);
  }
  if (gFrom != 8 && gTo != 8 && gFrom != 5 && gFrom != 4 && gFrom != 3)
    throw EXLSError("[int] unknown token layout");
  if (gFrom < 5 && gTo == 5) {
    // The tokens below convert to and from BIFF8; the older layouts reach
    // Excel 5.0 through it.
    TExternalNames links;
    // The temporary link list ties both steps together: the first adds the entries its BIFF8
    // tokens index, the second resolves them into sheet numbers. It must live until the second
    // step ends; the converter's own TargetLinks stay untouched.
    TFormulaConverter up(From, xvExcel97);
    up.TargetLinks = &links;
    up.SheetCount = SheetCount;
    up.CodePage = CodePage;
    uint16_t length8 = 0;
    const TDynByteArray tokens8 = up.Convert(data, tokenLength, dataSize, length8);
    TFormulaConverter down(xvExcel97, To);
    down.SourceLinks = &links;
    down.SheetCount = SheetCount;
    TDynByteArray result = down.Convert(tokens8.data(), length8, tokens8.size(), newTokenLength);
    // Only the step to Excel 5.0 sets this flag, so it has to be handed on to the caller's
    // converter.
    UsesSheetList |= down.UsesSheetList;
    return result;
  }

  struct TTok {
    size_t Pos, Size;
  };
  std::vector<TTok> toks;
  // Splits the whole formula before anything is written, since the jump repair needs all old token
  // positions. A size of zero or less must raise, or the loop would not advance.
  for (size_t pos = 0; pos < tokenLength;) {
    const int size = FormulaTokenSize(From, data + pos, tokenLength - pos);
    if (size <= 0) throw EXLSError(Hex2("token %.2X is unknown or cut short", data[pos]));
    toks.push_back({pos, static_cast<size_t>(size)});
    pos += static_cast<size_t>(size);
  }

  TOut out;
  // One slot more than there are tokens, so newPos[i + 1] is the end of token i for the last one
  // too.
  std::vector<size_t> newPos(toks.size() + 1);
  std::vector<int> arrays;  // indexes of ptgArray tokens, in order
  std::vector<int> memAreas;  // BIFF8 ptgMemArea tokens: their area lists follow the tokens too
  for (size_t i = 0; i < toks.size(); ++i) {
    newPos[i] = out.Bytes.size();
    const uint8_t* t = data + toks[i].Pos;
    const uint8_t* d = t + 1;
    const uint8_t id = t[0];
    const uint8_t base = BaseId(id);
    // Only Excel 5.0 sources get here with this target. Array tokens are still noted, because
    // their constants are rewritten below.
    if (gTo == 4) {
      Token5To4(t, toks[i].Size, out.Bytes);
      if (base == ptgArray) arrays.push_back(static_cast<int>(i));
      continue;
    }
    // From here on exactly one side is BIFF8: the other pairs were returned or refused above. So
    // gFrom == 8 implies an Excel 5.0 target, and any other source a BIFF8 target.
    switch (base) {
      case ptgExp:
      case ptgTbl:
        // Row and column words in every version, as other programs read them.
        if (gFrom == 8 && (GetU16(d) > kLastRow5 || GetU16(d + 2) > 0xFF))
          throw EXLSError("an array or table formula past the last row of an Excel 5.0 sheet");
        out.U8(id);
        out.U16(GetU16(d));
        out.U16(d[2]);
        break;
      case ptgStr: {
        // BIFF8 text without the UTF-16 flag holds the low halves of the characters, not code page
        // text, so its bytes are widened one by one: 0xE9 becomes U+00E9. Older text goes through
        // the code page.
        std::u16string s;
        if (gFrom == 8)
          s = (d[1] & 1) ? BIFF8BufToWideStr(d + 1, d[0]) : std::u16string(d + 2, d + 2 + d[0]);
        else
          s = win::MultiByteToWide(reinterpret_cast<const char*>(d + 1), d[0], CodePage);
        out.U8(id);
        if (gTo == 8) {
          if (s.size() > 255) throw EXLSError("a text constant is longer than 255 characters");
          out.U8(static_cast<unsigned>(s.size()));
          const std::string body = WideStrToBIFF8Str(s);
          out.Raw(reinterpret_cast<const uint8_t*>(body.data()), body.size());
        } else {
          const std::string narrow = NarrowExactly(s, "a text constant");
          // The length field is one byte and counts bytes here. In a double-byte code page 200
          // characters can take 400 bytes, so the narrowed text is checked, not the wide one.
          if (narrow.size() > 255) throw EXLSError("a text constant is longer than 255 bytes");
          out.U8(static_cast<unsigned>(narrow.size()));
          out.Raw(reinterpret_cast<const uint8_t*>(narrow.data()), narrow.size());
        }
        break;
      }
      case ptgExtended:
        throw EXLSError(Hex2("token 18 %.2X exists in Excel 97 formulas only", d[0]));
      case ptgSheet:
      case ptgEndSheet:
        throw EXLSError("references to other workbooks of Excel 4.0 formulas can not be converted");
      case ptgFunc: {
        // Excel 3.0 stores the function number in a byte, later versions in a word.
        const int number = gFrom >= 4 ? GetU16(d) : d[0];
        if (gTo == 5 && number > kLastFunction5) {
          const TExcelFunction* f = TExcelFunctions::ByNumber(number);
          std::string name = f ? win::WideToMultiByte(f->Name) : std::to_string(number);
          throw EXLSError("function " + name + " does not exist in Excel 5.0");
        }
        out.U8(id);
        out.U16(static_cast<unsigned>(number));
        break;
      }
      case ptgFuncVar: {
        const int number = gFrom >= 4 ? (GetU16(d + 1) & 0x7FFF) : d[1];
        if (gTo == 5 && number > kLastFunction5 && number != 255) {
          const TExcelFunction* f = TExcelFunctions::ByNumber(number);
          std::string name = f ? win::WideToMultiByte(f->Name) : std::to_string(number);
          throw EXLSError("function " + name + " does not exist in Excel 5.0");
        }
        out.U8(id);
        out.U8(d[0]);
        // Written unmasked, so the flag in the top bit that the check above ignored is kept.
        out.U16(gFrom >= 4 ? GetU16(d + 1) : d[1]);
        break;
      }
      case ptgName:
        // Every version numbers the defined names alike, from 1 in file order.
        out.U8(id);
        // The reserved bytes after the index make the token 5 bytes long in Excel 97 and 15 in
        // Excel 5.0, one of the size changes the jump repair below has to follow.
        out.U16(GetU16(d));
        if (gTo == 8)
          out.U16(0);
        else
          out.Zeros(12);
        break;
      case ptgNameX: {
        if (gFrom != 8) throw EXLSError("external names of Excel 5.0 formulas can not be converted");
        // Through an entry of this workbook the token counts a defined name.
        const int ext = GetU16(d);
        if (!SourceLinks || SourceLinks->GetInternalSheet(ext) < 0)
          throw EXLSError("names in other workbooks and add-ins can not be saved in Excel 5.0 format");
        // The class is kept: 0x59 becomes 0x43. The word after the entry index is the name's
        // number, which ptgName takes as it is.
        out.U8(static_cast<uint8_t>((id & 0x60) | ptgName));
        out.U16(GetU16(d + 2));
        out.Zeros(12);
        break;
      }
      case ptgRef: case ptgRefErr: case ptgRefN: {
        const bool offsets = IsOffsetToken(base);
        out.U8(id);
        if (gFrom == 8) {
          TCorner c = Corner8(d, d + 2, offsets);
          out.U16(RowWord5(c, offsets));
          out.U8(static_cast<unsigned>(c.Col) & 0xFF);
        } else {
          TCorner c = Corner5(d, d[2], offsets);
          // The mask stores a negative row offset as a signed word: -1 becomes 0xFFFF.
          out.U16(static_cast<unsigned>(c.Row) & 0xFFFF);
          out.U16(ColWord8(c));
        }
        break;
      }
      case ptgArea: case ptgAreaErr: case ptgAreaN: {
        const bool offsets = IsOffsetToken(base);
        out.U8(id);
        if (gFrom == 8) {
          // Both layouts put the two rows before the two columns; BIFF8 uses words for the
          // columns, Excel 5.0 bytes.
          TCorner a = Corner8(d, d + 4, offsets), b = Corner8(d + 2, d + 6, offsets);
          Area8To5(a, b, offsets);
          out.U16(RowWord5(a, offsets));
          out.U16(RowWord5(b, offsets));
          out.U8(static_cast<unsigned>(a.Col) & 0xFF);
          out.U8(static_cast<unsigned>(b.Col) & 0xFF);
        } else {
          // Rows are carried over as they are: an area down to row 16384 still ends there in BIFF8
          // and is not widened to the whole column.
          TCorner a = Corner5(d, d[4], offsets), b = Corner5(d + 2, d[5], offsets);
          out.U16(static_cast<unsigned>(a.Row) & 0xFFFF);
          out.U16(static_cast<unsigned>(b.Row) & 0xFFFF);
          out.U16(ColWord8(a));
          out.U16(ColWord8(b));
        }
        break;
      }
      case ptgRef3d: case ptgRefErr3d: case ptgArea3d: case ptgAreaErr3d: {
        const bool area = base == ptgArea3d || base == ptgAreaErr3d;
        out.U8(id);
        if (gFrom == 8) {
          const int ext = GetU16(d);
          if (!SourceLinks || ext >= SourceLinks->ExtSheetCount())
            throw EXLSError("a 3-D reference points past the EXTERNSHEET list");
          const TExtSheetEntry& e = SourceLinks->ExtSheet(ext);
          if (e.SupBook < 0 || e.SupBook >= SourceLinks->SupBookCount() || !SourceLinks->SupBook(e.SupBook).Internal())
            throw EXLSError("references to other workbooks can not be saved in Excel 5.0 format");
          if (e.FirstSheet == 0xFFFE) throw EXLSError("a 3-D reference to the workbook itself has no Excel 5.0 form");
          // Tells the caller that the tokens count on an EXTERNSHEET list of all sheets in the
          // file. Convert never clears it, so it adds up over several formulas.
          UsesSheetList = true;
          // One deleted end makes the whole range deleted. First sheet 2 is written as -3 (0xFFFD)
          // with its sheet numbers further on; a deleted range as -1 with both numbers 0xFFFF.
          const bool deleted = e.FirstSheet == 0xFFFF || e.LastSheet == 0xFFFF;
          if (!deleted && (e.FirstSheet >= SheetCount || e.LastSheet >= SheetCount))
            throw EXLSError("a 3-D reference points at a sheet the workbook does not have");
          // The EXTERNSHEET list of an Excel 5.0 file lists every sheet in order.
          out.U16(static_cast<unsigned>(deleted ? -1 : -(e.FirstSheet + 1)) & 0xFFFF);
          out.Zeros(8);
          out.U16(deleted ? 0xFFFF : e.FirstSheet);
          out.U16(deleted ? 0xFFFF : e.LastSheet);
          if (area) {
            TCorner a = Corner8(d + 2, d + 6, false), b = Corner8(d + 4, d + 8, false);
            Area8To5(a, b, false);
            out.U16(RowWord5(a, false));
            out.U16(RowWord5(b, false));
            out.U8(static_cast<unsigned>(a.Col) & 0xFF);
            out.U8(static_cast<unsigned>(b.Col) & 0xFF);
          } else {
            TCorner c = Corner8(d + 2, d + 4, false);
            out.U16(RowWord5(c, false));
            out.U8(static_cast<unsigned>(c.Col) & 0xFF);
          }
        } else {
          const int16_t ixals = static_cast<int16_t>(GetU16(d));
          if (ixals >= 0) throw EXLSError("references to other workbooks of Excel 5.0 formulas can not be converted");
          uint16_t first = GetU16(d + 10), last = GetU16(d + 12);
          // Both ends are set alike so that deleted references share one EXTERNSHEET entry.
          if (first == 0xFFFF || last == 0xFFFF) first = last = 0xFFFF;
          out.U16(static_cast<unsigned>(TargetEntry(first, last)));
          if (area) {
            TCorner a = Corner5(d + 14, d[18], false), b = Corner5(d + 16, d[19], false);
            out.U16(static_cast<unsigned>(a.Row));
            out.U16(static_cast<unsigned>(b.Row));
            out.U16(ColWord8(a));
            out.U16(ColWord8(b));
          } else {
            TCorner c = Corner5(d + 14, d[16], false);
            out.U16(static_cast<unsigned>(c.Row));
            out.U16(ColWord8(c));
          }
        }
        break;
      }
      case ptgMemArea: case ptgMemErr: case ptgMemNoMem:
        // Only a shortcut for the sub-expression after it, which stays; BIFF8
        // keeps an area list for it after the tokens, Excel 5.0 none.
        if (gFrom == 8 && base == ptgMemArea) memAreas.push_back(static_cast<int>(i));
        break;
      case ptgArray:
        arrays.push_back(static_cast<int>(i));
        out.Raw(t, toks[i].Size);
        break;
      default:
        // Operators, constants, attributes and the remaining memory tokens
        // have one layout from Excel 3.0 on.
        out.Raw(t, toks[i].Size);
        break;
    }
  }
  newPos[toks.size()] = out.Bytes.size();

  // Jumps and sub-expression sizes count bytes, which have moved.
  auto moved = [&](size_t oldTarget) -> size_t {
    // Maps an old byte position to the new one. The end of the formula is a valid target;
    // otherwise it must be the exact start of a token. The binary search relies on toks being in
    // ascending order. A jump to a dropped token lands on what follows it.
    if (oldTarget == tokenLength) return newPos[toks.size()];
    auto it = std::lower_bound(toks.begin(), toks.end(), oldTarget, [](const TTok& t, size_t p) { return t.Pos < p; });
    if (it == toks.end() || it->Pos != oldTarget) throw EXLSError("a jump of the formula lands inside a token");
    return newPos[static_cast<size_t>(it - toks.begin())];
  };
  // A second pass, because forward jumps need the new positions of tokens not yet written in the
  // first. The pointer n stays valid only while nothing is appended to out.Bytes, so the array
  // constants have to come later.
  for (size_t i = 0; i < toks.size(); ++i) {
    const uint8_t* t = data + toks[i].Pos;
    const size_t oldEnd = toks[i].Pos + toks[i].Size;
    uint8_t* n = out.Bytes.data() + newPos[i];
    const size_t newEnd = newPos[i + 1];
    const uint8_t base = BaseId(t[0]);
    if (base == ptgAttr && toks[i].Size >= 4) {
      const uint8_t flags = t[1];
      if (flags & 0x04) {
        // A CHOOSE jump table: the word is one less than the number of entries, and each entry is
        // a distance from the start of the table, not from the end of the token. With a word of 2
        // there are three entries, at bytes 4, 6 and 8.
        const int entries = GetU16(t + 2) + 1;
        const size_t table = toks[i].Pos + 4, newTable = newPos[i] + 4;
        for (int k = 0; k < entries && 4 + 2 * static_cast<size_t>(k) + 2 <= toks[i].Size; ++k) {
          const size_t target = moved(std::min(table + GetU16(t + 4 + 2 * k), tokenLength));
          PutU16(n + 4 + 2 * k, static_cast<uint16_t>(target - newTable));
        }
      } else if (flags & (0x02 | 0x08)) {
        // Flag 0x02 (IF) stores the distance from the end of the token, flag 0x08 (skip) that
        // distance less one. If one BIFF8 ptgRef of 5 bytes lies between, an IF distance of 5
        // becomes 4 in Excel 5.0.
        const size_t skipOne = (flags & 0x08) ? 1 : 0;
        const size_t target = moved(std::min(oldEnd + GetU16(t + 2) + skipOne, tokenLength));
        // The inner minimum keeps a skip to the very next position from going below zero, which
        // would wrap to 0xFFFF.
        PutU16(n + 2, static_cast<uint16_t>(target - newEnd - std::min(skipOne, target - newEnd)));
      }
    } else if ((base == ptgMemFunc || base == ptgMemAreaN || base == ptgMemNoMemN) && toks[i].Size >= 3) {
      // The word is the byte length of the sub-expression that follows. Two BIFF8 areas and a
      // union operator take 9 + 9 + 1 = 19 bytes, in Excel 5.0 7 + 7 + 1 = 15.
      const size_t target = moved(std::min(oldEnd + GetU16(t + 1), tokenLength));
      PutU16(n + 1, static_cast<uint16_t>(target - newEnd));
    }
  }
  // Checked before the cast, which would cut the length silently. It is taken before the constants
  // are appended, so it covers the tokens alone.
  if (out.Bytes.size() > 0xFFFF) throw EXLSError("the converted formula is too long");
  newTokenLength = static_cast<uint16_t>(out.Bytes.size());

  // Array constants (and, in BIFF8, the area lists of ptgMemArea) follow the
  // tokens in token order.
  size_t at = tokenLength;
  auto need = [&](size_t n) {
    // The minimum keeps the subtraction from wrapping should at ever lie past the end.
    if (n > dataSize - std::min(at, dataSize)) throw EXLSError("an array constant runs past the formula data");
  };
  size_t nextArray = 0, nextMem = 0;
  while (nextArray < arrays.size() || nextMem < memAreas.size()) {
    // Merges the two ascending index lists: arrays at tokens 1 and 5 and an area list at token 3
    // are read as array, list, array. Another order would take one kind of data for the other.
    const bool isArray =
        nextMem >= memAreas.size() || (nextArray < arrays.size() && arrays[nextArray] < memAreas[nextMem]);
    if (!isArray) {
      ++nextMem;
      need(2);
      const size_t count = GetU16(data + at);
      // A count word and 8 bytes per area, so 3 areas take 26 bytes. They are passed over because
      // their token was dropped.
      need(2 + 8 * count);
      at += 2 + 8 * count;
      continue;
    }
    ++nextArray;
    need(3);
    // Excel 97 stores the counts less one; earlier versions the counts, 0 columns meaning 256.
    size_t cols, rows;
    if (gFrom == 8) {
      cols = data[at] + 1u;
      rows = GetU16(data + at + 1) + 1u;
    } else {
      cols = data[at] == 0 ? 256u : data[at];
      rows = GetU16(data + at + 1);
      if (rows == 0) throw EXLSError("an array constant has no rows");
    }
    if (gTo == 8) {
      out.U8(static_cast<unsigned>(cols - 1));
      out.U16(static_cast<unsigned>(rows - 1));
    } else {
      // 256 columns become 0 again in the byte, as the older layout expects.
      out.U8(static_cast<unsigned>(cols & 0xFF));
      out.U16(static_cast<unsigned>(rows));
    }
    at += 3;
    // Values keep their order; 3 columns and 2 rows mean 6 of them. Each is checked against the
    // data before it is read, so counts larger than the data end in an error.
    for (size_t v = 0; v < cols * rows; ++v) {
      need(1);
      const uint8_t type = data[at];
      if (type != 2) {
        if (type != 0 && type != 1 && type != 4 && type != 16)
          throw EXLSError(Hex2("an array constant holds a value of unknown type %u", type));
        // Values other than text take 9 bytes, type included, in both layouts and are copied
        // unchanged.
        need(9);
        out.Raw(data + at, 9);
        at += 9;
        continue;
      }
      std::u16string s;
      if (gFrom == 8) {
        // The flag byte has to be read before the length is known: 3 characters take 4 + 6 bytes
        // as UTF-16 and 4 + 3 otherwise.
        need(4);
        const size_t count = GetU16(data + at + 1);
        const bool wide = data[at + 3] & 1;
        need(4 + count * (wide ? 2 : 1));
        s = BIFF8BufToWideStr(data + at + 3, static_cast<int>(count));
        at += 4 + count * (wide ? 2 : 1);
      } else {
        need(2);
        const size_t count = data[at + 1];
        need(2 + count);
        s = win::MultiByteToWide(reinterpret_cast<const char*>(data + at + 2), count);
        at += 2 + count;
      }
      out.U8(2);
      if (gTo == 8) {
        // BIFF8 counts the characters of these texts in a word, unlike the byte it uses in ptgStr.
        out.U16(static_cast<unsigned>(s.size()));
        const std::string body = WideStrToBIFF8Str(s);
        out.Raw(reinterpret_cast<const uint8_t*>(body.data()), body.size());
      } else {
        const std::string narrow = NarrowExactly(s, "a text of an array constant");
        if (narrow.size() > 255) throw EXLSError("a text of an array constant is longer than 255 bytes");
        out.U8(static_cast<unsigned>(narrow.size()));
        out.Raw(reinterpret_cast<const uint8_t*>(narrow.data()), narrow.size());
      }
    }
  }
  // Bytes is a member of out, so a plain return would copy it; the move hands the buffer over.
  return std::move(out.Bytes);
}

}  // namespace xls
