// Cell formats, the XF table and number formats: bit-field accessors with their
// used-attribute rules, use counting, and the XF and FORMAT records.
#include "engine/cells/CellFormat.h"

#include <algorithm>

#include "engine/cells/ExcelMask.h"
#include "engine/core/SlabPool.h"
#include "platform/win/CodePage.h"
#include "platform/win/Unicode.h"

namespace xls {

namespace {

// The array index is the format id, so an entry must never be moved. Ids 0 and 23 to 36 have no
// mask here and are still added as empty entries. The escaped question marks keep the compiler
// from reading a trigraph in masks such as the one for id 13.
const char16_t* const kBuiltInMasks[50] = {
    u"", u"0", u"0.00", u"#,##0", u"#,##0.00", u"_($#,##0_);($#,##0)", u"_($#,##0_);[Red]($#,##0)",
    u"_($#,##0.00_);($#,##0.00)", u"_($#,##0.00_);[Red]($#,##0.00)", u"0%", u"0.00%", u"0.00E+00",
    u"# ?/?", u"# ?\?/?\?", u"m/d/yy", u"d-mmm-y", u"d-mmm", u"mmmm-yy", u"h:mm AM/PM", u"h:mm:ss AM/PM",
    u"h:mm", u"h:mm:SS", u"m/d/yy h:mm",
    u"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"",  // 23..36
    u"#,##0_);(#,##0)", u"#,##0_);[Red](#,##0)", u"#,##0.00_);(#,##0.00)", u"#,##0.00_);[Red](#,##0.00)",
    u"_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)", u"_($* #,##0_);_($* (#,##0);_($* \"-\"_);_(@_)",
    u"_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"?\?_);_(@_)", u"_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"?\?_);_(@_)",
    u"mm:ss", u"[h]:mm:ss", u"mm:ss.0", u"# #0.0E+0", u"@",
};

// AddUse and Release ignore ids below this, so built-in formats are never removed when cells stop
// using them.
constexpr int kFirstCustomId = 50;

// In this record image the four border colours and the diagonal colour are 64, the vertical
// alignment is 2, and the last word 0x20C0 holds fill colours 64 (low 7 bits) and 65 (next 7
// bits).
const uint8_t kNewXF[20] = {0, 0, 0, 0, 0x01, 0x00, 0x20, 0, 0, 0, 0, 0, 0x40, 0x20, 0x40, 0x20, 0x10, 0x00, 0xC0, 0x20};

std::string NotFound(int id) { return "Can not find number format# " + std::to_string(id); }

}  // namespace

// ---- number formats ----

uint16_t TNumberFormats::MaskHash(const std::u16string& mask) {
  // The characters are split low byte first, so the hash does not depend on the byte order of the
  // machine.
  std::vector<uint8_t> bytes;
  bytes.reserve(mask.size() * 2);
  for (char16_t c : mask) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return BufferHash16(bytes.data(), bytes.size());
}

TNumberFormat* TNumberFormats::GetItem(int pos) const {
  if (pos < 0 || pos >= Count()) throw vcl::EListError("List index out of bounds (" + std::to_string(pos) + ")");
  return FItems[pos].get();
}

// The read positions go together with the formats, since they refer to ids in this table.
void TNumberFormats::Clear() {
  FItems.clear();
  NextId = 0;
  FReadIds.clear();
}

void TNumberFormats::AddBuiltIns() {
  NextId = 0;
  FReadIds.clear();
  // The use count -1 marks an entry that no record or mask has counted yet. After the loop NextId
  // is 49, so the first new mask gets id 50.
  for (int id = 0; id < 50; ++id) AddWithId(kBuiltInMasks[id], id, -1);
}

// Defines the mask of an id, replacing the old mask if the id exists. Uses already counted are
// kept: a placeholder with one XF on it and then a FORMAT record read with one use ends at 2.
TNumberFormat* TNumberFormats::AddWithId(const std::u16string& mask, int id, int useCount) {
  int pos = IndexOfId(id);
  TNumberFormat* f;
  if (pos >= 0) {
    f = FItems[pos].get();
    f->Value = mask;
    // A negative count is a marker and not a number of uses, so it is replaced; adding 1 to -1
    // would give 0 for a format in use.
    if (f->UseCount < 0)
      f->UseCount = useCount;
    else
      f->UseCount += useCount;
  } else {
    // Insertion at the lower bound keeps the list sorted by id, which the binary search in
    // IndexOfId depends on. Positions of later formats shift, so callers must hold ids and not
    // positions.
    auto it = std::lower_bound(FItems.begin(), FItems.end(), id,
                               [](const std::unique_ptr<TNumberFormat>& e, int v) { return e->Id < v; });
    auto entry = std::make_unique<TNumberFormat>();
    entry->Value = mask;
    entry->Id = id;
    entry->UseCount = useCount;
    f = FItems.insert(it, std::move(entry))->get();
  }
  f->Hash = MaskHash(mask);
  // A real definition turns a placeholder made by AddNumberFormatUse into an ordinary format; that
  // method sets the mark again after its own call.
  f->Undefined = false;
  if (id > NextId) NextId = id;
  return f;
}

// The format comes back with one use already taken for the caller, so the caller must not add
// another for the same reference.
TNumberFormat* TNumberFormats::FindOrAddMask(const std::u16string& mask) {
  int pos = IndexOfMask(mask);
  if (pos >= 0) {
    ++FItems[pos]->UseCount;
    return FItems[pos].get();
  }
  return AddWithId(mask, NextId + 1, 1);
}

int TNumberFormats::IndexOfMask(const std::u16string& mask) const {
  // An empty mask means the first entry, General. Without this test it would be compared with the
  // empty masks of ids 23 to 36.
  if (mask.empty()) return 0;
  uint16_t h = MaskHash(mask);
  // The hash only speeds up the scan; the full comparison decides, so colliding hashes do no harm.
  // Placeholders are skipped, so that no new reference lands on an id that has no definition of
  // its own.
  for (int i = 0; i < Count(); ++i)
    if (FItems[i]->Hash == h && FItems[i]->Value == mask && !FItems[i]->Undefined) return i;
  return -1;
}

// Binary search over the id order that AddWithId maintains. It returns a position, which holds
// only until the next insertion or removal.
int TNumberFormats::IndexOfId(int id) const {
  if (id < 0 || FItems.empty()) return -1;
  int lo = 0, hi = Count() - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    if (FItems[mid]->Id == id) return mid;
    if (FItems[mid]->Id < id)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}

TNumberFormat* TNumberFormats::GetById(int id) const {
  int pos = IndexOfId(id);
  if (pos < 0) throw EXLSError(NotFound(id));
  return FItems[pos].get();
}

void TNumberFormats::AddUse(int id) {
  if (id < kFirstCustomId) return;
  ++GetById(id)->UseCount;
}

void TNumberFormats::Release(int id) {
  if (id < kFirstCustomId) return;
  int pos = IndexOfId(id);
  if (pos < 0) throw EXLSError(NotFound(id));
  TNumberFormat* f = FItems[pos].get();
  if (f->UseCount < 0) return;
  // The last use takes the format out of the table. NextId is not lowered, so the freed id is not
  // handed out again by FindOrAddMask.
  if (--f->UseCount <= 0) FItems.erase(FItems.begin() + pos);
}

// From Excel 5.0 on the record carries its id. Earlier records are known by their order alone, so
// FReadIds maps each record's position to an id for ReadBIFF34.
void TNumberFormats::ReadFORMAT(const uint8_t* body, size_t size, TExcelVersion version, unsigned codePage) {
  TRecordReader r(body, size, "FORMAT");
  if (version >= xvExcel50) {
    int id = r.U16();
    std::u16string mask;
    // A mask shorter than its count claims is the characters the record holds.
    if (version == xvExcel50) {
      size_t len = std::min<size_t>(r.U8(), r.Left());
      const uint8_t* chars = r.Bytes(len);
      mask = win::MultiByteToWide(reinterpret_cast<const char*>(chars), len, codePage);
    } else {
      size_t count = r.U16();
      // Bit 0 of the flag byte tells two-byte characters from one-byte ones.
      bool wide = r.Left() > 0 && (r.U8() & 0x01);
      // With 5 bytes left and two-byte characters, a claimed count of 10 becomes 2, and the odd
      // byte is left over.
      count = std::min(count, r.Left() / (wide ? 2 : 1));
      const uint8_t* chars = r.Bytes(wide ? 2 * count : count);
      for (size_t i = 0; i < count; ++i)
        mask.push_back(wide ? static_cast<char16_t>(GetU16(chars + 2 * i)) : static_cast<char16_t>(chars[i]));
    }
    // The record itself counts as one use, so a custom format read from a file stays in the table
    // when the last XF naming it goes.
    AddWithId(mask, id, 1);
    return;
  }
  if (version == xvExcel40) r.U16();  // index word, unused: formats go by order
  unsigned len = r.U8();
  const uint8_t* chars = r.Bytes(len);
  // A mask the table knows keeps its id (so a date stays a built-in date for
  // every reader); any other gets the next free id. The first (General) is id 0.
  int id = 0;
  if (!FReadIds.empty()) {
    std::u16string mask =
        win::MultiByteToWide(reinterpret_cast<const char*>(chars), static_cast<size_t>(len), codePage);
    int pos = IndexOfMask(mask);
    id = pos >= 0 ? FItems[pos]->Id : AddWithId(mask, NextId + 1, 1)->Id;
  }
  // One id is stored per record, even when two records share a mask; skipping a repeat would shift
  // the positions that later XFs refer to.
  FReadIds.push_back(id);
}

// A position without a record gives id 0, General.
int TNumberFormats::IdOfReadPosition(int position) const {
  return position >= 0 && position < static_cast<int>(FReadIds.size()) ? FReadIds[position] : 0;
}

void TNumberFormats::WriteFORMATs(const TRecordSink& sink, TExcelVersion version, const std::vector<int>& order,
                                  unsigned codePage) const {
  auto eightBit = [codePage](TRecordWriter& w, const std::u16string& mask) {
    // The length goes into a single byte, so the encoded text is cut at 255 bytes after
    // conversion, not at 255 characters.
    std::string bytes = win::WideToMultiByte(mask, codePage).substr(0, 255);
    w.U8(static_cast<unsigned>(bytes.size()));
    w.Bytes(bytes.data(), bytes.size());
  };
  if (version <= xvExcel40) {
    // The position in the order list is what WriteBIFF4 stores in an XF, so every id in the list
    // must yield a record, with General standing in for an empty or unknown mask.
    for (size_t k = 0; k < order.size(); ++k) {
      TRecordWriter w;
      w.U16(static_cast<unsigned>(k));
      int pos = IndexOfId(order[k]);
      std::u16string mask = pos >= 0 ? FItems[pos]->Value : u"";
      eightBit(w, mask.empty() ? u"General" : mask);
      sink(0x041E, w.Body);
    }
    return;
  }
  // Entry 0, General, is not written for these versions, and neither are placeholders.
  for (int i = 1; i < Count(); ++i) {
    const TNumberFormat& f = *FItems[i];
    if (IsUnused(f) || f.Undefined) continue;
    TRecordWriter w;
    w.U16(static_cast<unsigned>(f.Id));
    if (version == xvExcel50) {
      eightBit(w, f.Value);
    } else {
      // One record holds at most 8224 bytes.
      std::u16string mask = f.Value.substr(0, (8224 - 5) / 2);
      // The id, the count and the flag take 2 + 2 + 1 = 5 bytes, which leaves 8219 bytes or 4109
      // two-byte characters; the count is that of the cut mask.
      w.U16(static_cast<unsigned>(mask.size()));
      w.U8(1);
      for (char16_t c : mask) w.U16(c);
    }
    sink(0x041E, w.Body);
  }
}

// ---- cell format ----

void* TCellFormat::operator new(std::size_t size) { return SlabAllocate(size); }

void TCellFormat::operator delete(void* p, std::size_t size) noexcept { SlabRelease(p, size); }

TCellFormat::TCellFormat(TCellFormats* owner) : Formats(owner) { std::memcpy(XFData, kNewXF, sizeof XFData); }

TCellFormat::~TCellFormat() { ReleaseNumberFormat(); }

// The destructor calls this, so nothing may escape from it. An XF without an owner has no table to
// give a use back to.
void TCellFormat::ReleaseNumberFormat() noexcept {
  if (!Formats) return;
  try {
    Formats->NumberFormats.Release(NumberFormatId());
  } catch (const std::exception&) {
    // An id the table no longer knows has nothing left to give back.
  }
}

// Must follow every change of the id in XFData, as the partner of ReleaseNumberFormat. A
// placeholder starts with 0 uses and the AddUse below makes it 1; adding it also raises NextId, so
// a later mask cannot take that id.
void TCellFormat::AddNumberFormatUse() {
  if (!Formats) return;
  int id = NumberFormatId();
  TNumberFormats& nf = Formats->NumberFormats;
  // An XF naming an id no FORMAT record defined renders as General.
  if (id >= kFirstCustomId && nf.IndexOfId(id) < 0) nf.AddWithId(u"General", id, 0)->Undefined = true;
  nf.AddUse(id);
}

// The copy is not in the table, but it holds its own use of the number format until it is
// destroyed.
std::unique_ptr<TCellFormat> TCellFormat::CreateCopy(TCellFormats* owner, int pos) {
  auto copy = std::make_unique<TCellFormat>(owner);
  copy->Assign(*owner->GetItem(pos));
  return copy;
}

void TCellFormat::Assign(const TCellFormat& other) {
  // The release reads the id from XFData, so it has to come before the bytes are overwritten. Only
  // the record bytes are copied; Index, UseCount and HoldsFont stay as they were.
  ReleaseNumberFormat();
  std::memcpy(XFData, other.XFData, sizeof XFData);
  AddNumberFormatUse();
}

// Compares the raw record, used-attribute flags included, so two XFs that look alike but differ in
// a flag are not equal.
bool TCellFormat::Equals(const TCellFormat& other) const {
  return std::memcmp(XFData, other.XFData, sizeof XFData) == 0;
}

TXFont* TCellFormat::GetFont() const {
  if (!Formats) throw EXLSError("CellFormat has no parent");
  return Formats->Fonts->GetItem(FontIndex());
}

// A missing owner or an unknown id gives an empty string here, whereas GetFont raises without an
// owner.
std::u16string TCellFormat::GetNumberFormat() const {
  if (!Formats) return {};
  int pos = Formats->NumberFormats.IndexOfId(NumberFormatId());
  return pos < 0 ? std::u16string() : Formats->NumberFormats.GetItem(pos)->Value;
}

void TCellFormat::SetNumberFormat(const std::u16string& mask) {
  if (!Formats) throw EXLSError("CellFormat has no parent");
  int id = 0;
  if (!mask.empty()) {
    TExcelMask check;
    check.SetMask(win::ToUtf8(mask));
    // The new use is taken before the old one is released. Setting the same custom mask again thus
    // goes from 1 use to 2 and back to 1; the other order would remove the format in between.
    id = Formats->NumberFormats.FindOrAddMask(mask)->Id;
  }
  // The new id holds its use now; the old one is given back.
  ReleaseNumberFormat();
  PutU16(XFData + 2, static_cast<unsigned>(id));
}

int TCellFormat::FillPatternBackColor() const {
  // The background colour is in bits 7 to 13. The word 0x20C0 gives 65, which is reported as 64.
  int c = (GetU16(XFData + 18) >> 7) & 0x7F;
  return c > 64 ? 64 : c;
}

uint8_t TCellFormat::FormatOptions() const {
  return ((XFData[6] & 0x08) ? foWrapText : 0) | ((XFData[8] & 0x10) ? foShrinkToFit : 0);
}

// Stored values 91 to 180 stand for downward angles: 120 is returned as -30. The value 255 is a
// special setting and passes through unchanged.
int TCellFormat::Rotation() const {
  int r = XFData[7];
  if (r <= 90 || r == 255) return r;
  return 90 - r;
}

// The inverse of Rotation, with clamping: -30 is stored as 120, anything from 91 to 254 becomes
// 90, and anything below -90 is stored as 180, which reads back as -90.
void TCellFormat::SetRotation(int v) {
  int r;
  if (v >= 255)
    r = 255;
  else if (v > 90)
    r = 90;
  else if (v >= 0)
    r = v;
  else if (v >= -90)
    r = 90 - v;
  else
    r = 180;
  XFData[7] = static_cast<uint8_t>(r);
}

// Replaces one field of the 32-bit word at offset 10; mask is unshifted, and bits of v outside it
// are dropped. borderFlag asks for the border flag to be worked out again, which matters for line
// styles but not for colours.
void TCellFormat::SetD1Bits(int shift, uint32_t mask, int v, bool borderFlag) {
  uint32_t d = GetU32(XFData + 10);
  d = (d & ~(mask << shift)) | ((static_cast<uint32_t>(v) & mask) << shift);
  PutU32(XFData + 10, d);
  if (borderFlag) UpdateBorderUsed();
}

// Works on the word at offset 14 and leaves the used flags alone, so callers update the flag that
// fits the field.
void TCellFormat::SetD2Bits(int shift, uint32_t mask, int v) {
  uint32_t d = GetU32(XFData + 14);
  d = (d & ~(mask << shift)) | ((static_cast<uint32_t>(v) & mask) << shift);
  PutU32(XFData + 14, d);
}

void TCellFormat::UpdateBorderUsed() {
  // The low 16 bits hold the four line styles, 4 bits each. The colours above them do not count,
  // so a coloured border without a line leaves the flag off.
  SetUsedFlag(0x20, (GetU32(XFData + 10) & 0xFFFF) != 0 || BorderDiagStyle() != 0);
}

// 0x2040 is colour 64 in both 7-bit fields: 64 + (64 << 7).
void TCellFormat::UpdatePatternUsed() { SetUsedFlag(0x40, (GetU16(XFData + 18) & 0x3FFF) != 0x2040); }

void TCellFormat::UpdateAlignmentUsed(uint8_t bits) { SetUsedFlag(0x10, (XFData[6] & bits) != 0); }

void TCellFormat::SetBorderDiagStyle(int v) {
  SetD2Bits(21, 0xF, v);
  UpdateBorderUsed();
}

void TCellFormat::SetFillPattern(int v) {
  SetD2Bits(26, 0x3F, v);
  SetUsedFlag(0x40, FillPattern() != 0);
}

void TCellFormat::SetFillPatternForeColor(int v) {
  PutU16(XFData + 18, (GetU16(XFData + 18) & ~0x7Fu) | (v & 0x7F));
  UpdatePatternUsed();
  // A real colour shows only with a fill, so the pattern becomes 1 and the background 9. Code that
  // wants another pattern or background must set it after this call.
  if ((v & 0x7F) != 64) {
    SetFillPattern(1);
    SetFillPatternBackColor(9);
  }
}

void TCellFormat::SetFillPatternBackColor(int v) {
  PutU16(XFData + 18, (GetU16(XFData + 18) & ~(0x7Fu << 7)) | ((v & 0x7F) << 7));
  UpdatePatternUsed();
}

void TCellFormat::SetHorizAlignment(int v) {
  // Byte 6 shares its bits: 0 to 2 horizontal alignment, 3 wrap, 4 to 6 vertical alignment. Each
  // setter clears its own bits first and keeps the rest.
  XFData[6] = static_cast<uint8_t>((XFData[6] & ~0x07) | (v & 0x07));
  UpdateAlignmentUsed(0x7F);
}

void TCellFormat::SetVertAlignment(int v) {
  XFData[6] = static_cast<uint8_t>((XFData[6] & ~0x70) | ((v & 0x07) << 4));
  UpdateAlignmentUsed(0x7F);
}

void TCellFormat::SetFormatOptions(uint8_t v) {
  XFData[6] = static_cast<uint8_t>((XFData[6] & ~0x88) | ((v & foWrapText) ? 0x08 : 0));
  XFData[8] = static_cast<uint8_t>((XFData[8] & ~0x10) | ((v & foShrinkToFit) ? 0x10 : 0));
  UpdateAlignmentUsed(0x0F);
}

void TCellFormat::ReadBIFF8(const uint8_t* body, size_t size) {
  TRecordReader r(body, size, "XF");
  ReleaseNumberFormat();
  std::memcpy(XFData, r.Bytes(20), 20);
  AddNumberFormatUse();
}

// Spreads the 16-byte record over the 20-byte layout. The first 6 bytes agree; the fill and border
// fields are packed differently and are moved one by one.
void TCellFormat::ReadBIFF5(const uint8_t* body, size_t size) {
  TRecordReader r(body, size, "XF");
  const uint8_t* b = r.Bytes(16);
  ReleaseNumberFormat();
  std::memset(XFData + 4, 0, 16);
  std::memcpy(XFData, b, 6);
  uint16_t w6 = GetU16(b + 6);
  XFData[6] = static_cast<uint8_t>(w6 & 0xFF);
  // Two bits choose among four orientations; the stored 180 is what Rotation returns as -90.
  static const uint8_t rotations[] = {0, 255, 90, 180};
  XFData[7] = rotations[(w6 >> 8) & 0x3];
  XFData[8] = 0;
  XFData[9] = static_cast<uint8_t>((w6 >> 8) & 0xFC);
  uint32_t d8 = GetU32(b + 8);
  uint16_t w12 = GetU16(b + 12), w14 = GetU16(b + 14);
  // Styles grow from 3 to 4 bits and are reordered from top, left, right to left, right, top, with
  // the bottom style taken from d8. A w12 of 0x0049 has style 1 on all three, giving 0x111 in the
  // low bits.
  uint32_t d1 = ((w12 >> 3) & 0x7) | ((w12 >> 6) & 0x7) << 4 | (w12 & 0x7) << 8 | ((d8 >> 22) & 0x7) << 12 |
                static_cast<uint32_t>(w14 & 0x3FFF) << 16;
  // Top colour, bottom colour and fill pattern; the diagonal fields stay 0, as the record has
  // none.
  uint32_t d2 = ((w12 >> 9) & 0x7F) | ((d8 >> 25) & 0x7F) << 7 | ((d8 >> 16) & 0x3F) << 26;
  PutU32(XFData + 10, d1);
  PutU32(XFData + 14, d2);
  PutU16(XFData + 18, d8 & 0x3FFF);
  AddNumberFormatUse();
}

namespace {

// Colours of Excel 3.0 and 4.0 XFs are 5 bits wide; 0x18 and 0x19 are the
// system colours that later versions number 64 and 65.
int OldColorToIndex(unsigned c) { return c == 0x18 ? 64 : c == 0x19 ? 65 : static_cast<int>(c); }
// Colours 0 to 23 and 65 survive; every other index, 64 included, becomes 0x18 and reads back as
// 64.
unsigned IndexToOldColor(int c) { return c == 65 ? 0x19 : c >= 0 && c < 0x18 ? static_cast<unsigned>(c) : 0x18; }

}  // namespace

void TCellFormat::ReadBIFF34(const uint8_t* body, size_t size, TExcelVersion version) {
  TRecordReader r(body, size, "XF");
  const uint8_t* b = r.Bytes(12);
  ReleaseNumberFormat();
  std::memset(XFData, 0, sizeof XFData);
  XFData[0] = b[0];
  // The byte is the position of a FORMAT record, not an id, so the FORMAT records must have been
  // read before the XFs.
  int formatId = Formats ? Formats->NumberFormats.IdOfReadPosition(b[1]) : 0;
  PutU16(XFData + 2, static_cast<unsigned>(formatId));
  uint8_t align;
  if (version == xvExcel40) {
    // Type, protection and parent style as later versions keep them.
    PutU16(XFData + 4, GetU16(b + 2));
    align = b[4];
    XFData[9] = b[5] & 0xFC;
  } else {
    // Excel 3.0 keeps the parent style beside the alignment and has no vertical alignment.
    PutU16(XFData + 4, (b[2] & 0x0F) | (GetU16(b + 4) & 0xFFF0));
    align = static_cast<uint8_t>((b[4] & 0x0F) | 0x20);
    XFData[9] = b[3] & 0xFC;
  }
  XFData[6] = static_cast<uint8_t>((align & 0x0F) | ((align >> 4) & 0x3) << 4);
  static const uint8_t rotations[] = {0, 255, 90, 180};
  XFData[7] = rotations[(align >> 6) & 0x3];
  const uint16_t area = GetU16(b + 6);
  const uint32_t lines = GetU32(b + 8);
  // Each line takes one byte: the style in the low 3 bits, the colour in the high 5. The byte 0xC1
  // is style 1 with colour 0x18, which becomes 64.
  auto style = [&](int line) { return (lines >> (8 * line)) & 0x7; };
  auto color = [&](int line) { return static_cast<uint32_t>(OldColorToIndex((lines >> (8 * line + 3)) & 0x1F)); };
  // Lines in the order top, left, bottom, right.
  PutU32(XFData + 10, style(1) | style(3) << 4 | style(0) << 8 | style(2) << 12 | color(1) << 16 | color(3) << 23);
  PutU32(XFData + 14, color(0) | color(2) << 7 | static_cast<uint32_t>(area & 0x3F) << 26);
  PutU16(XFData + 18, static_cast<unsigned>(OldColorToIndex((area >> 6) & 0x1F) |
                                            OldColorToIndex((area >> 11) & 0x1F) << 7));
  AddNumberFormatUse();
}

// XFData is kept in this record's layout, so it goes out unchanged.
std::vector<uint8_t> TCellFormat::WriteBIFF8() const { return std::vector<uint8_t>(XFData, XFData + 20); }

std::vector<uint8_t> TCellFormat::WriteBIFF5() const {
  std::vector<uint8_t> b(16, 0);
  std::memcpy(b.data(), XFData, 6);
  int rot = XFData[7];
  // Free angles are rounded to the four orientations: a stored 30 becomes 0 and 60 becomes 90. The
  // test for 255 comes first because 255 is also above 135.
  unsigned orient = rot == 255 ? 1 : rot > 135 ? 3 : rot > 45 ? 2 : 0;
  PutU16(b.data() + 6, XFData[6] | orient << 8 | (XFData[9] & 0xFC) << 8);
  uint32_t d8 = (GetU16(XFData + 18) & 0x3FFF) | static_cast<uint32_t>(FillPattern() & 0x3F) << 16 |
                static_cast<uint32_t>(BorderBottomStyle() & 0x7) << 22 |
                static_cast<uint32_t>((GetU32(XFData + 14) >> 7) & 0x7F) << 25;
  PutU32(b.data() + 8, d8);
  PutU16(b.data() + 12, (BorderTopStyle() & 0x7) | (BorderLeftStyle() & 0x7) << 3 | (BorderRightStyle() & 0x7) << 6 |
                            (GetU32(XFData + 14) & 0x7F) << 9);
  PutU16(b.data() + 14, (GetU32(XFData + 10) >> 16) & 0x3FFF);
  return b;
}

std::vector<uint8_t> TCellFormat::WriteBIFF4(const std::vector<int>& formatOrder) const {
  std::vector<uint8_t> b(12, 0);
  b[0] = static_cast<uint8_t>(FontIndex());
  // formatOrder must be the list the FORMAT records were written from, since only the position is
  // stored. An id not in it falls back to position 0, General.
  auto it = std::find(formatOrder.begin(), formatOrder.end(), NumberFormatId());
  b[1] = static_cast<uint8_t>(it == formatOrder.end() ? 0 : it - formatOrder.begin());
  PutU16(b.data() + 2, Protection());
  int h = HorizAlignment(), v = VertAlignment();
  bool wrap = FormatOptions() & foWrapText;
  int rot = XFData[7];
  unsigned orient = rot == 255 ? 1 : rot > 135 ? 3 : rot > 45 ? 2 : 0;
  b[4] = static_cast<uint8_t>((h >= 1 && h <= 6 ? h : 0) | (wrap ? 0x08 : 0) | (v == 1 ? 0x10 : v == 2 ? 0x20 : 0) |
                              orient << 6);
  int styles[4] = {BorderTopStyle(), BorderLeftStyle(), BorderBottomStyle(), BorderRightStyle()};
  int colors[4] = {BorderTopColor(), BorderLeftColor(), BorderBottomColor(), BorderRightColor()};
  // The flags are derived anew from the values instead of being taken from XFData[9]. Alignment
  // counts as default when it is general, unwrapped and has vertical value 2.
  uint8_t used = 0x08;
  if (NumberFormatId() != 0) used |= 0x04;
  if (!(h == 0 && !wrap && v == 2)) used |= 0x10;
  for (int s : styles)
    if (s) used |= 0x20;
  if (FillPattern() != 0) used |= 0x40;
  if (Protection() != cpLocked) used |= 0x80;
  b[5] = used;
  // The fill: pattern, pattern colour and background colour in 6, 5 and 5 bits.
  const int back = (GetU16(XFData + 18) >> 7) & 0x7F;
  // The background is read raw because FillPatternBackColor turns 65 into 64, and the two have
  // different old colour numbers. Patterns above 18 are written as 18.
  PutU16(b.data() + 6, static_cast<unsigned>(std::min(FillPattern(), 18)) |
                           IndexToOldColor(FillPatternForeColor()) << 6 | IndexToOldColor(back) << 11);
  for (int i = 0; i < 4; ++i) {
    // Only styles 1 to 7 fit the 3 bits; a higher style is written as no line.
    int s = styles[i] >= 1 && styles[i] <= 7 ? styles[i] : 0;
    b[8 + i] = static_cast<uint8_t>(s | IndexToOldColor(colors[i]) << 3);
  }
  return b;
}

// ---- XF table ----

TCellFormats::TCellFormats(TXFonts* fonts) : Fonts(fonts) {
  // When the font table is renumbered, each XF follows through the old-to-new mapping, and a font
  // that is gone (negative) becomes font 0. The callback captures this object, so the destructor
  // has to unhook it.
  Fonts->OnRenumber = [this](const std::vector<int>& mapping) {
    for (auto& xf : FItems) {
      int i = xf->FontIndex();
      if (i < static_cast<int>(mapping.size())) xf->SetFontIndex(mapping[i] < 0 ? 0 : mapping[i]);
    }
  };
  Reset();
}

TCellFormats::~TCellFormats() {
  Fonts->OnRenumber = nullptr;
  // Emptied by hand while NumberFormats still exists, because every XF gives back its number
  // format when destroyed.
  FItems.clear();
}

// The order matters: AddDefaults raises unless the XF list is empty, and it looks up built-in
// formats that must already be there.
void TCellFormats::Reset() {
  Clear();
  NumberFormats.AddBuiltIns();
  AddDefaults();
  FixCount();
}

void TCellFormats::Clear() {
  // The XFs go before the number formats, as their destructors still release uses there.
  FItems.clear();
  NumberFormats.Clear();
  FixedCount = 0;
}

void TCellFormats::AddDefaults() {
  if (!FItems.empty()) throw EXLSError("Add default formats when not empty.");
  for (int pos = 0; pos < 21; ++pos) {
    TCellFormat* xf = Add();
    uint8_t* d = xf->XFData;
    std::memset(d, 0, 20);
    int font = pos == 1 || pos == 2 ? 1 : pos == 3 || pos == 4 ? 2 : 0;
    static const int formats[21] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 42, 43, 44, 45, 9};
    PutU16(d, font);
    PutU16(d + 2, formats[pos]);
    // Position 15 alone differs from the others in this word; it is the entry DefaultItem returns.
    PutU16(d + 4, pos == 15 ? 0x0001 : 0xFFF5);
    d[6] = 0x20;
    d[9] = pos >= 1 && pos <= 14 ? 0xF4 : 0x00;
    PutU16(d + 18, 0x20C0);
  }
  // The counts are set directly because AddUse ignores ids below 50.
  for (int id : {42, 43, 44, 45, 9}) NumberFormats.GetById(id)->UseCount = 1;
}

TCellFormat* TCellFormats::Add() {
  auto xf = std::make_unique<TCellFormat>(this);
  // Index always equals the position in the list; Delete restores this for the entries behind the
  // removed one. Pointers to XFs stay valid as the list grows, since the list holds owning
  // pointers.
  xf->Index = Count();
  FItems.push_back(std::move(xf));
  return FItems.back().get();
}

TCellFormat* TCellFormats::GetItem(int pos) const {
  if (pos < 0 || pos >= Count()) throw vcl::EListError("List index out of bounds (" + std::to_string(pos) + ")");
  return FItems[pos].get();
}

TCellFormat* TCellFormats::DefaultItem() const {
  if (Count() > 15) return FItems[15].get();
  if (Count() > 0) return FItems[0].get();
  throw EXLSError("[int] The cell format table is empty");
}

int TCellFormats::IndexOf(const TCellFormat& xf) const {
  for (int i = 0; i < Count(); ++i)
    if (FItems[i]->Equals(xf)) return i;
  return -1;
}

void TCellFormats::Delete(int pos) {
  // Called for its bounds check alone, which raises before anything changes.
  GetItem(pos);
  std::unique_ptr<TCellFormat> gone = std::move(FItems[pos]);
  FItems.erase(FItems.begin() + pos);
  for (int i = pos; i < Count(); ++i) FItems[i]->Index = i;
  // The font is looked up before the XF dies and released last, when the list and its indexes are
  // consistent again for any renumbering callback.
  TXFont* heldFont = nullptr;
  if (gone->HoldsFont && gone->FontIndex() < Fonts->Count()) heldFont = Fonts->GetItem(gone->FontIndex());
  gone.reset();
  // Each XF beyond the fixed part holds one use of its font.
  if (heldFont) Fonts->Release(heldFont);
}

void TCellFormats::AddUse(TCellFormat* xf) {
  // Entries of the fixed part are not counted, so Release can never delete them.
  if (xf && xf->Index >= FixedCount) ++xf->UseCount;
}

void TCellFormats::Release(TCellFormat* xf) {
  if (!xf || xf->Index < FixedCount) return;
  // The XF is destroyed with its last use, so the caller's pointer is dead afterwards, and later
  // XFs move down one position.
  if (--xf->UseCount <= 0) Delete(xf->Index);
}

TCellFormat* TCellFormats::AddCopyOf(const TCellFormat& x) {
  TCellFormat* xf = Add();
  xf->Assign(x);
  xf->UseCount = 1;
  if (xf->FontIndex() < Fonts->Count()) {
    Fonts->AddUse(Fonts->GetItem(xf->FontIndex()));
    // Records that a font use was really taken, so that Delete gives back exactly that one; an XF
    // with a font index out of range takes none.
    xf->HoldsFont = true;
  }
  return xf;
}

void TCellFormats::ReadXF(const uint8_t* body, size_t size, TExcelVersion version) {
  if (version == xvExcel97 || version == xvExcel50) {
    // Parse into a free XF first so that a short record appends nothing.
    TCellFormat parsed(this);
    if (version == xvExcel97)
      parsed.ReadBIFF8(body, size);
    else
      parsed.ReadBIFF5(body, size);
    // Assign takes a number format use for the table's XF before the parsed one gives up its own,
    // so the format is not dropped in between.
    Add()->Assign(parsed);
  } else if (version == xvExcel40 || version == xvExcel30) {
    TCellFormat parsed(this);
    parsed.ReadBIFF34(body, size, version);
    Add()->Assign(parsed);
  } else {
    // Other versions still append one default XF per record, which keeps the positions in step
    // with the file.
    Add();
  }
}

// Lists the ids in the order their records are written, General first. A format that some XF names
// is included even if its count says unused, because the XF needs a position for it.
std::vector<int> TCellFormats::BIFF4FormatOrder() const {
  std::vector<int> order{0};
  for (int i = 1; i < NumberFormats.Count(); ++i) {
    const TNumberFormat* f = NumberFormats.GetItem(i);
    bool named = false;
    for (const auto& xf : FItems) named |= xf->NumberFormatId() == f->Id;
    if (named || !TNumberFormats::IsUnused(*f)) order.push_back(f->Id);
  }
  return order;
}

void TCellFormats::WriteXFs(const TRecordSink& sink, TExcelVersion version) const {
  std::vector<int> order;
  if (version <= xvExcel40) order = BIFF4FormatOrder();
  for (const auto& xf : FItems) {
    if (version == xvExcel97)
      sink(0x00E0, xf->WriteBIFF8());
    else if (version == xvExcel50)
      sink(0x00E0, xf->WriteBIFF5());
    else
      sink(0x0443, xf->WriteBIFF4(order));
  }
}

void TCellFormats::WriteFORMATs(const TRecordSink& sink, TExcelVersion version, unsigned codePage) const {
  // The order is worked out afresh here and in WriteXFs, so the table must not change between the
  // two calls or the positions would disagree.
  NumberFormats.WriteFORMATs(sink, version, version <= xvExcel40 ? BIFF4FormatOrder() : std::vector<int>{},
                             codePage);
}

}  // namespace xls
