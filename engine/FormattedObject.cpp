// Copy-on-change of formatted objects: an attribute change moves the object to
// an equal XF of the table or to a new one, and fonts follow the same way; and
// the slab pool the objects are allocated from.
#include "engine/FormattedObject.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <new>

namespace xls {

// ---- Slab pool ------------------------------------------------------------------
//
// A sheet of a few hundred thousand cells would otherwise pay the heap's
// per-block header and rounding on every cell. Objects up to kMaxPooled bytes
// come from 256 KiB slabs, aligned to their size so that a block finds its slab
// by masking its address; each slab holds blocks of one size. A slab whose
// last block is freed goes back to the heap unless it is the only slab of its
// size with room. Builds with the address sanitizer use the heap directly, so
// that it keeps watching every object.

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPoolObjects = false;
#else
constexpr bool kPoolObjects = true;
#endif

constexpr std::size_t kSlabSize = std::size_t(1) << 18;
constexpr std::size_t kGrain = 8;
constexpr std::size_t kMaxPooled = 128;

struct Slab {
  Slab* Prev = nullptr;  // in the list of slabs of its size with a free block
  Slab* Next = nullptr;
  void* Free = nullptr;  // blocks given back
  char* Unused;          // start of the blocks never handed out
  char* End;
  std::size_t BlockSize;
  std::size_t Live = 0;
  bool Listed = false;
};

struct SlabPool {
  std::mutex Lock;
  Slab* Open[kMaxPooled / kGrain + 1] = {};

  // At exit or when the library is unloaded the empty slabs kept for reuse go
  // back; a slab still holding objects stays with them.
  ~SlabPool() {
    for (std::size_t cls = 0; cls < std::size(Open); ++cls) {
      for (Slab* s = Open[cls]; s;) {
        Slab* next = s->Next;
        if (s->Live == 0) {
          Unlist(s, cls);
          std::free(s);
        }
        s = next;
      }
    }
  }

  void List(Slab* s, std::size_t cls) {
    s->Prev = nullptr;
    s->Next = Open[cls];
    if (s->Next) s->Next->Prev = s;
    Open[cls] = s;
    s->Listed = true;
  }
  void Unlist(Slab* s, std::size_t cls) {
    if (s->Prev) s->Prev->Next = s->Next; else Open[cls] = s->Next;
    if (s->Next) s->Next->Prev = s->Prev;
    s->Prev = s->Next = nullptr;
    s->Listed = false;
  }
  static bool Full(const Slab* s) { return !s->Free && s->Unused + s->BlockSize > s->End; }

  void* Allocate(std::size_t cls) {
    std::lock_guard<std::mutex> guard(Lock);
    Slab* s = Open[cls];
    if (!s) {
      void* mem = std::aligned_alloc(kSlabSize, kSlabSize);
      if (!mem) throw std::bad_alloc();
      s = new (mem) Slab;
      s->BlockSize = cls * kGrain;
      s->Unused = static_cast<char*>(mem) + ((sizeof(Slab) + 15) & ~std::size_t(15));
      s->End = static_cast<char*>(mem) + kSlabSize;
      List(s, cls);
    }
    void* p;
    if (s->Free) {
      p = s->Free;
      s->Free = *static_cast<void**>(p);
    } else {
      p = s->Unused;
      s->Unused += s->BlockSize;
    }
    ++s->Live;
    if (Full(s)) Unlist(s, cls);
    return p;
  }

  void Release(void* p, std::size_t cls) {
    auto* s = reinterpret_cast<Slab*>(reinterpret_cast<std::uintptr_t>(p) & ~(kSlabSize - 1));
    std::lock_guard<std::mutex> guard(Lock);
    *static_cast<void**>(p) = s->Free;
    s->Free = p;
    --s->Live;
    if (!s->Listed) List(s, cls);
    if (s->Live == 0 && (s->Prev || s->Next)) {
      Unlist(s, cls);
      std::free(s);
    }
  }
};

// Constant-initialised, so that it is ready before any other static object
// allocates a cell.
constinit SlabPool g_pool;

SlabPool& Pool() { return g_pool; }

std::size_t SizeClass(std::size_t size) { return (std::max(size, sizeof(void*)) + kGrain - 1) / kGrain; }

}  // namespace

void* TFormattedObject::operator new(std::size_t size) {
  if (!kPoolObjects || size > kMaxPooled) return ::operator new(size);
  return Pool().Allocate(SizeClass(size));
}

void TFormattedObject::operator delete(void* p, std::size_t size) noexcept {
  if (!p) return;
  if (!kPoolObjects || size > kMaxPooled) {
    ::operator delete(p);
    return;
  }
  Pool().Release(p, SizeClass(size));
}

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

TFormattedObject::TFormattedObject(TCellFormats* formats, int xfIndex)
    : Format(formats->ItemOrDefault(xfIndex)) {}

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
  int found = Formats()->IndexOf(x);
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
  if ((Format != before || Format->Index != beforeIndex) && OnChange) OnChange(Format, OwnerIndex());
  Changed();
}

}  // namespace xls
