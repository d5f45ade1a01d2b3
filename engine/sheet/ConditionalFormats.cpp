// Conditional formats: CONDFMT/CF records and the bits of the font, border
// and pattern blocks behind each condition's properties.
#include "engine/sheet/ConditionalFormats.h"

#include <cstring>

#include "engine/sheet/SheetPartRecords.h"
#include "engine/formula/FormulaHandler.h"

namespace xls {

namespace {
constexpr uint16_t kCONDFMT = 0x01B0;
constexpr uint16_t kCF = 0x01B1;
// Bits of the option flags at offset 6 of the CF header. Each says that its block follows the
// header, and the blocks lie in the order font, border, pattern.
constexpr uint32_t kFontBlock = 0x04000000, kBorderBlock = 0x10000000, kPatternBlock = 0x20000000;
// These bits and the pattern ones below work the other way round: a clear bit marks the side,
// pattern or colour as set by the condition, a set bit leaves it alone. They count only when the
// matching block bit is on.
constexpr uint32_t kNoLeft = 0x400, kNoRight = 0x800, kNoTop = 0x1000, kNoBottom = 0x2000;
constexpr uint32_t kNoPattern = 0x10000, kNoBack = 0x20000, kNoFore = 0x40000;
constexpr uint32_t kUnset = 0xFFFFFFFF;

// Offsets in the font block.
constexpr size_t kHeight = 64, kOptions = 68, kWeight = 72, kEscapement = 74, kUnderline = 76, kColor = 80,
                 kUnchanged = 88, kEscUnchanged = 92, kUlUnchanged = 96, kOne = 116;
}  // namespace

// ---- Font block ----

void TCondFmtFont::Reset() {
  // The whole block is zeroed first, so two reset blocks are equal byte for byte; SetHeight20
  // relies on that when it compares against a fresh one.
  std::memset(FontBlock, 0, BlockSize);
  PutU32(FontBlock + kHeight, kUnset);
  PutU16(FontBlock + kWeight, 400);
  PutU32(FontBlock + kColor, kUnset);
  // The three "unchanged" fields start non-zero, meaning that the condition overrides no style,
  // escapement or underline. The setters clear them, wholly or bit by bit, for what they change.
  PutU32(FontBlock + kUnchanged, 0x9A);
  PutU32(FontBlock + kEscUnchanged, 1);
  PutU32(FontBlock + kUlUnchanged, 1);
  PutU16(FontBlock + kOne, 1);
  Assigned = 0;
}

TExcelColor TCondFmtFont::Color() const {
  uint32_t c = GetU32(FontBlock + kColor);
  // The unset marker and values above xcAutomatic all read as xcAutomatic, so callers never get an
  // index outside the enum's upper end.
  return c == kUnset || c > xcAutomatic ? xcAutomatic : static_cast<TExcelColor>(c);
}

void TCondFmtFont::SetColor(TExcelColor value) {
  uint32_t c = value == xcAutomatic ? kUnset : (value & 0x7Fu);
  // The raw stored value is compared, so setting xcAutomatic on a fresh block changes nothing and
  // leaves the block unassigned and unwritten.
  if (c == GetU32(FontBlock + kColor)) return;
  PutU32(FontBlock + kColor, c);
  Assigned = 1;
}

TXFontStyles TCondFmtFont::FontStyle() const {
  uint32_t options = GetU32(FontBlock + kOptions);
  TXFontStyles s = 0;
  if (options & 0x02) s |= xfsItalic;
  if (options & 0x80) s |= xfsStrikeOut;
  // Bold has no option bit here; it is taken from the weight, and weights of 700 and up count as
  // bold.
  if (GetU16(FontBlock + kWeight) >= 700) s |= xfsBold;
  return s;
}

void TCondFmtFont::SetFontStyle(TXFontStyles value) {
  if (value == FontStyle()) return;
  // The options and the unchanged mask are rebuilt from nothing, so styles missing from value are
  // dropped. Italic with strikeout gives options 0x82 and unchanged 0x18; bold alone gives options
  // 0, weight 700 and unchanged 0x98. Bold and italic share the mask bit 0x02.
  uint32_t options = 0, unchanged = 0x9A;
  if (value & xfsItalic) {
    options = 0x02;
    unchanged = 0x98;
  }
  if (value & xfsStrikeOut) {
    options |= 0x80;
    unchanged &= ~0x80u;
  }
  if (value & xfsBold) {
    PutU16(FontBlock + kWeight, 700);
    unchanged &= ~0x02u;
  } else {
    PutU16(FontBlock + kWeight, 400);
  }
  PutU32(FontBlock + kOptions, options);
  PutU32(FontBlock + kUnchanged, unchanged);
  Assigned = 1;
}

uint32_t TCondFmtFont::Height20() const {
  uint32_t h = GetU32(FontBlock + kHeight);
  // A height of 0 stands for "not set" towards callers, while the block itself holds 0xFFFFFFFF
  // for it; SetHeight20 makes the reverse mapping.
  return h == kUnset ? 0 : h;
}

void TCondFmtFont::SetHeight20(uint32_t value) {
  PutU32(FontBlock + kHeight, value == 0 ? kUnset : value);
  // Taking the height back leaves the block unwritten when it changes nothing
  // else; a colour or style set before keeps it.
  const TCondFmtFont fresh;
  Assigned = value != 0 || std::memcmp(FontBlock, fresh.FontBlock, BlockSize) != 0;
}

TXSubSuperscript TCondFmtFont::Escapment() const {
  return static_cast<TXSubSuperscript>(GetU16(FontBlock + kEscapement));
}

void TCondFmtFont::SetEscapment(TXSubSuperscript value) {
  if (value == Escapment()) return;
  PutU16(FontBlock + kEscapement, value);
  // Zero marks the escapement as overridden. Only Reset or a copied or newly read block brings the
  // marker back to 1.
  PutU32(FontBlock + kEscUnchanged, 0);
  Assigned = 1;
}

TXUnderline TCondFmtFont::Underline() const {
  // Only the low byte is looked at, and codes outside the four listed read as no underline.
  switch (FontBlock[kUnderline]) {
    case 0x01: return xulSingle;
    case 0x02: return xulDouble;
    case 0x21: return xulSingleAccount;
    case 0x22: return xulDoubleAccount;
    default: return xulNone;
  }
}

void TCondFmtFont::SetUnderline(TXUnderline value) {
  if (value == Underline()) return;
  // Indexed by the TXUnderline value, so the table must stay in step with the order of that enum
  // and with the cases in Underline. The accounting kinds are why the codes jump from 0x02 to
  // 0x21.
  static const uint8_t codes[] = {0x00, 0x01, 0x02, 0x21, 0x22};
  FontBlock[kUnderline] = value <= xulDoubleAccount ? codes[value] : 0;
  PutU32(FontBlock + kUlUnchanged, 0);
  Assigned = 1;
}

void TCondFmtFont::Assign(const TCondFmtFont& src) {
  std::memcpy(FontBlock, src.FontBlock, BlockSize);
  Assigned = src.Assigned;
}

// ---- Border block ----

namespace {
// Both tables are indexed by TSide. The styles are four-bit fields in the 16-bit word at offset 0,
// and the colours are seven-bit fields in the 32-bit word at offset 2.
constexpr int kStyleShift[] = {0, 4, 8, 12};    // left, right, top, bottom
constexpr int kColorShift[] = {0, 7, 16, 23};
}  // namespace

void TCondFmtBorder::Reset() {
  std::memset(BorderBlock, 0, BlockSize);
  // Puts 0x40 into each of the four colour fields: 0x2040 holds it at bits 0 and 7, and the upper
  // half repeats that at bits 16 and 23.
  PutU32(BorderBlock + 2, 0x20402040);
  LeftSet = TopSet = RightSet = BottomSet = 0;
}

TCellBorderStyle TCondFmtBorder::Style(TSide side) const {
  return static_cast<TCellBorderStyle>((GetU16(BorderBlock) >> kStyleShift[side]) & 0x0F);
}

void TCondFmtBorder::SetStyle(TSide side, TCellBorderStyle value) {
  if (value == Style(side)) return;
  unsigned styles = GetU16(BorderBlock);
  // Replaces only this side's four bits. With left style 1 already there, setting bottom style 2
  // turns 0x0001 into 0x2001.
  styles = (styles & ~(0x0Fu << kStyleShift[side])) | ((value & 0x0Fu) << kStyleShift[side]);
  PutU16(BorderBlock, styles);
  // The side's flag follows its style, and InUse looks at these flags alone. A colour set without
  // a style therefore does not get the border block written.
  uint8_t set = value != cbsNone;
  switch (side) {
    case Left: LeftSet = set; break;
    case Right: RightSet = set; break;
    case Top: TopSet = set; break;
    case Bottom: BottomSet = set; break;
  }
}

TExcelColor TCondFmtBorder::Color(TSide side) const {
  unsigned c = (GetU32(BorderBlock + 2) >> kColorShift[side]) & 0x7F;
  return c > xcAutomatic ? xcAutomatic : static_cast<TExcelColor>(c);
}

void TCondFmtBorder::SetColor(TSide side, TExcelColor value) {
  if (value == Color(side)) return;
  uint32_t colors = GetU32(BorderBlock + 2);
  colors = (colors & ~(0x7Fu << kColorShift[side])) | ((value & 0x7Fu) << kColorShift[side]);
  PutU32(BorderBlock + 2, colors);
}

void TCondFmtBorder::Assign(const TCondFmtBorder& src) {
  std::memcpy(BorderBlock, src.BorderBlock, BlockSize);
  LeftSet = src.LeftSet;
  TopSet = src.TopSet;
  RightSet = src.RightSet;
  BottomSet = src.BottomSet;
}

// ---- Pattern block ----

void TCondFmtPattern::Reset() {
  std::memset(PatternBlock, 0, BlockSize);
  PatternSet = BackColorSet = ForeColorSet = 0;
}

TExcelFillPattern TCondFmtPattern::FillPattern() const {
  // The fill pattern takes the top six bits of the word, so pattern 1 is stored as 0x0400.
  // SetFillPattern keeps the ten bits below it.
  return static_cast<TExcelFillPattern>(GetU16(PatternBlock) >> 10);
}

void TCondFmtPattern::SetFillPattern(TExcelFillPattern value) {
  PatternSet = value != fpNone;
  PutU16(PatternBlock, (GetU16(PatternBlock) & 0x03FFu) | ((value & 0x3Fu) << 10));
}

namespace {
TExcelColor PatternColor(unsigned c) {
  // Zero counts as automatic too, because a reset pattern block holds zeros in both colour fields.
  return c == 0 || c > xcAutomatic ? xcAutomatic : static_cast<TExcelColor>(c);
}
}  // namespace

TExcelColor TCondFmtPattern::BackColor() const { return PatternColor(GetU16(PatternBlock + 2) & 0x7F); }
TExcelColor TCondFmtPattern::ForeColor() const { return PatternColor((GetU16(PatternBlock + 2) >> 7) & 0x7F); }

void TCondFmtPattern::SetBackColor(TExcelColor value) {
  // Zero and xcAutomatic both take the colour back: the field is cleared and the flag drops, so
  // this colour no longer keeps the pattern in use.
  BackColorSet = value != 0 && value != xcAutomatic;
  unsigned w = GetU16(PatternBlock + 2) & ~0x7Fu;
  if (BackColorSet) w |= value & 0x7Fu;
  PutU16(PatternBlock + 2, w);
}

void TCondFmtPattern::SetForeColor(TExcelColor value) {
  ForeColorSet = value != 0 && value != xcAutomatic;
  // The foreground colour sits in bits 7 to 13, above the background colour in bits 0 to 6; each
  // setter leaves the other's field as it was.
  unsigned w = GetU16(PatternBlock + 2) & ~(0x7Fu << 7);
  if (ForeColorSet) w |= (value & 0x7Fu) << 7;
  PutU16(PatternBlock + 2, w);
}

void TCondFmtPattern::Assign(const TCondFmtPattern& src) {
  std::memcpy(PatternBlock, src.PatternBlock, BlockSize);
  PatternSet = src.PatternSet;
  BackColorSet = src.BackColorSet;
  ForeColorSet = src.ForeColorSet;
}

// ---- One condition ----

void TCondFmtData::Reset() {
  std::memset(Header, 0, HeaderSize);
  Header[0] = 1;
  Header[1] = coEqual;
  // The low 22 bits are on and the block bits off, so a new condition has no blocks and each side,
  // pattern and colour bit says "not set". CFBody clears bits from this starting point.
  PutU32(Header + 6, 0x003FFFFF);
  FmtFont.Reset();
  FmtBorder.Reset();
  FmtPattern.Reset();
  FromFile = 0;
  FFormula[0].clear();
  FFormula[1].clear();
}

std::u16string TCondFmtData::GetFormula(int i) const {
  // No tokens means an empty text, and this case needs no formula handler; decoding real tokens
  // without one raises an error.
  if (FFormula[i].empty()) return {};
  if (!FHandler) throw EXLSError("[int] Conditional format without a formula handler");
  std::u16string text;
  FHandler->DecodeFormula(FFormula[i].data(), static_cast<int>(FFormula[i].size()), text);
  return text;
}

void TCondFmtData::SetFormula(int i, const std::u16string& text) {
  if (text.empty()) {
    FFormula[i].clear();
    return;
  }
  if (!FHandler) throw EXLSError("[int] Conditional format without a formula handler");
  uint8_t buffer[MaxFormulaSize];
  int n = FHandler->EncodeFormula(text, 0, buffer, MaxFormulaSize);
  // The stored tokens are replaced only once encoding has returned, so an exception raised by the
  // handler leaves the former formula in place.
  FFormula[i].assign(buffer, buffer + n);
}

// Copies the raw header, blocks and formula tokens, but not the handler: the target goes on using
// its own. Tokens are taken over unchanged, with no shifting of references.
void TCondFmtData::Assign(const TCondFmtData& src) {
  if (&src == this) return;
  std::memcpy(Header, src.Header, HeaderSize);
  FmtFont.Assign(src.FmtFont);
  FmtBorder.Assign(src.FmtBorder);
  FmtPattern.Assign(src.FmtPattern);
  FFormula[0] = src.FFormula[0];
  FFormula[1] = src.FFormula[1];
  FromFile = src.FromFile;
}

// Parts are consumed strictly in record order: header, the blocks named by the flags, then both
// formulas. A block that is absent leaves the matching member untouched, so the condition should
// be new or reset before the call.
void TCondFmtData::ReadCF(const uint8_t* body, size_t size) {
  TRecordReader r(body, size, "CF");
  std::memcpy(Header, r.Bytes(HeaderSize), HeaderSize);
  uint32_t flags = OptionFlags();
  // Set only when no block follows; without it such a condition would not count as in use and
  // would vanish on writing.
  FromFile = (flags & (kFontBlock | kBorderBlock | kPatternBlock)) == 0;
  if (flags & kFontBlock) {
    std::memcpy(FmtFont.FontBlock, r.Bytes(TCondFmtFont::BlockSize), TCondFmtFont::BlockSize);
    FmtFont.Assigned = 1;
  }
  if (flags & kBorderBlock) {
    std::memcpy(FmtBorder.BorderBlock, r.Bytes(TCondFmtBorder::BlockSize), TCondFmtBorder::BlockSize);
    FmtBorder.LeftSet = !(flags & kNoLeft);
    FmtBorder.RightSet = !(flags & kNoRight);
    FmtBorder.TopSet = !(flags & kNoTop);
    FmtBorder.BottomSet = !(flags & kNoBottom);
  }
  if (flags & kPatternBlock) {
    std::memcpy(FmtPattern.PatternBlock, r.Bytes(TCondFmtPattern::BlockSize), TCondFmtPattern::BlockSize);
    FmtPattern.PatternSet = !(flags & kNoPattern);
    FmtPattern.BackColorSet = !(flags & kNoBack);
    FmtPattern.ForeColorSet = !(flags & kNoFore);
  }
  for (int i = 0; i < 2; ++i) {
    // The token lengths of the two formulas are the 16-bit words at header offsets 2 and 4; a
    // length of 0 gives an empty formula.
    size_t n = GetU16(Header + 2 + 2 * i);
    const uint8_t* p = r.Bytes(n);
    FFormula[i].assign(p, p + n);
  }
}

std::vector<uint8_t> TCondFmtData::CFBody() const {
  uint8_t header[HeaderSize];
  // Flags and lengths are worked out in a copy, so writing does not alter the stored header.
  std::memcpy(header, Header, HeaderSize);
  // The block bits always say which blocks follow, also for a condition read
  // with a block whose settings were all taken back since.
  uint32_t flags = OptionFlags() & ~(kFontBlock | kBorderBlock | kPatternBlock);
  if (FmtFont.Assigned) flags |= kFontBlock;
  if (FmtBorder.InUse()) {
    flags |= kBorderBlock;
    if (FmtBorder.LeftSet) flags &= ~kNoLeft;
    if (FmtBorder.RightSet) flags &= ~kNoRight;
    if (FmtBorder.TopSet) flags &= ~kNoTop;
    if (FmtBorder.BottomSet) flags &= ~kNoBottom;
  }
  // For a new condition with only a fill pattern set, the flags go from 0x003FFFFF to 0x203EFFFF:
  // the pattern block bit comes on and kNoPattern goes off.
  if (FmtPattern.InUse()) {
    flags |= kPatternBlock;
    if (FmtPattern.PatternSet) flags &= ~kNoPattern;
    if (FmtPattern.BackColorSet) flags &= ~kNoBack;
    if (FmtPattern.ForeColorSet) flags &= ~kNoFore;
  }
  PutU32(header + 6, flags);
  // The lengths come from the token arrays, not the stored header, since SetFormula and the token
  // access can change the arrays without updating it.
  PutU16(header + 2, static_cast<unsigned>(FFormula[0].size()));
  PutU16(header + 4, static_cast<unsigned>(FFormula[1].size()));
  TRecordWriter w;
  w.Bytes(header, HeaderSize);
  if (flags & kFontBlock) w.Bytes(FmtFont.FontBlock, TCondFmtFont::BlockSize);
  if (flags & kBorderBlock) w.Bytes(FmtBorder.BorderBlock, TCondFmtBorder::BlockSize);
  if (flags & kPatternBlock) w.Bytes(FmtPattern.PatternBlock, TCondFmtPattern::BlockSize);
  for (const auto& f : FFormula) w.Bytes(f.data(), f.size());
  // Body is a member of a local object, which a plain return would copy; the move avoids that.
  return std::move(w.Body);
}

// ---- Items and the collection ----

TCondFmtData& TConditionalFormat::Condition(int i) {
  switch (i) {
    case 0: return Condition1;
    case 1: return Condition2;
    case 2: return Condition3;
    // Slot 3 is the first entry of FMore. An index past the last slot, or a negative one, raises
    // std::out_of_range.
    default: return *FMore.at(static_cast<size_t>(i - 3));
  }
}

const TCondFmtData& TConditionalFormat::Condition(int i) const {
  return const_cast<TConditionalFormat*>(this)->Condition(i);
}

TCondFmtData& TConditionalFormat::AddCondition() {
  // Each further condition is allocated on its own, so references handed out earlier stay valid
  // when the vector grows.
  FMore.push_back(std::make_unique<TCondFmtData>(FHandler));
  return *FMore.back();
}

int TConditionalFormat::ConditionCount() const {
  int n = 0;
  // Counts the slots in use, which need not be adjacent. WriteCONDFMTs applies the same test per
  // slot, so the count in the header matches the CF records written.
  for (int i = 0; i < ConditionSlots(); ++i) n += Condition(i).InUse();
  return n;
}

void TConditionalFormat::Assign(const TCollectionItem& other) {
  const auto* src = dynamic_cast<const TConditionalFormat*>(&other);
  // An item of another type is ignored silently, and assigning to itself must stop here because
  // the areas are cleared before they are copied.
  if (!src || src == this) return;
  FMore.clear();
  // The further slots are made first, so that both items have equally many and the copy loop can
  // address every one.
  for (int i = 3; i < src->ConditionSlots(); ++i) AddCondition();
  for (int i = 0; i < src->ConditionSlots(); ++i) Condition(i).Assign(src->Condition(i));
  FAreas.Clear();
  for (int i = 0; i < src->FAreas.Count(); ++i) {
    const TCellArea* a = src->FAreas.GetItem(i);
    FAreas.AddArea(a->Col1, a->Row1, a->Col2, a->Row2);
  }
}

TConditionalFormat* TConditionalFormats::Add() {
  return static_cast<TConditionalFormat*>(AddItem(std::make_unique<TConditionalFormat>(FHandler)));
}

void TConditionalFormats::ReadCONDFMT(TXLSStream& stream, const uint8_t* body, size_t size) {
  TRecordReader r(body, size, "CONDFMT");
  r.U16();  // the CF count: the CF records that follow decide (below)
  // Skips to the area count: two 16-bit words and the four words of the bounding range come before
  // it, 12 bytes in all. The bounds are not read, as WriteCONDFMTs works them out again.
  r.Seek(12);
  uint16_t areaCount = r.U16();
  // Checked before the item is added, so a record with a cut-off area list leaves nothing behind
  // in the collection.
  if (areaCount * size_t{8} > r.Left()) throw EXLSError("CONDFMT record is too short");
  TConditionalFormat* item = Add();
  for (int i = 0; i < areaCount; ++i) {
    int row1 = r.U16(), row2 = r.U16(), col1 = r.U16(), col2 = r.U16();
    // Columns end at 255: an area starting beyond that is dropped, and one reaching beyond is cut,
    // so columns 250 to 300 become 250 to 255.
    if (col1 > 255) continue;
    item->Areas().AddArea(col1, row1, col2 > 255 ? 255 : col2, row2);
  }
  // All the CF records that follow, whatever count the header gives (some
  // writers count otherwise, and files hold more than three rules); the
  // rules beyond the third take further slots in their order.
  std::vector<uint8_t> cf;
  for (int i = 0; ReadFollowingRecord(stream, kCF, cf); ++i)
    (i < 3 ? item->Condition(i) : item->AddCondition()).ReadCF(cf.data(), cf.size());
}

void TConditionalFormats::WriteCONDFMTs(TXLSStream& stream) {
  for (int k = 0; k < Count(); ++k) {
    TConditionalFormat* item = GetItem(k);
    int conditions = item->ConditionCount();
    TCellAreas& areas = item->Areas();
    // Items without a condition in use or without an area produce no records at all, so they are
    // absent when the file is read again.
    if (conditions == 0 || areas.Count() == 0) continue;
    // Must come before the bounds and the area count are taken, so that both describe the list as
    // it is written. It works on the item's own areas, so writing can change them.
    areas.Normalize();
    int row1, row2, col1, col2;
    areas.GetBounds(row1, row2, col1, col2);
    TRecordWriter w;
    w.U16(conditions);
    w.U16(1);
    w.U16(row1);
    w.U16(row2);
    w.U16(col1);
    w.U16(col2);
    w.U16(areas.Count());
    for (int i = 0; i < areas.Count(); ++i) {
      const TCellArea* a = areas.GetItem(i);
      w.U16(a->Row1);
      w.U16(a->Row2);
      w.U16(a->Col1);
      w.U16(a->Col2);
    }
    // The CF records have to come directly after this one, because ReadCONDFMT takes the run of CF
    // records that follows as belonging to the item.
    WriteSheetPartRecord(stream, kCONDFMT, w.Body, "CONDFMT");
    for (int i = 0; i < item->ConditionSlots(); ++i)
      if (item->Condition(i).InUse()) WriteSheetPartRecord(stream, kCF, item->Condition(i).CFBody(), "CF");
  }
}

}  // namespace xls
