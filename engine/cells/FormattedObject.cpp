// Copy-on-change of formatted objects: an attribute change moves the object to
// an equal XF of the table or to a new one, and fonts follow the same way.
#include "engine/cells/FormattedObject.h"

#include "engine/core/SlabPool.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <new>

namespace xls {


// ---- Formatted objects ------------------------------------------------------------

namespace {
// The XF an object's changed format starts from. Objects take cell XFs; some
// writers give their default cell XF the style bit, and a copy that kept it
// would be a style XF under a cell, whose number format other readers ignore.
std::unique_ptr<TCellFormat> ChangedCopy(TCellFormats* formats, int pos) {
  auto copy = TCellFormat::CreateCopy(formats, pos);
  if (copy->XFData[4] & 0x04) PutU16(copy->XFData + 4, GetU16(copy->XFData + 4) & 0x0003);
  return copy;
}
}  // namespace

void TFormattedObject::GiveUpFormat() { Formats()->Release(Format); }

void TFormattedObject::SetFormatIndex(int pos) {
  TCellFormat* target = Formats()->ItemOrDefault(pos);
  if (target == Format) return;
  // The new XF is taken before the old one is given up: giving up may delete
  // the old XF and renumber the table.
  Formats()->AddUse(target);
  TCellFormat* old = Format;
  Format = target;
  Formats()->Release(old);
}

void TFormattedObject::ChangeFormat(const TCellFormat& x) {
  // An XF of this table is taken itself: an earlier one with the same bytes
  // may be a style XF (some programs write several equal ones).
  TCellFormats* table = Formats();
  const bool own = x.Formats == table && x.Index >= 0 && x.Index < table->Count() && table->GetItem(x.Index) == &x;
  int found = own ? x.Index : table->IndexOf(x);
  TCellFormat* target;
  if (found < 0) {
    target = Formats()->AddCopyOf(x);
  } else {
    target = Formats()->GetItem(found);
    ++target->UseCount;  // counted for fixed XFs too, never consulted there
  }
  if (target == Format) {
    --target->UseCount;  // the object stays where it was
    return;
  }
  TCellFormat* old = Format;
  Format = target;
  Formats()->Release(old);
}

void TFormattedObject::ApplyFormat(const TCellFormat& x) {
  RunSetter([&] { ChangeFormat(x); });
}

bool TFormattedObject::IsFormatted() const {
  return !(Format->Index == 15 && Format->FontIndex() == 0 && Format->GetNumberFormat().empty());
}

template <class Get, class Set>
void TFormattedObject::ChangeAttribute(int value, Get get, Set set) {
  if ((Format->*get)() == value) return;
  RunSetter([&] {
    auto copy = ChangedCopy(Formats(), Format->Index);
    ((*copy).*set)(value);
    ChangeFormat(*copy);
  });
}

void TFormattedObject::SetFillPatternBackColor(int v) {
  ChangeAttribute(v, &TCellFormat::FillPatternBackColor, &TCellFormat::SetFillPatternBackColor);
}
void TFormattedObject::SetFillPatternForeColor(int v) {
  ChangeAttribute(v, &TCellFormat::FillPatternForeColor, &TCellFormat::SetFillPatternForeColor);
}
void TFormattedObject::SetBorderBottomColor(int v) {
  ChangeAttribute(v, &TCellFormat::BorderBottomColor, &TCellFormat::SetBorderBottomColor);
}
void TFormattedObject::SetBorderBottomStyle(int v) {
  ChangeAttribute(v, &TCellFormat::BorderBottomStyle, &TCellFormat::SetBorderBottomStyle);
}
void TFormattedObject::SetBorderDiagColor(int v) {
  ChangeAttribute(v, &TCellFormat::BorderDiagColor, &TCellFormat::SetBorderDiagColor);
}
void TFormattedObject::SetBorderDiagLines(int v) {
  ChangeAttribute(v, &TCellFormat::BorderDiagLines, &TCellFormat::SetBorderDiagLines);
}
void TFormattedObject::SetBorderDiagStyle(int v) {
  ChangeAttribute(v, &TCellFormat::BorderDiagStyle, &TCellFormat::SetBorderDiagStyle);
}
void TFormattedObject::SetBorderLeftColor(int v) {
  ChangeAttribute(v, &TCellFormat::BorderLeftColor, &TCellFormat::SetBorderLeftColor);
}
void TFormattedObject::SetBorderLeftStyle(int v) {
  ChangeAttribute(v, &TCellFormat::BorderLeftStyle, &TCellFormat::SetBorderLeftStyle);
}
void TFormattedObject::SetBorderRightColor(int v) {
  ChangeAttribute(v, &TCellFormat::BorderRightColor, &TCellFormat::SetBorderRightColor);
}
void TFormattedObject::SetBorderRightStyle(int v) {
  ChangeAttribute(v, &TCellFormat::BorderRightStyle, &TCellFormat::SetBorderRightStyle);
}
void TFormattedObject::SetBorderTopColor(int v) {
  ChangeAttribute(v, &TCellFormat::BorderTopColor, &TCellFormat::SetBorderTopColor);
}
void TFormattedObject::SetBorderTopStyle(int v) {
  ChangeAttribute(v, &TCellFormat::BorderTopStyle, &TCellFormat::SetBorderTopStyle);
}
void TFormattedObject::SetIndent(int v) { ChangeAttribute(v & 0xF, &TCellFormat::Indent, &TCellFormat::SetIndent); }
void TFormattedObject::SetRotation(int v) {
  // Compare what the table would store, so that 300 and 255 count as equal.
  TCellFormat probe(nullptr);
  probe.SetRotation(v);
  ChangeAttribute(probe.Rotation(), &TCellFormat::Rotation, &TCellFormat::SetRotation);
}
void TFormattedObject::SetHorizAlignment(int v) {
  ChangeAttribute(v, &TCellFormat::HorizAlignment, &TCellFormat::SetHorizAlignment);
}
void TFormattedObject::SetVertAlignment(int v) {
  ChangeAttribute(v, &TCellFormat::VertAlignment, &TCellFormat::SetVertAlignment);
}
void TFormattedObject::SetFillPattern(int v) {
  ChangeAttribute(v, &TCellFormat::FillPattern, &TCellFormat::SetFillPattern);
}

void TFormattedObject::SetFormatOptions(uint8_t v) {
  if (FormatOptions() == (v & 0x3)) return;
  RunSetter([&] {
    auto copy = ChangedCopy(Formats(), Format->Index);
    copy->SetFormatOptions(v);
    ChangeFormat(*copy);
  });
}

void TFormattedObject::SetProtection(uint8_t v) {
  if (Protection() == (v & 0x3)) return;
  RunSetter([&] {
    auto copy = ChangedCopy(Formats(), Format->Index);
    copy->SetProtection(v);
    ChangeFormat(*copy);
  });
}

void TFormattedObject::SetNumberFormat(const std::u16string& mask) {
  if (NumberFormat() == mask) return;
  RunSetter([&] {
    auto copy = ChangedCopy(Formats(), Format->Index);
    copy->SetNumberFormat(mask);
    ChangeFormat(*copy);
  });
}

// ---- fonts ----

void TFormattedObject::SetFont(const TXFont& f) {
  RunSetter([&] {
    TXFonts* fonts = Formats()->Fonts;
    int b = fonts->IndexOf(f);
    if (b < 0) {
      TXFont* added = fonts->Add();
      added->Name = f.Name;
      added->Attr = f.Attr;
      b = added->Index;
    }
    TXFont* font = fonts->GetItem(b);
    // A font nothing names yet is held while the XF moves, so that giving up
    // the old XF cannot delete it.
    fonts->AddUse(font);
    try {
      auto copy = ChangedCopy(Formats(), Format->Index);
      copy->SetFontIndex(font->Index);
      ChangeFormat(*copy);
    } catch (...) {
      fonts->Release(font);
      throw;
    }
    fonts->Release(font);
  });
}

template <class Change>
void TFormattedObject::ChangeFont(bool same, Change change) {
  if (same) return;
  TXFont copy(*GetFont());
  change(copy);
  SetFont(copy);
}

void TFormattedObject::SetFontCharset(uint8_t v) {
  ChangeFont(FontCharset() == v, [&](TXFont& f) { f.Attr.Charset = v; });
}
void TFormattedObject::SetFontColor(int v) {
  ChangeFont(FontColor() == v, [&](TXFont& f) { f.Attr.Color = static_cast<uint8_t>(v); });
}
void TFormattedObject::SetFontFamily(uint8_t v) {
  ChangeFont(FontFamily() == v, [&](TXFont& f) { f.Attr.Family = v; });
}
void TFormattedObject::SetFontName(const std::u16string& v) {
  ChangeFont(FontName() == v, [&](TXFont& f) { f.Name = v; });
}
void TFormattedObject::SetFontSize(int points) {
  ChangeFont(points <= 0 || FontSize() == points, [&](TXFont& f) { f.SetSize(points); });
}
void TFormattedObject::SetFontSize20(int v) {
  ChangeFont(FontSize20() == v, [&](TXFont& f) { f.Attr.Size20 = v; });
}
void TFormattedObject::SetFontSubSuperScript(int v) {
  ChangeFont(FontSubSuperScript() == v, [&](TXFont& f) { f.Attr.SubSuperScript = static_cast<uint8_t>(v); });
}
void TFormattedObject::SetFontUnderline(int v) {
  ChangeFont(FontUnderline() == v, [&](TXFont& f) { f.Attr.Underline = static_cast<uint8_t>(v); });
}
void TFormattedObject::SetFontStyle(TXFontStyles v) {
  ChangeFont(FontStyle() == v, [&](TXFont& f) { f.Attr.Style = v; });
}

// ---- notifying objects ----

void TFormattedObjectNotify::RunSetter(const std::function<void()>& setter) {
  TCellFormat* before = Format;
  int beforeIndex = Format->Index;
  setter();
  if ((Format != before || Format->Index != beforeIndex) && OnChange && *OnChange)
    (*OnChange)(Format, OwnerIndex());
  Changed();
}

}  // namespace xls
