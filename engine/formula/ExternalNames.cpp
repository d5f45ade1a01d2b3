// External references: EXTERNSHEET, SUPBOOK, EXTERNNAME, XCT and CRN records,
// the lookups of the encoder and decoder, and cached values for the evaluator.
#include "engine/formula/ExternalNames.h"

#include <cstring>

#include "engine/core/RecordBody.h"
#include "engine/core/XLSUtils.h"
#include "platform/win/CodePage.h"

namespace xls {

// The first byte holds flags: with bit 0 set each character takes two bytes, low byte first,
// otherwise one byte that is widened as it stands. Bytes 01 41 00 and bytes 00 41 both give "A". A
// leftover odd byte of the wide form is dropped.
std::u16string StoredTextToWide(const std::string& stored) {
  if (stored.empty()) return u"";
  const uint8_t* p = reinterpret_cast<const uint8_t*>(stored.data()) + 1;
  size_t n = stored.size() - 1;
  std::u16string s;
  if (stored[0] & 1) {
    for (size_t i = 0; i + 1 < n; i += 2) s += static_cast<char16_t>(p[i] | (p[i + 1] << 8));
    return s;
  }
  return std::u16string(p, p + n);
}

std::string WideToStoredText(const std::u16string& text) { return WideStrToBIFF8Str(text); }

// Counts characters without the flags byte, which is what the length fields of the records hold:
// 01 41 00 is three bytes but length 1.
size_t StoredTextLength(const std::string& stored) {
  if (stored.empty()) return 0;
  return (stored[0] & 1) ? (stored.size() - 1) / 2 : stored.size() - 1;
}

// The caller supplies the character count because its field has a different width and place in
// each record. The flags byte at the given offset decides the byte size and stays in the result.
// Three wide characters at offset 4 take 1 + 6 bytes, so the next offset is 11.
size_t ReadStoredText(const uint8_t* data, size_t length, size_t at, size_t count, std::string& out,
                      const char* message) {
  // Must precede the read of the flags byte; it also keeps the subtraction of the unsigned offset
  // below from wrapping.
  if (at >= length) throw EXLSError(message);
  const size_t bytes = 1 + ((data[at] & 1) ? 2 * count : count);
  if (bytes > length - at) throw EXLSError(message);
  out.assign(reinterpret_cast<const char*>(data + at), bytes);
  return at + bytes;
}

namespace {

void StoredTextBody(TRecordWriter& w, const std::string& stored) {
  // An empty string lacks even its flags byte, yet ReadStoredText demands one for a count of zero,
  // so a zero byte is written.
  if (stored.empty()) {
    w.U8(0);
    return;
  }
  w.Bytes(stored.data(), stored.size());
}

// Size of the value at p (type byte included) in a CRN body; 0 when it runs past end.
size_t CRNValueSize(const uint8_t* p, const uint8_t* end) {
  if (p >= end) return 0;
  // Every type except a string takes the type byte plus eight bytes, even a boolean or error that
  // uses just one of them.
  size_t size = 9;
  if (*p == 2) {
    // A string has its type byte, a two-byte count and the flags byte before the characters, so
    // four bytes must be there before the count is read. Three narrow characters give 4 + 3 = 7.
    if (end - p < 4) return 0;
    const size_t count = GetU16(p + 1);
    size = 4 + ((p[3] & 1) ? 2 * count : count);
  }
  return static_cast<size_t>(end - p) < size ? 0 : size;
}

// The value at p: false for an empty value or one of an unknown type.
bool CRNValue(const uint8_t* p, size_t size, TFormulaValue& value) {
  // The size must come from CRNValueSize and be nonzero; the fixed reads below rely on that check
  // and make none of their own.
  switch (p[0]) {
    case 1: {
      double d;
      // Values follow strings of varying length, so the double may stand at an unaligned address
      // and is copied bytewise.
      std::memcpy(&d, p + 1, 8);
      FormulaValueSetFloat(value, d);
      return true;
    }
    case 2: {
      // Skipping the type byte and the count leaves the flags byte in front, the form
      // StoredTextToWide takes.
      std::string stored(reinterpret_cast<const char*>(p + 3), size - 3);
      FormulaValueSetString(value, StoredTextToWide(stored));
      return true;
    }
    case 4: FormulaValueSetBoolean(value, p[1] != 0); return true;
    case 16: FormulaValueSetError(value, ErrorCodeToValue(p[1])); return true;
    default: return false;
  }
}

}  // namespace

// Mirrors the layout AddExternName reads: options, four reserved bytes, the character count, then
// the text from offset 7. The definition with its size belongs to plain names; for the other kinds
// all that follows the name is in Tail.
TDynByteArray TExtName::RecordBody() const {
  TRecordWriter w;
  w.U16(Options);
  w.U32(Kind() == enkOLE ? 0 : Reserved);
  w.U8(static_cast<unsigned>(StoredTextLength(Name)));
  StoredTextBody(w, Name);
  if (Kind() == enkName) {
    w.U16(static_cast<unsigned>(Definition.size()));
    w.Bytes(Definition.data(), Definition.size());
  }
  w.Bytes(Tail.data(), Tail.size());
  return w.Body;
}

TDynByteArray TSupBook::RecordBody() const {
  TRecordWriter w;
  // Here the marker stands where another workbook has the length of its file name, and AddSupBook
  // tells the forms apart by that second word.
  if (Internal()) {
    w.U16(SheetCount);
    w.U16(Marker);
    return w.Body;
  }
  if (Marker == MarkerAddIn) {
    w.U16(1);
    w.U16(Marker);
    return w.Body;
  }
  // The count is taken from the list and not from SheetCount, so it agrees with the names written
  // after it.
  w.U16(static_cast<unsigned>(Sheets.size()));
  w.U16(static_cast<unsigned>(StoredTextLength(FileName)));
  StoredTextBody(w, FileName);
  for (const TSupBookSheet& sheet : Sheets) {
    w.U16(static_cast<unsigned>(StoredTextLength(sheet.Name)));
    StoredTextBody(w, sheet.Name);
  }
  return w.Body;
}

void TExternalNames::ReadExternSheet(const uint8_t* data, size_t length) {
  if (length < 2) throw EXLSError("Bad EXTERNSHEET record");
  const size_t count = GetU16(data);
  // Each entry is three words, so two entries need 2 + 12 = 14 bytes. Extra bytes at the end are
  // tolerated.
  if (length < 2 + 6 * count) throw EXLSError("Bad EXTERNSHEET record");
  // Without this flag WriteRecords could not tell a record with no entries from no record at all.
  if (count == 0) EmptyExternSheet = true;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = data + 2 + 6 * i;
    ExtSheets.push_back({GetU16(p), GetU16(p + 2), GetU16(p + 4)});
  }
}

void TExternalNames::AddSupBook(const uint8_t* data, size_t length) {
  static const char* const bad = "Bad SUPBOOK record";
  if (length < 4) throw EXLSError(bad);
  TSupBook s;
  s.SheetCount = GetU16(data);
  const uint16_t second = GetU16(data + 2);
  // The second word is either one of the two markers or the character count of the file name.
  if (second == TSupBook::MarkerInternal || second == TSupBook::MarkerAddIn) {
    s.Marker = second;
    AddSupBook(s);
    return;
  }
  // Another workbook (or a DDE or OLE source without sheets).
  size_t at = ReadStoredText(data, length, 4, second, s.FileName, bad);
  for (size_t i = 0; i < s.SheetCount; ++i) {
    // ReadStoredText never gives an offset past the length, so this unsigned subtraction cannot
    // wrap.
    if (length - at < 2) throw EXLSError(bad);
    TSupBookSheet sheet;
    // The length word is read at the old offset before the call; the text starts two bytes later,
    // and the new offset is that of the next sheet.
    at = ReadStoredText(data, length, at + 2, GetU16(data + at), sheet.Name, bad);
    s.Sheets.push_back(std::move(sheet));
  }
  AddSupBook(s);
}

// The name joins the SUPBOOK added last, so records have to arrive in file order.
void TExternalNames::AddExternName(const uint8_t* data, size_t length) {
  static const char* const bad = "Bad EXTERNNAME record";
  if (SupBooks.empty()) throw EXLSError("No SUPBOOK for EXTERNNAME");
  // Options, reserved bytes and character count fill seven bytes. A record of exactly seven passes
  // here but fails in ReadStoredText, for want of the flags byte.
  if (length < 7) throw EXLSError(bad);
  TExtName n;
  n.Options = GetU16(data);
  n.Reserved = GetU32(data + 2);
  size_t at = ReadStoredText(data, length, 7, data[6], n.Name, bad);
  if (n.Kind() == enkName && length - at >= 2) {
    const size_t size = GetU16(data + at);
    at += 2;
    if (size > length - at) throw EXLSError(bad);
    n.Definition.assign(data + at, data + at + size);
    at += size;
  } else if (n.Kind() == enkName) {
    // A plain name without its definition size: written back with an empty one.
    at = length;
  }
  // What remains is kept as raw bytes so that RecordBody can write it back unchanged.
  n.Tail.assign(data + at, data + length);
  SupBooks.back()->Names.push_back(std::move(n));
}

void TExternalNames::ReadXCT(const uint8_t* data, size_t length, int& crnCount, int& sheetIndex) {
  if (length < 4) throw EXLSError("Bad XCT record");
  const uint16_t word = GetU16(data);
  // A word from 0xF000 up is a negative 16-bit count, of which the magnitude is taken: 0xFFFD
  // gives 0x10000 - 0xFFFD = 3.
  crnCount = word >= 0xF000 ? 0x10000 - word : word;
  sheetIndex = GetU16(data + 2);
  if (SupBooks.empty()) throw EXLSError("No SUPBOOK for CRN");
  TSupBook& s = *SupBooks.back();
  if (static_cast<size_t>(sheetIndex) >= s.Sheets.size()) throw EXLSError("Invalid SUPBOOK Sheet Index");
  s.Sheets[static_cast<size_t>(sheetIndex)].HasXCT = true;
  // The raw word is kept, sign included, so that WriteRecords can repeat it.
  s.Sheets[static_cast<size_t>(sheetIndex)].XCTCount = word;
}

// The sheet index is the one ReadXCT gave for the preceding XCT record, and it refers to the
// SUPBOOK added last.
void TExternalNames::AddCRN(int sheetIndex, const uint8_t* data, size_t length) {
  if (SupBooks.empty()) throw EXLSError("No SUPBOOK for CRN");
  TSupBook& s = *SupBooks.back();
  // Checked against the sheets kept, not the count word: the internal SUPBOOK has none.
  if (sheetIndex < 0 || static_cast<size_t>(sheetIndex) >= s.Sheets.size())
    throw EXLSError("Invalid SUPBOOK Sheet Index");
  if (length < 4) throw EXLSError("Bad CRN record");
  TCRN c;
  // The last column comes before the first in the record; WriteRecords keeps the same order.
  c.LastCol = data[0];
  c.FirstCol = data[1];
  c.Row = GetU16(data + 2);
  // The values are stored undecoded, so damage inside them shows only when GetCachedValue walks
  // them.
  c.Values.assign(data + 4, data + length);
  s.Sheets[static_cast<size_t>(sheetIndex)].CRNs.push_back(std::move(c));
}

void TExternalNames::SetSheetCount(int count) {
  for (auto& s : SupBooks)
    if (s->Internal()) s->SheetCount = static_cast<uint16_t>(count);
}

// Readers attach names and cached rows to the latest SUPBOOK, and CRN rows to the latest XCT. Each
// book is therefore written with all its dependents before the next one starts, and EXTERNSHEET
// follows them all.
void TExternalNames::WriteRecords(const TRecordSink& sink) const {
  for (const auto& s : SupBooks) {
    const TDynByteArray body = s->RecordBody();
    sink(BIFFRECID_SUPBOOK8, body);
    for (const TExtName& n : s->Names) {
      const TDynByteArray name = n.RecordBody();
      sink(BIFFRECID_EXTERNNAME8, name);
    }
    for (size_t i = 0; i < s->Sheets.size(); ++i) {
      const TSupBookSheet& sheet = s->Sheets[i];
      if (!sheet.HasXCT && sheet.CRNs.empty()) continue;
      const size_t n = sheet.CRNs.size();
      // Undoes the negative form of the count, as ReadXCT does, to compare it with the rows held.
      const unsigned stored = sheet.XCTCount >= 0xF000 ? 0x10000u - sheet.XCTCount : sheet.XCTCount;
      TRecordWriter xct;
      // The word read from the file survives only while it still fits. With 0xFFFD and three rows
      // it is repeated; with a fourth row added, a plain 4 is written.
      xct.U16(sheet.HasXCT && stored == n ? sheet.XCTCount : static_cast<unsigned>(n));
      xct.U16(static_cast<unsigned>(i));
      sink(BIFFRECID_XCT, xct.Body);
      for (const TCRN& c : sheet.CRNs) {
        TRecordWriter w;
        w.U8(c.LastCol);
        w.U8(c.FirstCol);
        w.U16(c.Row);
        w.Bytes(c.Values.data(), c.Values.size());
        sink(BIFFRECID_CRN, w.Body);
      }
    }
  }
  if (ExtSheets.empty() && !EmptyExternSheet) return;
  TRecordWriter w;
  w.U16(static_cast<unsigned>(ExtSheets.size()));
  for (const TExtSheetEntry& e : ExtSheets) {
    w.U16(static_cast<unsigned>(e.SupBook));
    w.U16(e.FirstSheet);
    w.U16(e.LastSheet);
  }
  sink(BIFFRECID_EXTERNSHEET8, w.Body);
}

// Searches the rows cached for one sheet of a SUPBOOK. False means that no value is known, be it
// for a bad index, a column outside the blocks, an empty value or one cut short; the value is then
// not set.
bool TExternalNames::GetCachedValue(int supBook, int sheet, int col, int row, TFormulaValue& value) const {
  if (supBook < 0 || supBook >= SupBookCount()) return false;
  const TSupBook& s = *SupBooks[static_cast<size_t>(supBook)];
  if (sheet < 0 || static_cast<size_t>(sheet) >= s.Sheets.size()) return false;
  for (const TCRN& c : s.Sheets[static_cast<size_t>(sheet)].CRNs) {
    if (c.Row != row || c.FirstCol > col || c.LastCol < col) continue;
    const uint8_t* p = c.Values.data();
    const uint8_t* end = p + c.Values.size();
    bool found = true;
    // Values differ in size, so there is no direct way to a column. With FirstCol 2 and column 4
    // wanted, the values of columns 2 and 3 are stepped over first.
    for (int k = c.FirstCol; k < col && found; ++k) {
      const size_t size = CRNValueSize(p, end);
      if (size == 0) found = false;
      p += size;
    }
    // A block cut short does not end the search, since a later one may cover the same cell.
    if (!found) continue;
    const size_t size = CRNValueSize(p, end);
    if (size != 0 && CRNValue(p, size, value)) return true;
  }
  return false;
}

void TExternalNames::GetExternNameValue(int index, int nameIndex, TFormulaValue& value) const {
  if (index < 0 || index >= ExtSheetCount()) throw EXLSError("Extrensheet index out of range.");
  const TExtSheetEntry& e = ExtSheets[static_cast<size_t>(index)];
  // Entries for names carry sheet numbers beyond the sheet range in both fields, such as the
  // 0xFFFE that FindAddInFunction stores. Anything lower points at real sheets.
  if (e.FirstSheet < 256 || e.LastSheet <= 255) throw EXLSError("Extern name is a reference.");
  if (e.SupBook < 0 || e.SupBook >= SupBookCount()) throw EXLSError("Extrensheet index out of range.");
  const TSupBook& book = *SupBooks[static_cast<size_t>(e.SupBook)];
  // Name indexes count from 1. An unknown one becomes an error value in the formula, whereas a bad
  // sheet entry throws.
  if (nameIndex < 1 || nameIndex > static_cast<int>(book.Names.size())) {
    FormulaValueSetError(value, cevName);
    return;
  }
  const TExtName& n = book.Names[static_cast<size_t>(nameIndex - 1)];
  if (n.Kind() == enkDDE) throw EXLSError("Can not access DDE values.");
  if (n.Kind() == enkOLE) throw EXLSError("Can not access OLE values.");
  const TDynByteArray& d = n.Definition;
  // These are the reference, value and array classes of ptgRef3d: 0x3A, plus 0x20, plus 0x40. The
  // token byte and three words make the seven bytes required.
  if (d.size() >= 7 && (d[0] == 0x3A || d[0] == 0x5A || d[0] == 0x7A)) {
    // The cell of the other workbook: its sheet in the SUPBOOK, then row and
    // column; in 9 bytes (as LibreOffice writes it) the first and the last
    // sheet stand before them.
    const size_t at = d.size() == 9 ? 5 : 3;
    // The top two bits of the column word are relative flags and are masked off: 0xC002 means
    // column 2.
    if (!GetCachedValue(e.SupBook, GetU16(d.data() + 1), GetU16(d.data() + at + 2) & 0x3FFF, GetU16(d.data() + at),
                        value))
      throw EXLSError("The value of external name " + win::WideToMultiByte(StoredTextToWide(n.Name)) +
                      " is not kept in the file");
    return;
  }
  // Add-in functions are called by their text.
  FormulaValueSetString(value, StoredTextToWide(n.Name));
}

void TExternalNames::Clear() {
  ExtSheets.clear();
  SupBooks.clear();
  // Left set, the flag would make WriteRecords produce an EXTERNSHEET record for an emptied list.
  EmptyExternSheet = false;
}

// Stores a copy allocated on its own, so the reference stays valid when the list grows, until
// Clear. The new book also becomes the one that later names and cached rows attach to.
TSupBook& TExternalNames::AddSupBook(const TSupBook& s) {
  SupBooks.push_back(std::make_unique<TSupBook>(s));
  return *SupBooks.back();
}

// Finds the entry that spans exactly this one sheet of the workbook itself, or adds it. The
// internal SUPBOOK met on the way is remembered, so a new entry shares it instead of creating a
// second.
int TExternalNames::FindOrAddSheet(int sheet, int sheetCount) {
  int internal = -1;
  for (size_t i = 0; i < ExtSheets.size(); ++i) {
    const TExtSheetEntry& e = ExtSheets[i];
    if (e.SupBook < 0 || e.SupBook >= SupBookCount() || !SupBooks[static_cast<size_t>(e.SupBook)]->Internal())
      continue;
    internal = e.SupBook;
    if (e.FirstSheet == sheet && e.LastSheet == sheet) return static_cast<int>(i);
  }
  // The internal SUPBOOK can exist without any entry pointing at it, so the books themselves are
  // searched before one is made.
  if (internal < 0) {
    for (int i = 0; i < SupBookCount(); ++i)
      if (SupBooks[static_cast<size_t>(i)]->Internal()) internal = i;
  }
  if (internal < 0) {
    TSupBook s;
    s.Marker = TSupBook::MarkerInternal;
    s.SheetCount = static_cast<uint16_t>(sheetCount);
    AddSupBook(s);
    internal = SupBookCount() - 1;
  }
  ExtSheets.push_back({internal, static_cast<uint16_t>(sheet), static_cast<uint16_t>(sheet)});
  return ExtSheetCount() - 1;
}

// Turns the coded name back into a path. The codes 1, 1, "C", "dir", 3, "a.xls" give
// "C:\dir\a.xls", for display with sheets "C:\dir\[a.xls]", and for display without sheets
// "C:\dir|a.xls!".
std::u16string TExternalNames::RenderFileName(const std::string& encoded, bool display, bool withSheets) {
  std::u16string chars = StoredTextToWide(encoded);
  size_t i = 0;
  // The leading mark says that the name is encoded and is not part of the path.
  if (!chars.empty() && chars[0] <= 2) ++i;
  // Where the last directory separator of the rendered text stands, for the "[" of the display form.
  std::u16string out;
  size_t lastSeparator = std::u16string::npos;
  for (; i < chars.size(); ++i) {
    char16_t c = chars[i];
    switch (c) {
      case 1:
        if (i + 1 < chars.size() && chars[i + 1] == u'@') {
          out += u"\\\\";
          ++i;
        } else if (i + 1 < chars.size()) {
          // The drive letter is consumed together with its code, hence the extra step of the
          // index.
          out += chars[i + 1];
          out += u":";
          ++i;
          // The separator code that usually follows gives the backslash.
          if (i + 1 >= chars.size() || (chars[i + 1] != 2 && chars[i + 1] != 3)) out += u"\\";
        }
        break;
      case 2: case 3:
        // A source without sheets is shown in the DDE manner, with a bar between application and
        // topic.
        if (display && !withSheets) {
          out += u"|";
        } else {
          out += u"\\";
          // Taken after the append, so it is the position just behind the separator, where the
          // bracket goes.
          lastSeparator = out.size();
        }
        break;
      case 4: out += u"..\\"; lastSeparator = out.size(); break;
      case 5: case 6: case 7: case 8: break;
      default: out += c; break;
    }
  }
  if (display && withSheets) {
    if (lastSeparator == std::u16string::npos) {
      // A drive prefix "C:\" ends with a separator too.
      size_t backslash = out.rfind(u'\\');
      // For "C:\a.xls" the backslash is at 2 and the bracket goes in at 3, giving "C:\[a.xls]".
      // With no backslash the bracket opens the text.
      lastSeparator = backslash == std::u16string::npos ? 0 : backslash + 1;
    }
    out.insert(lastSeparator, u"[");
    out += u"]";
  } else if (display) {
    out += u"!";
  }
  return out;
}

namespace {
// A file name with a drive, a network server or a root stands on its own;
// any other is relative to the workbook's folder.
bool Absolute(const std::u16string& name) {
  auto separator = [&](size_t i) { return i < name.size() && (name[i] == u'\\' || name[i] == u'/'); };
  return separator(0) || (name.size() >= 2 && name[1] == u':');
}
}  // namespace

bool TExternalNames::MatchesFile(const TSupBook& s, const std::u16string& path, const std::u16string& file) const {
  // These two kinds have no file name to compare.
  if (s.Internal() || s.Marker == TSupBook::MarkerAddIn) return false;
  const std::u16string base = win::MultiByteToWide(FBasePath);
  auto resolved = [&](const std::u16string& name) {
    // The base path is joined directly, so it must bring its own trailing separator. Both sides
    // are resolved alike: with base "C:\w\", a stored "a.xls" matches the path "C:\w\" with file
    // "a.xls". Case is ignored.
    return WideUpperCaseStr(Absolute(name) || base.empty() ? name : base + name);
  };
  return resolved(RenderFileName(s.FileName, false, false)) == resolved(path + file);
}

// Looks up a sheet of another workbook through the existing entries. When file or sheet is not
// found both outputs keep their values, so the caller has to preset them to recognise a miss.
void TExternalNames::FindExternSheet(const std::u16string& path, const std::u16string& file,
                                     const std::u16string& sheet, int& extSheet, int& position) {
  const std::u16string wanted = WideUpperCaseStr(sheet);
  for (size_t i = 0; i < ExtSheets.size(); ++i) {
    int sb = ExtSheets[i].SupBook;
    if (sb < 0 || sb >= SupBookCount()) continue;
    const TSupBook& s = *SupBooks[static_cast<size_t>(sb)];
    if (!MatchesFile(s, path, file)) continue;
    for (size_t p = 0; p < s.Sheets.size(); ++p) {
      if (WideUpperCaseStr(StoredTextToWide(s.Sheets[p].Name)) != wanted) continue;
      // The entry that led to the book may span other sheets, so the whole list is searched for
      // one covering just this sheet.
      for (size_t j = 0; j < ExtSheets.size(); ++j) {
        const TExtSheetEntry& e = ExtSheets[j];
        if (e.SupBook == sb && e.FirstSheet == p && e.LastSheet == p) {
          extSheet = static_cast<int>(j);
          position = static_cast<int>(p);
          return;
        }
      }
      // Changing the list inside the loop over it is harmless because the method returns right
      // after.
      ExtSheets.push_back({sb, static_cast<uint16_t>(p), static_cast<uint16_t>(p)});
      extSheet = ExtSheetCount() - 1;
      position = static_cast<int>(p);
      return;
    }
  }
}

std::u16string TExternalNames::EncodeFileName(const std::u16string& path, const std::u16string& file) {
  // The mark of an encoded name, then the volume: 1 and a drive letter, 1 and
  // "@" before the server of a network path, 2 for the root of the same
  // volume, nothing for a path relative to the workbook. Directories follow,
  // each ended by 3 ("..": 4), then the file's name.
  std::u16string out(1, char16_t(1));
  size_t at = 0;
  auto separator = [&](size_t i) { return i < path.size() && (path[i] == u'\\' || path[i] == u'/'); };
  if (separator(0) && separator(1)) {
    out += char16_t(1);
    out += u'@';
    // Only the two leading separators are skipped; the server is then handled as the first
    // directory. "\\srv\share\" becomes 1, 1, "@", "srv", 3, "share", 3.
    at = 2;
  } else if (path.size() >= 2 && path[1] == u':') {
    out += char16_t(1);
    out += path[0];
    // The root of the drive is implied: a separator code here would be read as an empty directory.
    at = separator(2) ? 3 : 2;
  } else if (separator(0)) {
    out += char16_t(2);
    at = 1;
  }
  // Splits at either kind of slash. Doubled separators and "." add nothing, and a last directory
  // without a trailing separator still gets its 3.
  while (at < path.size()) {
    size_t end = at;
    while (end < path.size() && !separator(end)) ++end;
    const std::u16string part = path.substr(at, end - at);
    if (part == u"..") out += char16_t(4);
    else if (!part.empty() && part != u".") out += part + char16_t(3);
    at = end + 1;
  }
  return out + file;
}

// Adds a new SUPBOOK without looking for an equal one, so FindExternSheet should be tried first to
// avoid duplicates.
void TExternalNames::AddExternSheet(const std::u16string& path, const std::u16string& file,
                                    const std::u16string& sheet, int& extSheet, int& position) {
  TSupBook s;
  s.SheetCount = 1;
  s.FileName = WideToStoredText(EncodeFileName(path, file));
  s.Sheets.push_back({WideToStoredText(sheet)});
  AddSupBook(s);
  // The new book has a single sheet, so the entry runs from sheet 0 to sheet 0.
  ExtSheets.push_back({SupBookCount() - 1, 0, 0});
  extSheet = ExtSheetCount() - 1;
  position = SupBookCount() - 1;
}

void TExternalNames::FindExternName(const std::u16string& path, const std::u16string& file,
                                    const std::u16string& name, int& extSheet, int& position) {
  const std::u16string wanted = WideUpperCaseStr(name);
  for (size_t i = 0; i < ExtSheets.size(); ++i) {
    int sb = ExtSheets[i].SupBook;
    if (sb < 0 || sb >= SupBookCount()) continue;
    const TSupBook& s = *SupBooks[static_cast<size_t>(sb)];
    if (!MatchesFile(s, path, file)) continue;
    for (size_t n = 0; n < s.Names.size(); ++n) {
      if (WideUpperCaseStr(StoredTextToWide(s.Names[n].Name)) == wanted) {
        extSheet = static_cast<int>(i);
        // Counted from 0 here, while FindAddInFunction counts its names from 1.
        position = static_cast<int>(n);
        return;
      }
    }
  }
}

// Gives -1 for a bad index and for an entry of another workbook or an add-in; for a span of sheets
// it gives the first.
int TExternalNames::GetInternalSheet(int index) const {
  if (index < 0 || index >= ExtSheetCount()) return -1;
  const TExtSheetEntry& e = ExtSheets[static_cast<size_t>(index)];
  if (e.SupBook < 0 || e.SupBook >= SupBookCount() || !SupBooks[static_cast<size_t>(e.SupBook)]->Internal())
    return -1;
  return e.FirstSheet;
}

std::u16string TExternalNames::GetExternRefText(int index, int nameIndex) const {
  // An entry the lists lack: a sheet prefix that points nowhere, or a lost name.
  const std::u16string lost = nameIndex < 0 ? u"#REF!!" : u"#REF!";
  if (index < 0 || index >= ExtSheetCount()) return lost;
  const TExtSheetEntry& e = ExtSheets[static_cast<size_t>(index)];
  if (e.SupBook < 0 || e.SupBook >= SupBookCount()) return lost;
  const TSupBook& s = *SupBooks[static_cast<size_t>(e.SupBook)];
  // A negative name index asks for the sheet prefix, such as 'C:\dir\[a.xls]Sheet1'!, quoted as a
  // whole. A sheet the book lacks leaves that part empty.
  if (nameIndex < 0) {
    std::u16string sheet;
    if (e.FirstSheet < s.Sheets.size()) sheet = StoredTextToWide(s.Sheets[e.FirstSheet].Name);
    return u"'" + RenderFileName(s.FileName, true, true) + sheet + u"'!";
  }
  // Stays empty when the index is 0 or past the last name.
  std::u16string name;
  if (nameIndex >= 1 && static_cast<size_t>(nameIndex) <= s.Names.size())
    name = StoredTextToWide(s.Names[static_cast<size_t>(nameIndex - 1)].Name);
  // An add-in's function is called by its bare name.
  if (s.Marker == TSupBook::MarkerAddIn) return name;
  return RenderFileName(s.FileName, true, !s.Sheets.empty()) + name;
}

// Matches the name without regard to case in the add-in books alone. On a miss the outputs are
// left as they were.
bool TExternalNames::FindAddInFunction(const std::u16string& name, int& extSheet, int& nameIndex) {
  const std::u16string wanted = WideUpperCaseStr(name);
  for (size_t b = 0; b < SupBooks.size(); ++b) {
    const TSupBook& s = *SupBooks[b];
    if (s.Marker != TSupBook::MarkerAddIn) continue;
    for (size_t n = 0; n < s.Names.size(); ++n) {
      if (WideUpperCaseStr(StoredTextToWide(s.Names[n].Name)) != wanted) continue;
      // Made 1-based, as GetExternNameValue and GetExternRefText expect.
      nameIndex = static_cast<int>(n) + 1;
      for (size_t e = 0; e < ExtSheets.size(); ++e)
        if (ExtSheets[e].SupBook == static_cast<int32_t>(b)) {
          extSheet = static_cast<int>(e);
          return true;
        }
      // An add-in has no sheets, so both fields get 0xFFFE, which GetExternNameValue accepts as
      // the entry of a name.
      ExtSheets.push_back({static_cast<int32_t>(b), 0xFFFE, 0xFFFE});
      extSheet = ExtSheetCount() - 1;
      return true;
    }
  }
  return false;
}

}  // namespace xls
