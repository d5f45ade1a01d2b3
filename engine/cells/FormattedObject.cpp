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
  // The mask 0x0003 keeps the two lowest bits of the word and drops the style bit with everything
  // above it: 0xFFF5 becomes 0x0001. A word without the style bit stays as it is.
  if (copy->XFData[4] & 0x04) PutU16(copy->XFData + 4, GetU16(copy->XFData + 4) & 0x0003);
  return copy;
}
}  // namespace

// Each holder kind gets its own branch at compile time. The cast in the Virtual branch is
// unchecked, so a class built on the Virtual holder has to derive from TFormattedObject.
template <TSetterHook H>
void TFormatHolder<H>::Run(const std::function<void()>& setter) {
  if constexpr (H == TSetterHook::Virtual)
    static_cast<TFormattedObject*>(this)->RunSetter(setter);
  else if constexpr (H == TSetterHook::Row)
    RunRowSetter(*this, setter);
  else
    setter();
}

// Format still points to the XF afterwards, and the release may have deleted it, so the object
// must not read its format again once this has run.
template <TSetterHook H>
void TFormatHolder<H>::GiveUpFormat() { Formats()->Release(Format); }

// Does not go through Run, so a move made here raises no change event by itself.
template <TSetterHook H>
void TFormatHolder<H>::SetFormatIndex(int pos) {
  TCellFormat* target = Formats()->ItemOrDefault(pos);
  if (target == Format) return;
  // The new XF is taken before the old one is given up: giving up may delete
  // the old XF and renumber the table.
  Formats()->AddUse(target);
  TCellFormat* old = Format;
  // Format is switched before the release, so the object never points to a deleted XF. Formats()
  // below then reads the table through the new XF.
  Format = target;
  Formats()->Release(old);
}

// Moves the object to the table's XF that equals x, adding one when there is none. The current XF
// is never edited, since other objects may share it. Exactly one use moves with the object: the
// target gains one before the old XF loses one.
template <TSetterHook H>
void TFormatHolder<H>::ChangeFormat(const TCellFormat& x) {
  // An XF of this table is taken itself: an earlier one with the same bytes
  // may be a style XF (some programs write several equal ones).
  TCellFormats* table = Formats();
  // The index is checked before GetItem sees it, and the address comparison decides: a working
  // copy that merely carries this table and a valid index is not the table's own entry and has to
  // be searched for by content.
  const bool own = x.Formats == table && x.Index >= 0 && x.Index < table->Count() && table->GetItem(x.Index) == &x;
  int found = own ? x.Index : table->IndexOf(x);
  TCellFormat* target;
  if (found < 0) {
    // No use is added on this path, so it relies on AddCopyOf to return the new XF already counted
    // for this object.
    target = Formats()->AddCopyOf(x);
  } else {
    target = Formats()->GetItem(found);
    ++target->UseCount;  // counted for fixed XFs too, never consulted there
  }
  if (target == Format) {
    // Undoes the increment above, say 3 to 4 and back to 3. The plain decrement, unlike Release,
    // cannot delete the XF or renumber the table.
    --target->UseCount;  // the object stays where it was
    return;
  }
  TCellFormat* old = Format;
  Format = target;
  Formats()->Release(old);
}

// The entry for callers outside a setter. Setters already inside Run call ChangeFormat directly,
// because a nested Run would report the same move twice.
template <TSetterHook H>
void TFormatHolder<H>::ApplyFormat(const TCellFormat& x) {
  Run([&] { ChangeFormat(x); });
}

// XF 15 counts as unformatted only while it uses font 0 and has an empty number format. Its other
// attributes are not looked at, and an object on any other XF is formatted.
template <TSetterHook H>
bool TFormatHolder<H>::IsFormatted() const {
  return !(Format->Index == 15 && Format->FontIndex() == 0 && Format->GetNumberFormat().empty());
}

// The shared path of the integer attributes. An equal value returns before Run, so it neither
// copies nor notifies. The value has to be in the form the getter returns, or the comparison
// misses; SetIndent and SetRotation convert theirs first for that reason.
template <TSetterHook H>
template <class Get, class Set>
void TFormatHolder<H>::ChangeAttribute(int value, Get get, Set set) {
  if ((Format->*get)() == value) return;
  Run([&] {
    auto copy = ChangedCopy(Formats(), Format->Index);
    ((*copy).*set)(value);
    // The copy is only a pattern and dies with this lambda. If two cells share an XF and both get
    // indent 2, the first may add an XF, and the second then finds that one and joins it.
    ChangeFormat(*copy);
  });
}

template <TSetterHook H>
void TFormatHolder<H>::SetFillPatternBackColor(int v) {
  ChangeAttribute(v, &TCellFormat::FillPatternBackColor, &TCellFormat::SetFillPatternBackColor);
}
template <TSetterHook H>
void TFormatHolder<H>::SetFillPatternForeColor(int v) {
  ChangeAttribute(v, &TCellFormat::FillPatternForeColor, &TCellFormat::SetFillPatternForeColor);
}
template <TSetterHook H>
void TFormatHolder<H>::SetBorderBottomColor(int v) {
  ChangeAttribute(v, &TCellFormat::BorderBottomColor, &TCellFormat::SetBorderBottomColor);
}
template <TSetterHook H>
void TFormatHolder<H>::SetBorderBottomStyle(int v) {
  ChangeAttribute(v, &TCellFormat::BorderBottomStyle, &TCellFormat::SetBorderBottomStyle);
}
template <TSetterHook H>
void TFormatHolder<H>::SetBorderDiagColor(int v) {
  ChangeAttribute(v, &TCellFormat::BorderDiagColor, &TCellFormat::SetBorderDiagColor);
}
template <TSetterHook H>
void TFormatHolder<H>::SetBorderDiagLines(int v) {
  ChangeAttribute(v, &TCellFormat::BorderDiagLines, &TCellFormat::SetBorderDiagLines);
}
template <TSetterHook H>
void TFormatHolder<H>::SetBorderDiagStyle(int v) {
  ChangeAttribute(v, &TCellFormat::BorderDiagStyle, &TCellFormat::SetBorderDiagStyle);
}
template <TSetterHook H>
void TFormatHolder<H>::SetBorderLeftColor(int v) {
  ChangeAttribute(v, &TCellFormat::BorderLeftColor, &TCellFormat::SetBorderLeftColor);
}
template <TSetterHook H>
void TFormatHolder<H>::SetBorderLeftStyle(int v) {
  ChangeAttribute(v, &TCellFormat::BorderLeftStyle, &TCellFormat::SetBorderLeftStyle);
}
template <TSetterHook H>
void TFormatHolder<H>::SetBorderRightColor(int v) {
  ChangeAttribute(v, &TCellFormat::BorderRightColor, &TCellFormat::SetBorderRightColor);
}
template <TSetterHook H>
void TFormatHolder<H>::SetBorderRightStyle(int v) {
  ChangeAttribute(v, &TCellFormat::BorderRightStyle, &TCellFormat::SetBorderRightStyle);
}
template <TSetterHook H>
void TFormatHolder<H>::SetBorderTopColor(int v) {
  ChangeAttribute(v, &TCellFormat::BorderTopColor, &TCellFormat::SetBorderTopColor);
}
template <TSetterHook H>
void TFormatHolder<H>::SetBorderTopStyle(int v) {
  ChangeAttribute(v, &TCellFormat::BorderTopStyle, &TCellFormat::SetBorderTopStyle);
}
// Only four bits are kept, and before the comparison: 18 becomes 2, so it changes nothing on an
// object whose indent is 2.
template <TSetterHook H>
void TFormatHolder<H>::SetIndent(int v) { ChangeAttribute(v & 0xF, &TCellFormat::Indent, &TCellFormat::SetIndent); }
template <TSetterHook H>
void TFormatHolder<H>::SetRotation(int v) {
  // Compare what the table would store, so that 300 and 255 count as equal.
  TCellFormat probe(nullptr);
  probe.SetRotation(v);
  // The probe's reading is passed on instead of v and goes through the XF's SetRotation a second
  // time, so that function must map a value it has stored to itself.
  ChangeAttribute(probe.Rotation(), &TCellFormat::Rotation, &TCellFormat::SetRotation);
}
template <TSetterHook H>
void TFormatHolder<H>::SetHorizAlignment(int v) {
  ChangeAttribute(v, &TCellFormat::HorizAlignment, &TCellFormat::SetHorizAlignment);
}
template <TSetterHook H>
void TFormatHolder<H>::SetVertAlignment(int v) {
  ChangeAttribute(v, &TCellFormat::VertAlignment, &TCellFormat::SetVertAlignment);
}
template <TSetterHook H>
void TFormatHolder<H>::SetFillPattern(int v) {
  ChangeAttribute(v, &TCellFormat::FillPattern, &TCellFormat::SetFillPattern);
}

template <TSetterHook H>
void TFormatHolder<H>::SetFormatOptions(uint8_t v) {
  // Bits above the lowest two do not count as a change: 0x05 compares as 1.
  if (FormatOptions() == (v & 0x3)) return;
  Run([&] {
    auto copy = ChangedCopy(Formats(), Format->Index);
    copy->SetFormatOptions(v);
    ChangeFormat(*copy);
  });
}

template <TSetterHook H>
void TFormatHolder<H>::SetProtection(uint8_t v) {
  if (Protection() == (v & 0x3)) return;
  Run([&] {
    auto copy = ChangedCopy(Formats(), Format->Index);
    copy->SetProtection(v);
    ChangeFormat(*copy);
  });
}

template <TSetterHook H>
void TFormatHolder<H>::SetNumberFormat(const std::u16string& mask) {
  // Compared as text, so setting the mask already in force adds no XF and raises no event.
  if (NumberFormat() == mask) return;
  Run([&] {
    auto copy = ChangedCopy(Formats(), Format->Index);
    copy->SetNumberFormat(mask);
    ChangeFormat(*copy);
  });
}

// ---- fonts ----

template <TSetterHook H>
void TFormatHolder<H>::SetFont(const TXFont& f) {
  // Finds a font equal to f in this table or adds one with its name and attributes, then moves the
  // object to an XF that names it. f may therefore come from another table. Everything happens in
  // one Run, so a row or column reports once.
  Run([&] {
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
      // The temporary hold is given back on failure too, otherwise the font's use count would stay
      // one too high.
      fonts->Release(font);
      throw;
    }
    fonts->Release(font);
  });
}

// Edits a private copy and hands it to SetFont, because the table's font may be shared by other
// XFs. The caller works out `same` beforehand; when it is true, neither Run nor the font table is
// touched.
template <TSetterHook H>
template <class Change>
void TFormatHolder<H>::ChangeFont(bool same, Change change) {
  if (same) return;
  TXFont copy(*GetFont());
  change(copy);
  SetFont(copy);
}

template <TSetterHook H>
void TFormatHolder<H>::SetFontCharset(uint8_t v) {
  ChangeFont(FontCharset() == v, [&](TXFont& f) { f.Attr.Charset = v; });
}
template <TSetterHook H>
void TFormatHolder<H>::SetFontColor(int v) {
  ChangeFont(FontColor() == v, [&](TXFont& f) { f.Attr.Color = static_cast<uint8_t>(v); });
}
template <TSetterHook H>
void TFormatHolder<H>::SetFontFamily(uint8_t v) {
  ChangeFont(FontFamily() == v, [&](TXFont& f) { f.Attr.Family = v; });
}
template <TSetterHook H>
void TFormatHolder<H>::SetFontName(const std::u16string& v) {
  ChangeFont(FontName() == v, [&](TXFont& f) { f.Name = v; });
}
template <TSetterHook H>
void TFormatHolder<H>::SetFontSize(int points) {
  // Zero and negative sizes are treated as no change, so they are ignored without an error.
  ChangeFont(points <= 0 || FontSize() == points, [&](TXFont& f) { f.SetSize(points); });
}
template <TSetterHook H>
void TFormatHolder<H>::SetFontSize20(int v) {
  ChangeFont(FontSize20() == v, [&](TXFont& f) { f.Attr.Size20 = v; });
}
template <TSetterHook H>
void TFormatHolder<H>::SetFontSubSuperScript(int v) {
  ChangeFont(FontSubSuperScript() == v, [&](TXFont& f) { f.Attr.SubSuperScript = static_cast<uint8_t>(v); });
}
template <TSetterHook H>
void TFormatHolder<H>::SetFontUnderline(int v) {
  ChangeFont(FontUnderline() == v, [&](TXFont& f) { f.Attr.Underline = static_cast<uint8_t>(v); });
}
template <TSetterHook H>
void TFormatHolder<H>::SetFontStyle(TXFontStyles v) {
  ChangeFont(FontStyle() == v, [&](TXFont& f) { f.Attr.Style = v; });
}

// The member bodies are in this source file and the header declares these instantiations extern,
// so a new TSetterHook value needs a line in both places to link.
template class TFormatHolder<TSetterHook::Direct>;
template class TFormatHolder<TSetterHook::Virtual>;
template class TFormatHolder<TSetterHook::Row>;

// ---- notifying objects ----

void RunNotifying(const SlabRef<TCellFormat>& format, const TFormatChangeEvent* event, int owner,
                  const std::function<void()>& setter) {
  // Kept for comparison only: the setter may delete this XF, so the pointer must not be followed
  // afterwards. `format` refers to the object's own field and shows the new XF once the setter
  // returns.
  TCellFormat* before = format;
  int beforeIndex = format->Index;
  setter();
  // The index is compared as well, so an object that stays on its XF while the table renumbers it
  // is also reported. A null event and an empty function both mean that nobody listens. A setter
  // that throws skips the report.
  if ((format != before || format->Index != beforeIndex) && event && *event) (*event)(format, owner);
}

void TFormattedObjectNotify::RunSetter(const std::function<void()>& setter) {
  RunNotifying(Format, OnChange, OwnerIndex(), setter);
  // Runs after each setter that gets this far, even when the XF did not move, and after the event.
  // Setters that return early on an equal value do not reach it.
  Changed();
}

}  // namespace xls
