// A sheet's drawing seen as collections: text boxes, notes, basic shapes,
// auto-shapes and pictures, and the form controls (list boxes, combo boxes,
// buttons, check boxes, radio buttons), each item bound to one shape.
#pragma once

#include <cstdint>
#include <string>

#include "engine/drawing/DrwAnchor.h"
#include "engine/drawing/EscherDrawing.h"
#include "platform/vcl/Lists.h"

namespace xls {

// Turns a sheet's shapes into typed items grouped in one collection per kind. Add asks the drawing
// to make a shape through the collection's factory, NewItem creates and names an item, and
// SetShape binds the two; AddFromShape does the same for a shape that already exists. From then on
// the accessors read and write the bound shape, its property table or its text, note or control
// object, so apart from the names the items hold no drawing state of their own. Shapes belong to
// the drawing and are removed through it by shape id.
class TDrwCustom : public TDrwAnchor {
public:
  explicit TDrwCustom(TEscherDrawing* drawing) : FDrawing(drawing) {}
  // Adds a macro name to the workbook and binds the shape's OBJ to it.
  virtual void SetMacro(const std::u16string& name);

protected:
  // Borrowed pointer that NewItem passes in for each item; the drawing has to outlive the items
  // that use it.
  TEscherDrawing* FDrawing;
};

class TCustomDrwText : public TDrwCustom {
public:
  using TDrwCustom::TDrwCustom;
  // Text boxes and notes keep their name in Name.
  void SetDisplayNameFrom(const char* prefix) override;
  std::u16string Name;
  std::u16string GetText() const;
  // Keeps at most the first 32767 characters.
  void SetText(const std::u16string& text);
  // Left, top, right and bottom are property ids 129 to 132 in that order; a getter and its setter
  // must name the same id or a margin would be read from one side and written to another.
  double GetMarginLeft() const { return Margin(129); }
  double GetMarginTop() const { return Margin(130); }
  double GetMarginRight() const { return Margin(131); }
  double GetMarginBottom() const { return Margin(132); }
  void SetMarginLeft(double cm) { SetMargin(129, cm); }
  void SetMarginTop(double cm) { SetMargin(130, cm); }
  void SetMarginRight(double cm) { SetMargin(131, cm); }
  void SetMarginBottom(double cm) { SetMargin(132, cm); }

protected:
  TShapeOutsideMsoBaseText& TextObject() const;
  double Margin(uint16_t id) const;
  void SetMargin(uint16_t id, double cm);
};

class TDrwText : public TCustomDrwText {
public:
  using TCustomDrwText::TCustomDrwText;
};

class TDrwNote : public TCustomDrwText {
public:
  using TCustomDrwText::TCustomDrwText;
  void SetMacro(const std::u16string& name) override;
  int32_t GetCellCol() const { return Note().Col; }
  // Setting Placed makes the drawing write a NOTE record and use Col and Row, not the anchor, as
  // the note's position. Row keeps whatever it held, so a new note needs both setters.
  void SetCellCol(int32_t col) {
    Note().Col = col;
    Note().Placed = true;
  }
  int32_t GetCellRow() const { return Note().Row; }
  void SetCellRow(int32_t row) {
    Note().Row = row;
    Note().Placed = true;
  }
  std::u16string GetAuthor() const { return Note().Author; }
  void SetAuthor(const std::u16string& author) { Note().Author = author; }

private:
  TShapeOutsideMsoNote& Note() const;
};

enum TBasicShapeType { bstLine, bstArrow, bstEllipse, bstRectangle };

class TDrwBasic : public TDrwCustom {
public:
  using TDrwCustom::TDrwCustom;
  TBasicShapeType GetShapeType() const;
  void SetShapeType(TBasicShapeType type);
};

enum TAutoShapeType {
  astSun,
  astMoon,
  astLeftArrow,
  astDownArrow,
  astUpArrow,
  astLeftRightArrow,
  astUpDownArrow,
  astQuadArrow,
  astLeftArrowCallout,
  astRightArrowCallout,
  astUpArrowCallout,
  astDownArrowCallout,
  astLeftRightArrowCallout,
  astUpDownArrowCallout,
  astQuadArrowCallout,
};

class TDrwAutoShape : public TDrwCustom {
public:
  using TDrwCustom::TDrwCustom;
  TAutoShapeType GetShapeType() const;
  void SetShapeType(TAutoShapeType type);
  // Works on the bound shape directly, so SetShape must have run first; there is no null check
  // here as there is behind the anchor accessors.
  int64_t GetLineColor() const { return BoundShape()->Properties.GetValue(448); }
  void SetLineColor(uint32_t color) { BoundShape()->Properties.SetValue(448, color); }
  int64_t GetFillColor() const { return BoundShape()->Properties.GetValue(385); }
  void SetFillColor(uint32_t color) { BoundShape()->Properties.SetValue(385, color); }
  static uint16_t ShapeTypeOf(TAutoShapeType type);
};

class TDrwPicture : public TDrwCustom {
public:
  using TDrwCustom::TDrwCustom;
  // Ids count from 1: TEscherDrawing::MarkUsedPictures looks up entry id minus one, so id 1 is the
  // group's first picture.
  int64_t GetPictureId() const { return BoundShape()->Properties.GetValue(OPT_PICTUREID); }
  void SetPictureId(int64_t id);
  std::u16string GetPictureName() const { return BoundShape()->Properties.GetString(OPT_PICTURENAME); }
  void SetPictureName(const std::u16string& name);
};

// A collection of drawing items of one kind. Add makes a new shape with the
// kind's factory; AddFromShape binds an item to a shape read from a file.
template <class T>
class TDrwCollection {
public:
  using TFactory = TShapeClientAnchor* (TEscherDrawing::*)();
  // Only the prefix pointer is stored, not its characters, so the string has to live as long as
  // the collection; a literal does.
  TDrwCollection(TEscherDrawing* drawing, TFactory factory, const char* prefix)
      : FDrawing(drawing), FFactory(factory), FPrefix(prefix) {}
  T* Add() {
    // The shape comes first: if the factory throws, no unbound item is left in the list.
    TShapeClientAnchor* shape = (FDrawing->*FFactory)();
    T* item = NewItem();
    item->SetShape(shape);
    return item;
  }
  // Creates no shape and does not look for an item already bound to this one; a second call with
  // the same shape gives a second item.
  T* AddFromShape(TShapeClientAnchor* shape) {
    T* item = NewItem();
    item->SetShape(shape);
    return item;
  }
  int Count() const { return FItems.Count(); }
  T* Items(int index) const { return FItems.Items(index); }
  T* FindItemID(int id) const { return FItems.FindItemID(id); }
  // The item only; its shape stays in the drawing.
  void Delete(int index) { FItems.Delete(index); }
  // Removes every item's shape from the drawing, then the items.
  void Clear() {
    // Shapes go before items because GetSpId reads the id through the bound shape. Each item's
    // pointer is stale once its shape is deleted, so nothing may use the items until FItems.Clear
    // has run.
    for (T* item : *this)
      if (item->BoundShape()) FDrawing->DeleteShapeById(item->GetSpId());
    FItems.Clear();
  }
  void DeleteWithShape(int index) {
    T* item = FItems.Items(index);
    if (item->BoundShape()) FDrawing->DeleteShapeById(item->GetSpId());
    FItems.Delete(index);
  }
  // Holds an index, and a range-for takes end() once at the start, so the loop body must not add
  // or remove items.
  struct Iterator {
    const TDrwCollection* c;
    int i;
    T* operator*() const { return c->Items(i); }
    Iterator& operator++() {
      ++i;
      return *this;
    }
    bool operator!=(const Iterator& o) const { return i != o.i; }
  };
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, Count()}; }

protected:
  T* NewItem() {
    T* item = FItems.Add(FDrawing);
    // The name is set before a shape is bound; an override of SetDisplayNameFrom can use the
    // item's id but not its shape.
    item->SetDisplayNameFrom(FPrefix);
    return item;
  }
  TEscherDrawing* FDrawing;
  TFactory FFactory;
  const char* FPrefix;
  vcl::TCollection<T> FItems;
};

class TDrawingObjects {
public:
  explicit TDrawingObjects(TEscherDrawing* drawing);
  // Removes the shapes of every item from the drawing and empties the collections.
  void Clear();
  TDrwCollection<TDrwText> Texts;
  TDrwCollection<TDrwNote> Notes;
  TDrwCollection<TDrwBasic> Basics;
  TDrwCollection<TDrwAutoShape> AutoShapes;
  TDrwCollection<TDrwPicture> Pictures;
};

// ---- Form controls ------------------------------------------------------------

class TControlListBox : public TDrwCustom {
public:
  using TDrwCustom::TDrwCustom;
  std::string GetSourceArea() const;
  void SetSourceArea(const std::string& area);
  std::string GetDestCell() const;
  void SetDestCell(const std::string& cell);

private:
  TShapeControlListBox& List() const;
};

// Inherits the source area and destination cell handling unchanged; the separate type only gives
// combo boxes a collection of their own.
class TControlComboBox : public TControlListBox {
public:
  using TControlListBox::TControlListBox;
};

class TControlText : public TDrwCustom {
public:
  using TDrwCustom::TDrwCustom;
  std::u16string GetText() const;
  void SetText(const std::u16string& text);

protected:
  TShapeOutsideMsoBaseText& TextObject() const;
};

class TControlTextMacro : public TControlText {
public:
  using TControlText::TControlText;
  std::u16string GetMacroName() const;
  void SetMacroName(const std::u16string& name);
};

class TControlButton : public TControlTextMacro {
public:
  using TControlTextMacro::TControlTextMacro;
};
class TControlCheckBox : public TControlTextMacro {
public:
  using TControlTextMacro::TControlTextMacro;
};
class TControlRadioButton : public TControlTextMacro {
public:
  using TControlTextMacro::TControlTextMacro;
};

// Controls: deleting an item deletes its shape too.
template <class T>
class TControlObjList : public TDrwCollection<T> {
public:
  using TDrwCollection<T>::TDrwCollection;
  // Hides the base Delete, which is not virtual: a call through a TDrwCollection reference would
  // remove the item and leave the shape in the drawing.
  void Delete(int index) { this->DeleteWithShape(index); }
  // Nothing happens when no item has the id.
  void DeleteById(int id) {
    // Compares collection ids, not shape ids, and stops at the first match because the delete
    // shifts the later indexes.
    for (int i = 0; i < this->Count(); ++i)
      if (this->Items(i)->ID() == id) {
        Delete(i);
        return;
      }
  }
};

class TControlObjects {
public:
  explicit TControlObjects(TEscherDrawing* drawing);
  void Clear();
  TControlObjList<TControlListBox> ListBoxes;
  TControlObjList<TControlComboBox> ComboBoxes;
  TControlObjList<TControlButton> Buttons;
  TControlObjList<TControlCheckBox> CheckBoxes;
  TControlObjList<TControlRadioButton> RadioButtons;
};

}  // namespace xls
