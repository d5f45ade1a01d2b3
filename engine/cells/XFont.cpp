// Font objects, the font table (defaults, index 4, find-or-add, use counting,
// deletion with renumbering) and the FONT record of each file version.
#include "engine/cells/XFont.h"

#include "platform/win/CodePage.h"

namespace xls {

// Keeps a workbook's font table and converts its fonts to and from windowing-system fonts and FONT
// records. New fonts, whether read from a record or missing from a find-or-add search, go through
// Add, which keeps index 4 for a filler. A font's Index equals its position and changes on
// deletion, while its Id stays, so string runs refer to fonts by Id. Holders pair AddUse with
// Release; the last Release deletes the font, and Delete renumbers the rest and reports the
// mapping through OnRenumber.
int TColorToExcelColor(uint32_t color, const TPalette& palette) {
  static const struct {
    uint32_t color;
    int index;
  } exact[] = {
      {0x000000, 8},  {0x000080, 16}, {0x0000FF, 10}, {0x008000, 17}, {0x008080, 19},
      {0x00FF00, 11}, {0x00FFFF, 13}, {0xFFFF00, 15}, {0x800000, 18}, {0x800080, 36},
      {0x808000, 49}, {0x808080, 55}, {0xC0C0C0, 22}, {0xFF0000, 12}, {0xFF00FF, 33},
  };
  // An exact hit ignores the palette, so 0x0000FF (red, as the order is BGR) gives 10 even if the
  // workbook has changed that entry.
  for (const auto& e : exact)
    if (e.color == color) return e.index;
  return NearestPaletteIndex(color, palette);
}

bool TXFont::Equals(const TXFont& other) const {
  // A chart font in the table never matches, so IndexOf does not share it.
  if (ChartFont) return false;
  // Names are compared without regard to case: "Arial" equals "ARIAL".
  return Attr == other.Attr && win::UpperCaseWide(Name) == win::UpperCaseWide(other.Name);
}

static TXFontStyles StylesOf(const TFont& f) {
  return (f.Bold ? xfsBold : 0) | (f.Italic ? xfsItalic : 0) | (f.StrikeOut ? xfsStrikeOut : 0);
}

bool TXFont::EqualsTFont(const TFont& f, const TPalette& palette) const {
  if (ChartFont) return false;
  // Stricter than Equals on the name, which must match in case. Sizes compare in twentieths, so a
  // 10.5 point font (210) does not match Size 10 (200). Family is not compared.
  return Attr.Charset == f.Charset && Name == f.Name && Attr.Size20 == f.Size * 20 &&
         (Attr.Style & (xfsBold | xfsItalic | xfsStrikeOut)) == StylesOf(f) && Attr.SubSuperScript == xssNone &&
         Attr.Underline == (f.Underline ? xulSingle : xulNone) && Attr.Color == TColorToExcelColor(f.Color, palette);
}

void TXFont::AssignTFont(const TFont& f, const TPalette& palette) {
  // Every attribute is set, so nothing of the former font remains, and a later EqualsTFont with
  // the same font and palette succeeds unless this is a chart font. FindOrAddTFont relies on that.
  Attr.Charset = f.Charset;
  Attr.Family = 2;
  Attr.Color = static_cast<uint8_t>(TColorToExcelColor(f.Color, palette));
  Name = f.Name;
  Attr.Size20 = f.Size * 20;
  Attr.Style = StylesOf(f);
  Attr.SubSuperScript = xssNone;
  Attr.Underline = f.Underline ? xulSingle : xulNone;
}

void TXFont::AssignToTFont(TFont& f, const TPalette& palette) const {
  f.Charset = Attr.Charset;
  f.Name = Name;
  // Whole points only: 210 becomes 10. Double and accounting underlines likewise come out as a
  // plain underline.
  f.Size = Attr.Size20 / 20;
  f.Underline = Attr.Underline != xulNone;
  f.Bold = Attr.Style & xfsBold;
  f.Italic = Attr.Style & xfsItalic;
  f.StrikeOut = Attr.Style & xfsStrikeOut;
  // Indexes past the palette (a file may store up to 255) count as automatic.
  f.Color = Attr.Color >= xcAutomatic ? 0 : palette[Attr.Color];
}

void TXFonts::Clear() {
  // FNextId is not reset, so ids given out earlier do not come to name fonts added later.
  // OnRenumber is not called.
  FItems.clear();
  FixedCount = 0;
}

TXFont* TXFonts::Append(bool filler) {
  auto f = std::make_unique<TXFont>();
  f->Index = Count();
  f->Filler = filler;
  f->Id = FNextId++;
  FItems.push_back(std::move(f));
  return FItems.back().get();
}

void TXFonts::AddDefaults() {
  // On an empty table the fifth pass finds Count() at 4 and makes the filler.
  for (int i = 0; i < 5; ++i) Append(Count() == 4);
  // Fonts below FixedCount are neither counted by AddUse nor deleted by Release.
  FixedCount = Count();
}

TXFont* TXFonts::Add() {
  // The fifth font added after Clear lands on index 5, behind a new filler. This matches the
  // numbering in files, which skips 4.
  if (Count() == 4) Append(true);
  return Append(false);
}

TXFont* TXFonts::GetItem(int index) const {
  if (index < 0 || index >= Count())
    throw vcl::EListError("List index out of bounds (" + std::to_string(index) + ")");
  return FItems[index].get();
}

void TXFonts::Delete(int index) {
  // The filler keeps index 4 for as long as a real font lies beyond it.
  if (GetItem(index)->Filler && index == 4 && Count() > 5) return;
  // The old order is saved as pointers, to be turned into the old-to-new mapping once the indexes
  // are final.
  std::vector<TXFont*> before;
  for (auto& f : FItems) before.push_back(f.get());
  // Holds the deleted fonts until the function returns, so the pointers in before stay valid while
  // the mapping is built and reported.
  std::vector<std::unique_ptr<TXFont>> removed;
  removed.push_back(std::move(FItems[index]));
  FItems.erase(FItems.begin() + index);
  // Index 4 stays with its filler: a real font never moves onto it, and a
  // filler left at the end serves nothing.
  if (index < 4 && Count() >= 4 && FItems[3]->Filler) {
    if (Count() == 4) {
      removed.push_back(std::move(FItems[3]));
      FItems.pop_back();
    } else {
      // Deleting 1 of 7 fonts leaves 0, 2, 3, filler, 5, 6; the swap makes it 0, 2, 3, 5, filler,
      // 6. The mapping is then 0, -1, 1, 2, 4, 3, 5.
      std::swap(FItems[3], FItems[4]);
    }
  }
  for (int i = 0; i < Count(); ++i) FItems[i]->Index = i;
  std::vector<int> mapping(before.size(), -1);
  for (size_t i = 0; i < before.size(); ++i) {
    bool gone = false;
    for (auto& r : removed) gone |= r.get() == before[i];
    if (!gone) mapping[i] = before[i]->Index;
  }
  // Called last, when the Index fields already hold their new values.
  if (OnRenumber) OnRenumber(mapping);
}

int TXFonts::IndexOf(const TXFont& font) const {
  // The filler of index 4 is never handed out: files do not store it.
  for (int i = 0; i < Count(); ++i)
    if (!FItems[i]->Filler && FItems[i]->Equals(font)) return i;
  return -1;
}

TXFont* TXFonts::FindOrAdd(const TXFont& font) {
  int i = IndexOf(font);
  if (i >= 0) return FItems[i].get();
  // The new font starts with UseCount 0; whoever keeps it must call AddUse.
  TXFont* f = Add();
  f->Name = font.Name;
  f->Attr = font.Attr;
  return f;
}

TXFont* TXFonts::FindOrAddTFont(const TFont& font) {
  for (auto& f : FItems)
    if (!f->Filler && f->EqualsTFont(font, *Palette)) return f.get();
  TXFont* f = Add();
  f->AssignTFont(font, *Palette);
  return f;
}

void TXFonts::AddUse(TXFont* font) {
  if (font && font->Index >= FixedCount && !font->ChartFont) ++font->UseCount;
}

void TXFonts::Release(TXFont* font) {
  if (!font || font->Index < FixedCount || font->ChartFont || font->Filler) return;
  // Deletion frees the font, so the caller's pointer is dead afterwards and the indexes of later
  // fonts may have changed.
  if (--font->UseCount <= 0) Delete(font->Index);
}

uint32_t TXFonts::FontIdOfIndex(int index) {
  if (index < 0 || index >= Count()) return InvalidFontId;
  return FItems[index]->Id;
}

TXFont* TXFonts::FindById(uint32_t id) const {
  // Searches by Id because positions shift. An unknown id gives null, which AddUse and Release
  // ignore and FontIndexOfId turns into -1.
  for (const auto& f : FItems)
    if (f->Id == id) return f.get();
  return nullptr;
}

int TXFonts::FontIndexOfId(uint32_t id) {
  TXFont* f = FindById(id);
  return f ? f->Index : -1;
}

void TXFonts::AddFontUse(uint32_t id) { AddUse(FindById(id)); }

void TXFonts::ReleaseFontUse(uint32_t id) { Release(FindById(id)); }

uint16_t TXFonts::RecordId(TExcelVersion version) {
  return version == xvExcel30 || version == xvExcel40 ? 0x0231 : 0x0031;
}

void TXFonts::ReadFONT(const uint8_t* body, size_t size, TExcelVersion version, unsigned codePage) {
  TRecordReader r(body, size, "FONT");
  // Parsed into a temporary first: if reading throws, no half-filled font is left in the table.
  TXFont parsed;
  parsed.Attr.Size20 = r.U16();
  uint16_t flags = r.U16();
  TXFontStyles style = 0;
  if (flags & 0x0002) style |= xfsItalic;
  if (flags & 0x0008) style |= xfsStrikeOut;
  // Colour words above 255 become 0, among them the 0x7FFF that WriteFONT stores for colour 0, so
  // that value survives a round trip.
  auto colorOf = [](uint16_t c) { return static_cast<uint8_t>(c < 256 ? c : 0); };
  std::u16string name;
  // An unknown version is read with the newer layout.
  if (version >= xvExcel50 || version <= xvExcelUnknown) {
    parsed.Attr.Color = colorOf(r.U16());
    if (r.U16() > 699) style |= xfsBold;
    uint16_t esc = r.U16();
    parsed.Attr.SubSuperScript = static_cast<uint8_t>(esc <= 2 ? esc : 0);
    switch (r.U8()) {
      case 0x01: parsed.Attr.Underline = xulSingle; break;
      case 0x02: parsed.Attr.Underline = xulDouble; break;
      case 0x21: parsed.Attr.Underline = xulSingleAccount; break;
      case 0x22: parsed.Attr.Underline = xulDoubleAccount; break;
      default: parsed.Attr.Underline = xulNone; break;
    }
    parsed.Attr.Family = r.U8();
    parsed.Attr.Charset = r.U8();
    r.U8();
    unsigned len = r.U8();
    bool wide = false;
    if (version != xvExcel50) wide = r.U8() == 1;
    // The length counts characters, so a wide name of 5 takes 10 bytes.
    const uint8_t* chars = r.Bytes(wide ? 2 * len : len);
    if (version == xvExcel50)
      name = win::MultiByteToWide(reinterpret_cast<const char*>(chars), len, codePage);
    else
      for (unsigned i = 0; i < len; ++i)
        name.push_back(wide ? static_cast<char16_t>(GetU16(chars + 2 * i)) : static_cast<char16_t>(chars[i]));
  } else {
    // Before BIFF5 bold and underline are option bits; BIFF2 has no colour word.
    if (flags & 0x0001) style |= xfsBold;
    if (flags & 0x0004) parsed.Attr.Underline = xulSingle;
    if (version != xvExcel21) parsed.Attr.Color = colorOf(r.U16());
    unsigned len = r.U8();
    const uint8_t* chars = r.Bytes(len);
    name = win::MultiByteToWide(reinterpret_cast<const char*>(chars), len, codePage);
  }
  parsed.Attr.Style = style;
  TXFont* f = Add();
  f->Name = name;
  f->Attr = parsed.Attr;
}

std::vector<uint8_t> TXFonts::WriteFONT(const TXFont& font, TExcelVersion version, unsigned codePage) {
  TRecordWriter w;
  // The length field is a single byte.
  std::u16string name = font.Name.substr(0, 255);
  w.U16(static_cast<uint16_t>(font.Attr.Size20));
  // Bold and underline also go into the option bits, which later versions
  // ignore but other readers still take bold from.
  unsigned flags = (font.Attr.Style & xfsItalic ? 0x0002 : 0) | (font.Attr.Style & xfsStrikeOut ? 0x0008 : 0) |
                   (font.Attr.Style & xfsBold ? 0x0001 : 0) | (font.Attr.Underline != xulNone ? 0x0004 : 0);
  unsigned color = font.Attr.Color ? font.Attr.Color : 0x7FFF;
  if (version >= xvExcel50) {
    w.U16(flags);
    w.U16(color);
    w.U16(font.Attr.Style & xfsBold ? 700 : 400);
    w.U16(font.Attr.SubSuperScript);
    // Indexed by TXUnderline; the inverse of the switch in ReadFONT.
    static const uint8_t underline[] = {0x00, 0x01, 0x02, 0x21, 0x22};
    w.U8(font.Attr.Underline <= xulDoubleAccount ? underline[font.Attr.Underline] : 0);
    w.U8(font.Attr.Family);
    w.U8(font.Attr.Charset);
    w.U8(0);
    if (version == xvExcel50) {
      // Cut again after conversion, because in a multi-byte code page 255 characters can take more
      // than 255 bytes.
      std::string bytes = win::WideToMultiByte(name, codePage).substr(0, 255);
      w.U8(static_cast<unsigned>(bytes.size()));
      w.Bytes(bytes.data(), bytes.size());
    } else {
      w.U8(static_cast<unsigned>(name.size()));
      // Names are always written wide, so "Arial" takes 10 bytes after this flag.
      w.U8(1);
      for (char16_t c : name) w.U16(c);
    }
  } else {
    w.U16(flags);
    w.U16(color);
    std::string bytes = win::WideToMultiByte(name, codePage).substr(0, 255);
    w.U8(static_cast<unsigned>(bytes.size()));
    w.Bytes(bytes.data(), bytes.size());
  }
  return w.Body;
}

void TXFonts::WriteFONTs(const TRecordSink& sink, TExcelVersion version, unsigned codePage) const {
  // Skips by position, not by the Filler flag, which works because Add and Delete hold the filler
  // at 4.
  for (int i = 0; i < Count(); ++i)
    if (i != 4) sink(RecordId(version), WriteFONT(*FItems[i], version, codePage));
}

}  // namespace xls
