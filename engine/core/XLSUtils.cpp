// Formula values, error values, A1 references, BIFF8 string bodies, RK numbers
// and the palette shared by the workbook engine.
#include "engine/core/XLSUtils.h"

#include <cstring>
#include <cstdlib>

#include "platform/win/CodePage.h"

namespace xls {

// Both tables are indexed by the same value, so their order and the enum's must change together:
// code 0x17 is found in slot 4, which reads #REF!.
const std::array<const char*, 8> CellErrorTexts = {
    "[int] No error value", "#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A"};
const std::array<uint8_t, 8> CellErrorCodes = {0x00, 0x00, 0x07, 0x0F, 0x17, 0x1D, 0x24, 0x2A};

// ---- Formula values --------------------------------------------------------

double FormulaValueToFloat(const TFormulaValue& v) { return v.Kind == fvkFloat ? v.Number : 0.0; }

std::u16string FormulaValueToString(const TFormulaValue& v) {
  return v.Kind == fvkString ? v.Text : std::u16string();
}

bool FormulaValueCompare(const TFormulaValue& a, const TFormulaValue& b, double& comparison) {
  // Mixed kinds and errors leave here with comparison untouched, so the switch sees two values of
  // one kind. A reference against an area returns false; only two of the same kind raise.
  if (a.Kind == fvkError || b.Kind == fvkError || a.Kind != b.Kind) return false;
  switch (a.Kind) {
    case fvkRef:
    case fvkArea:
    case fvkRef3D:
    case fvkArea3D:
      throw EXLSError("Illegal value in comparision");
    case fvkFloat:
      comparison = a.Number - b.Number;
      break;
    case fvkBoolean:
      comparison = (a.Boolean() == b.Boolean()) ? 0 : 1;
      break;
    case fvkString: {
      // Both texts are upper-cased first, so "abc" equals "ABC"; the order is then by UTF-16 code
      // unit, not by language.
      int c = WideUpperCaseStr(a.Text).compare(WideUpperCaseStr(b.Text));
      comparison = c < 0 ? -1 : (c > 0 ? 1 : 0);
      break;
    }
    default:
      // Two missing arguments are equal; the caller must never read an unset result.
      comparison = 0;
      break;
  }
  return true;
}

int64_t FormulaValueCellCount(const TFormulaValue& v) {
  // The kind decides before Col2 is read, because a 3-D reference keeps its sheet there.
  if (v.Kind != fvkArea && v.Kind != fvkArea3D) return 1;
  // Widened first, since spans of 16-bit words can multiply to 2^32. The corners must be in order:
  // A1:C2 gives 3 * 2 = 6.
  return (int64_t(v.Col2) - int64_t(v.Col) + 1) * (int64_t(v.Row2) - int64_t(v.Row) + 1);
}

// ---- Error values -----------------------------------------------------------

unsigned CodePageOfRecord(uint16_t value) {
  switch (value) {
    case 1200: return 0;
    case 0x8000: return 10000;  // Apple Roman
    case 0x8001: return 1252;   // Windows Latin 1 of Excel 2.1 to 4.0
    case 367: return 1252;      // ASCII, a subset
    default: return value;
  }
}

std::string ErrorCodeToText(uint8_t code) {
  TCellErrorValue v = ErrorCodeToValue(code);
  return v == cevNone ? std::string("#???") : std::string(CellErrorTexts[v]);
}

TCellErrorValue ErrorCodeToValue(uint8_t code) {
  // The search starts at 1 because code 0 also fills the unused slot 0; starting there would turn
  // #NULL! into cevNone.
  for (int i = 1; i < 8; ++i)
    if (CellErrorCodes[i] == code) return static_cast<TCellErrorValue>(i);
  return cevNone;
}

std::string ErrorCellText(TCellErrorValue value, uint8_t otherCode) {
  if (value == cevNone && otherCode != 0) return ErrorCodeToText(otherCode);
  return CellErrorTexts[value & 7];
}

uint8_t ErrorValueToCode(uint8_t value) {
  // Bit 7 is ignored, so 0x82 counts as 2 and gives 0x07. Whatever falls outside 1 to 6, 0
  // included, becomes 0x2A (#N/A).
  uint8_t v = value & 0x7F;
  if (v >= 1 && v <= 6) return CellErrorCodes[v];
  return 0x2A;
}

// ---- References -------------------------------------------------------------

std::string ColRowToRefStr(int col, int row, bool absCol, bool absRow) {
  std::string s;
  if (absCol) s += '$';
  if (col < 26) {
    s += static_cast<char>('A' + col);
  } else {
    // The first letter has no zero, hence 'A' - 1: column 26 gives 1 and 0, "AA"; column 255 gives
    // 9 and 21, "IV". Two letters reach as far as column 701.
    s += static_cast<char>('A' - 1 + col / 26);
    s += static_cast<char>('A' + col % 26);
  }
  if (absRow) s += '$';
  s += std::to_string(row + 1);
  return s;
}

std::string AreaToRefStr(int col1, int row1, int col2, int row2, bool absCol1, bool absRow1, bool absCol2,
                         bool absRow2) {
  return ColRowToRefStr(col1, row1, absCol1, absRow1) + ":" + ColRowToRefStr(col2, row2, absCol2, absRow2);
}

// Reads the text left to right and demands that all of it match, with capital letters only. Column
// and row are stored at the end, so a failed read leaves them 0, though absCol may already be
// true.
bool RefStrToColRow(const std::string& text, int& col, int& row, bool& absCol, bool& absRow) {
  col = 0;
  row = 0;
  absCol = false;
  absRow = false;
  size_t i = 0, n = text.size();
  auto isUpper = [](char c) { return c >= 'A' && c <= 'Z'; };
  if (n == 0) return false;
  if (text[i] == '$') {
    absCol = true;
    ++i;
  }
  // At least one character must follow the first letter, which makes the reads of text[i] below
  // stay inside the text.
  if (i >= n || !isUpper(text[i]) || i + 1 >= n) return false;
  char first = text[i++];
  int c;
  if (isUpper(text[i])) {
    if (first > 'I') return false;
    c = (first - 'A' + 1) * 26 + (text[i] - 'A');
    // "IW" is 9 * 26 + 22 = 256 and becomes 255, while a pair starting with J or later has already
    // failed.
    if (c > 255) c = 255;
    ++i;
    if (i >= n) return false;
  } else {
    c = first - 'A';
  }
  bool ar = false;
  if (text[i] == '$') {
    ar = true;
    ++i;
  }
  size_t digits = n - i;
  if (digits == 0) return false;
  if (digits > 1024) digits = 1024;
  long value = 0;
  for (size_t k = i; k < n; ++k) {
    char d = text[k];
    if (d < '0' || d > '9') return false;
    // The value stops growing once past 65536, so it peaks at 655369 and cannot overflow a 32-bit
    // long. Later characters are still checked for being digits. Leading zeros count as digits:
    // "A007" is row index 6.
    if (k - i < digits && value <= 65536) value = value * 10 + (d - '0');
  }
  // Row numbers run from 1 to 65536; anything else would wrap in 16 bits.
  if (value < 1 || value > 65536) return false;
  col = c;
  row = static_cast<int>(value - 1);
  absRow = ar;
  return true;
}

bool AreaStrToColRow(const std::string& text, int& col1, int& row1, int& col2, int& row2, bool& absCol1,
                     bool& absRow1, bool& absCol2, bool& absRow2) {
  col1 = row1 = col2 = row2 = 0;
  absCol1 = absRow1 = absCol2 = absRow2 = false;
  size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  // Both halves are read before either result is tested, so a bad left corner still leaves the
  // right one filled in. Corners come back as written; NormalizeArea puts them in order.
  bool left = RefStrToColRow(text.substr(0, colon), col1, row1, absCol1, absRow1);
  bool right = RefStrToColRow(text.substr(colon + 1), col2, row2, absCol2, absRow2);
  return left && right;
}

bool RefColumnPastLast(const std::string& text, std::string& letters) {
  size_t i = text.size() > 0 && text[0] == '$' ? 1 : 0;
  size_t start = i;
  while (i < text.size() && ((text[i] >= 'A' && text[i] <= 'Z') || (text[i] >= 'a' && text[i] <= 'z'))) ++i;
  // Only the letters are judged, in either case, and the row is not looked at. One letter is
  // always within the sheet.
  if (i - start != 2) return false;
  auto upper = [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); };
  const char first = upper(text[start]), second = upper(text[start + 1]);
  // "IV" gives 234 + 21 = 255 and passes as valid; "IW" gives 256 and is reported. Pairs from "JA"
  // on return false, as RefStrToColRow rejects them itself.
  if (first > 'I' || (first - 'A' + 1) * 26 + (second - 'A') <= 255) return false;
  letters = {first, second};
  return true;
}

bool AreaColumnPastLast(const std::string& text, std::string& letters) {
  size_t colon = text.find(':');
  if (colon == std::string::npos) return RefColumnPastLast(text, letters);
  // The left corner is tried first, so when both are past the last column its letters are the ones
  // returned.
  return RefColumnPastLast(text.substr(0, colon), letters) || RefColumnPastLast(text.substr(colon + 1), letters);
}

std::string ColumnPastLastMessage(const std::string& letters) {
  return "Column " + letters + " is past IV, the last column of a sheet";
}

uint32_t CellKey(int col, int row) {
  // The row sits above the 8 column bits, so keys sort by row, then column: column 2, row 5 gives
  // 5 * 256 + 2 = 1282. A column above 255 would lose its high bits.
  return (static_cast<uint32_t>(row) << 8) | (static_cast<uint32_t>(col) & 0xFF);
}

void SplitCellKey(uint32_t key, int& col, int& row) {
  col = static_cast<int>(key & 0xFF);
  row = static_cast<int>(key >> 8);
}

void NormalizeArea(int& col1, int& row1, int& col2, int& row2) {
  // Each axis is swapped by itself, so C1:A5 becomes A1:C5.
  if (col1 > col2) std::swap(col1, col2);
  if (row1 > row2) std::swap(row1, row2);
}

bool ClipArea(int32_t& col1, int32_t& row1, int32_t& col2, int32_t& row2) {
  // This must precede the clamping: columns 256 to 300 would otherwise come out as 256 to 255. The
  // corners are expected in order, and a rejected area is left unchanged.
  if (col1 > 255 || row1 > 65535 || col2 < 0 || row2 < 0) return false;
  if (col1 < 0) col1 = 0;
  if (row1 < 0) row1 = 0;
  if (col2 > 255) col2 = 255;
  if (row2 > 65535) row2 = 65535;
  return true;
}

// ---- BIFF8 string bodies ----------------------------------------------------

int BIFF8StrLen(const std::string& body) {
  if (body.empty()) return 0;
  int len = static_cast<int>(body.size());
  // Two bytes make one character when the option byte is not 0, and an odd last byte is dropped: 8
  // bytes in all give 3.
  return body[0] != 0 ? (len - 1) / 2 : len - 1;
}

std::string BIFF8StrFromBuf(const uint8_t* buf, int count) {
  if (count < 0) count = 0;
  // The option byte is read even for a count of 0, so buf must hold at least that. Any non-zero
  // value is stored as 1, the form BIFF8StrToWideStr recognises as UTF-16.
  bool wide = buf[0] != 0;
  std::string s(1, wide ? '\1' : '\0');
  s.append(reinterpret_cast<const char*>(buf + 1), static_cast<size_t>(wide ? 2 * count : count));
  return s;
}

std::u16string BIFF8BufToWideStr(const uint8_t* buf, int count) {
  std::u16string s;
  if (count <= 0) return s;
  s.resize(static_cast<size_t>(count));
  if (buf[0] == 1) {
    for (int i = 0; i < count; ++i) s[i] = static_cast<char16_t>(buf[1 + 2 * i] | (buf[2 + 2 * i] << 8));
  } else {
    // Widening, not code-page conversion: the byte is the character's value.
    for (int i = 0; i < count; ++i) s[i] = static_cast<char16_t>(buf[1 + i]);
  }
  return s;
}

void WideStrToBIFF8Buf(const std::u16string& text, uint8_t* buf) {
  buf[0] = 1;
  for (size_t i = 0; i < text.size(); ++i) {
    // Low byte first: U+20AC is written as AC 20. No terminator follows.
    buf[1 + 2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
    buf[2 + 2 * i] = static_cast<uint8_t>(text[i] >> 8);
  }
}

std::string WideStrToBIFF8Str(const std::u16string& text) {
  std::string s(1 + 2 * text.size(), '\0');
  WideStrToBIFF8Buf(text, reinterpret_cast<uint8_t*>(s.data()));
  return s;
}

std::u16string BIFF8StrToWideStr(const std::string& body) {
  if (body.empty()) return {};
  // Unlike BIFF8BufToWideStr, 8-bit characters go through the system conversion here instead of
  // being widened.
  if (body[0] == 0) return win::MultiByteToWide(body.data() + 1, body.size() - 1);
  if (body[0] == 1) {
    size_t n = (body.size() - 1) / 2;
    std::u16string s(n, u'\0');
    for (size_t i = 0; i < n; ++i)
      s[i] = static_cast<char16_t>(static_cast<uint8_t>(body[1 + 2 * i]) |
                                   (static_cast<uint8_t>(body[2 + 2 * i]) << 8));
    return s;
  }
  // A first byte other than 0 or 1 is taken as text without an option byte, so it is converted
  // along with the rest.
  return win::MultiByteToWide(body);
}

std::u16string WideBufToWideStr(const uint8_t* buf, int byteCount) {
  // Fewer than two bytes hold not even the terminator.
  if (byteCount < 2) return {};
  // The last two bytes are dropped as the terminator without being looked at: 8 bytes give 3
  // characters. Zeros before them stay in the text.
  size_t n = static_cast<size_t>(byteCount / 2 - 1);
  std::u16string s(n, u'\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char16_t>(buf[2 * i] | (buf[2 * i + 1] << 8));
  return s;
}

std::u16string WideUpperCaseStr(const std::u16string& text) { return win::UpperCaseWide(text); }

int CharPos(char c, const std::string& text) {
  size_t p = text.find(c);
  // Positions count from 1, and a missing character gives -1, not 0.
  return p == std::string::npos ? -1 : static_cast<int>(p + 1);
}

uint16_t BufferHash16(const void* buf, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(buf);
  uint16_t h = 0;
  for (size_t i = 0; i < length; ++i) {
    // Rotates the 16 bits left by 5 before mixing in the next byte, so byte order matters: 01 02
    // gives 0x01, then 0x20 ^ 0x02 = 0x22. Empty input gives 0.
    h = static_cast<uint16_t>((h << 5) | (h >> 11));
    h ^= p[i];
  }
  return h;
}

// ---- Palette ----------------------------------------------------------------

namespace {
constexpr uint32_t Rgb(uint32_t rgb) {
  // Written here as 0xRRGGBB; stored with red in the low byte.
  return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}
}  // namespace

// Entry n belongs to TExcelColor n: eight zero entries, the 56 colours that NearestPaletteIndex
// searches, and white for automatic at 64.
const TPalette DefaultPalette = {
    0, 0, 0, 0, 0, 0, 0, 0,
    Rgb(0x000000), Rgb(0xFFFFFF), Rgb(0xFF0000), Rgb(0x00FF00), Rgb(0x0000FF), Rgb(0xFFFF00),
    Rgb(0xFF00FF), Rgb(0x00FFFF), Rgb(0x800000), Rgb(0x008000), Rgb(0x000080), Rgb(0x808000),
    Rgb(0x800080), Rgb(0x008080), Rgb(0xC0C0C0), Rgb(0x808080), Rgb(0x9999FF), Rgb(0x993366),
    Rgb(0xFFFFCC), Rgb(0xCCFFFF), Rgb(0x660066), Rgb(0xFF8080), Rgb(0x0066CC), Rgb(0xCCCCFF),
    Rgb(0x000080), Rgb(0xFF00FF), Rgb(0xFFFF00), Rgb(0x00FFFF), Rgb(0x800080), Rgb(0x800000),
    Rgb(0x008080), Rgb(0x0000FF), Rgb(0x00CCFF), Rgb(0xCCFFFF), Rgb(0xCCFFCC), Rgb(0xFFFF99),
    Rgb(0x99CCFF), Rgb(0xFF99CC), Rgb(0xCC99FF), Rgb(0xFFCC99), Rgb(0x3366FF), Rgb(0x33CCCC),
    Rgb(0x99CC00), Rgb(0xFFCC00), Rgb(0xFF9900), Rgb(0xFF6600), Rgb(0x666699), Rgb(0x969696),
    Rgb(0x003366), Rgb(0x339966), Rgb(0x003300), Rgb(0x333300), Rgb(0x993300), Rgb(0x993366),
    Rgb(0x333399), Rgb(0x333333),
    Rgb(0xFFFFFF),
};

TExcelColor ColorIndexToExcelColor(uint16_t index) {
  // The enum numbers 0 to 64 without gaps, which makes the cast valid; a larger index such as
  // 32767 becomes automatic.
  return index <= 64 ? static_cast<TExcelColor>(index) : xcAutomatic;
}

uint32_t ExcelColorToRGB(int index, const TPalette& palette) {
  // The replacement also keeps the lookup inside the 65 entries.
  if (index < 0 || index > 64) index = 64;
  return palette[static_cast<size_t>(index)] & 0xFFFFFF;
}

int NearestPaletteIndex(uint32_t color, const TPalette& p) {
  int best = 8;
  // Higher than any real distance, which is at most 3 * 255 = 765, so index 8 always replaces it.
  int bestDistance = 16777215;
  for (int i = 8; i <= 63; ++i) {
    int d = 0;
    for (int shift = 0; shift <= 16; shift += 8)
      d += std::abs(static_cast<int>((color >> shift) & 0xFF) - static_cast<int>((p[i] >> shift) & 0xFF));
    // Strictly less, so the lowest index wins a tie: in the default palette pure blue gives 12,
    // although 39 holds the same colour.
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

}  // namespace xls
