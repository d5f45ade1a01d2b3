// Formatted objects: the common base of cells, rows and columns, which points
// to one shared XF and changes an attribute by copy-on-change, and its
// notifying kind for rows and columns.
#pragma once

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>

#include "engine/cells/CellFormat.h"
#include "engine/core/SlabPool.h"
#include "engine/cells/XFont.h"

namespace xls {

class TFormattedObject;

// How an object's attribute setters run: directly (cells); through the
// virtual RunSetter of the polymorphic kind below (columns); or through
// RunRowSetter (rows, which are many: they notify their owner as columns do,
// without a pointer to a table of virtual functions).
enum class TSetterHook { Direct, Virtual, Row };

// The XF of an object and the attributes read and changed through it, without
// virtual functions of its own: cells, which are many, are this alone and so
// take no pointer to a table of them.
template <TSetterHook Hook>
class TFormatHolder {
public:
  // Takes the XF at `xfIndex` (XF 15 when out of range) without counting a
  // use: the caller has counted it.
  TFormatHolder(TCellFormats* formats, int xfIndex) : Format(formats->RefOrDefault(xfIndex)) {}
  TFormatHolder(const TFormatHolder&) = delete;
  TFormatHolder& operator=(const TFormatHolder&) = delete;

  // Cells, rows and columns are many and small: they come from slabs of equal
  // blocks rather than one heap block each (see FormattedObject.cpp).
  static void* operator new(std::size_t size) { return SlabAllocate(size); }
  static void operator delete(void* p, std::size_t size) noexcept { SlabRelease(p, size); }

  // The object's XF, named in 32 bits (XFs are pooled blocks, as cells are).
  SlabRef<TCellFormat> Format;
  // The table of the object's XF: every XF knows its table, so the object
  // needs no pointer of its own to it (cells are many).
  TCellFormats* Formats() const { return Format->Formats; }

  int FormatIndex() const { return Format->Index; }
  void SetFormatIndex(int pos);
  void ApplyFormat(const TCellFormat& x);
  void SetFont(const TXFont& f);
  void AssignFontTo(TFont& f) const { GetFont()->AssignToTFont(f, *Formats()->Fonts->Palette); }
  bool IsFormatted() const;
  TXFont* GetFont() const { return Format->GetFont(); }

  // Attributes of the XF.
  int FillPatternBackColor() const { return Format->FillPatternBackColor(); }
  int FillPatternForeColor() const { return Format->FillPatternForeColor(); }
  int BorderBottomColor() const { return Format->BorderBottomColor(); }
  int BorderBottomStyle() const { return Format->BorderBottomStyle(); }
  int BorderDiagColor() const { return Format->BorderDiagColor(); }
  int BorderDiagLines() const { return Format->BorderDiagLines(); }
  int BorderDiagStyle() const { return Format->BorderDiagStyle(); }
  int BorderLeftColor() const { return Format->BorderLeftColor(); }
  int BorderLeftStyle() const { return Format->BorderLeftStyle(); }
  int BorderRightColor() const { return Format->BorderRightColor(); }
  int BorderRightStyle() const { return Format->BorderRightStyle(); }
  int BorderTopColor() const { return Format->BorderTopColor(); }
  int BorderTopStyle() const { return Format->BorderTopStyle(); }
  uint8_t FormatOptions() const { return Format->FormatOptions(); }
  int Indent() const { return Format->Indent(); }
  std::u16string NumberFormat() const { return Format->GetNumberFormat(); }
  uint8_t Protection() const { return Format->Protection(); }
  int Rotation() const { return Format->Rotation(); }
  int HorizAlignment() const { return Format->HorizAlignment(); }
  int VertAlignment() const { return Format->VertAlignment(); }
  int FillPattern() const { return Format->FillPattern(); }
  // Attributes of the XF's font.
  uint8_t FontCharset() const { return GetFont()->Attr.Charset; }
  int FontColor() const { return GetFont()->Attr.Color; }
  uint8_t FontFamily() const { return GetFont()->Attr.Family; }
  std::u16string FontName() const { return GetFont()->Name; }
  int FontSize() const { return GetFont()->Size(); }
  int FontSize20() const { return GetFont()->Attr.Size20; }
  int FontSubSuperScript() const { return GetFont()->Attr.SubSuperScript; }
  int FontUnderline() const { return GetFont()->Attr.Underline; }
  TXFontStyles FontStyle() const { return GetFont()->Attr.Style; }

  void SetFillPatternBackColor(int v);
  void SetFillPatternForeColor(int v);
  void SetBorderBottomColor(int v);
  void SetBorderBottomStyle(int v);
  void SetBorderDiagColor(int v);
  void SetBorderDiagLines(int v);
  void SetBorderDiagStyle(int v);
  void SetBorderLeftColor(int v);
  void SetBorderLeftStyle(int v);
  void SetBorderRightColor(int v);
  void SetBorderRightStyle(int v);
  void SetBorderTopColor(int v);
  void SetBorderTopStyle(int v);
  void SetFormatOptions(uint8_t v);
  void SetIndent(int v);
  void SetNumberFormat(const std::u16string& mask);
  void SetProtection(uint8_t v);
  void SetRotation(int v);
  void SetHorizAlignment(int v);
  void SetVertAlignment(int v);
  void SetFillPattern(int v);
  void SetFontCharset(uint8_t v);
  void SetFontColor(int v);
  void SetFontFamily(uint8_t v);
  void SetFontName(const std::u16string& v);
  void SetFontSize(int points);
  void SetFontSize20(int v);
  void SetFontSubSuperScript(int v);
  void SetFontUnderline(int v);
  void SetFontStyle(TXFontStyles v);

protected:
  ~TFormatHolder() = default;
  // Runs one setter as the object's kind does (TSetterHook).
  void Run(const std::function<void()>& setter);
  // Gives up the object's use of its current XF.
  void GiveUpFormat();
  void ChangeFormat(const TCellFormat& x);

private:
  template <class Get, class Set>
  void ChangeAttribute(int value, Get get, Set set);
  template <class Change>
  void ChangeFont(bool same, Change change);
};

// Told the new XF and the owner's number (a column's column, a row's row)
// whenever a setter moved a row or column; the owner's one event, which
// outlives the objects it is bound to (they are many, so they keep no copy).
using TFormatChangeEvent = std::function<void(TCellFormat* newFormat, int ownerIndex)>;

// Runs `setter` and tells `event` (when set) of a move of `format`.
void RunNotifying(const SlabRef<TCellFormat>& format, const TFormatChangeEvent* event, int owner,
                  const std::function<void()>& setter);

// Defined with rows (RowsColumns.cpp): runs a row's setter and tells the
// row's owner when the row's XF moved.
void RunRowSetter(TFormatHolder<TSetterHook::Row>& row, const std::function<void()>& setter);

// The polymorphic formatted object: columns and their notifying kind.
class TFormattedObject : public TFormatHolder<TSetterHook::Virtual> {
public:
  TFormattedObject(TCellFormats* formats, int xfIndex) : TFormatHolder<TSetterHook::Virtual>(formats, xfIndex) {}
  virtual ~TFormattedObject() = default;

protected:
  template <TSetterHook> friend class TFormatHolder;
  // Runs one setter; the notifying kind wraps it to report XF changes.
  virtual void RunSetter(const std::function<void()>& setter) { setter(); }
};

extern template class TFormatHolder<TSetterHook::Direct>;
extern template class TFormatHolder<TSetterHook::Virtual>;
extern template class TFormatHolder<TSetterHook::Row>;

// A pointer held in storage of 4-byte alignment, so that the fields after it
// pack without a gap (rows are many: this keeps one in 24 bytes).
template <class T>
class TPackedPointer {
public:
  TPackedPointer() = default;
  TPackedPointer(T* p) { Set(p); }
  TPackedPointer& operator=(T* p) {
    Set(p);
    return *this;
  }
  operator T*() const {
    T* p;
    std::memcpy(&p, FBytes, sizeof p);
    return p;
  }
  T& operator*() const { return *static_cast<T*>(*this); }
  T* operator->() const { return *this; }

private:
  void Set(T* p) { std::memcpy(FBytes, &p, sizeof p); }
  alignas(4) unsigned char FBytes[sizeof(T*)] = {};
};

// The notifying polymorphic kind: columns.
class TFormattedObjectNotify : public TFormattedObject {
public:
  using TFormattedObject::TFormattedObject;
  using ChangeEvent = TFormatChangeEvent;
  TPackedPointer<const ChangeEvent> OnChange;
  virtual int OwnerIndex() const = 0;
  virtual void Changed() {}

protected:
  void RunSetter(const std::function<void()>& setter) override;
};

}  // namespace xls
