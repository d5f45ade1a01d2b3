// Drawing items and form controls of a sheet: their properties on the bound
// shapes, macros through the workbook's defined names, and the collections.
#include "engine/drawing/DrawingObjects.h"

#include <cmath>

#include "engine/core/XLSUtils.h"
#include "engine/drawing/EscherGroup.h"

namespace xls {

namespace {

// Lets callers edit drawing items and form controls of a sheet through the shapes they are bound
// to. The item classes hold little themselves: getters and setters go to the shape's properties,
// its sub-records or its object, which ObjectAs() checks for the expected kind. Macros are
// registered among the workbook's defined names, reached through the drawing, before the shape or
// control refers to them. The two collection classes group the items by kind and tie each group to
// the drawing method that creates its shapes.
constexpr size_t kMaxText = 32767;

// A missing shape, a missing object and an object of another kind all end in the same error. The
// reference belongs to the shape and must not outlive it.
template <class T>
T& ObjectAs(const TDrwAnchor& item) {
  TShapeClientAnchor* shape = item.BoundShape();
  T* object = shape ? dynamic_cast<T*>(shape->Object.get()) : nullptr;
  if (!object) throw EXLSError("[int] The drawing item's shape has no object of its kind");
  return *object;
}

// Accepts both kinds of slash: "pics\a.png" gives "a.png". A path without a slash comes back
// whole, and one ending in a slash gives an empty name.
std::u16string FileNamePart(const std::u16string& path) {
  size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// ---- Drawing items ------------------------------------------------------------

void TDrwCustom::SetMacro(const std::u16string& name) {
  const IDrawingNames* names = FDrawing ? FDrawing->Names() : nullptr;
  if (!names) throw EXLSError("[int] The drawing has no defined names");
  TShapeClientAnchor* shape = BoundShape();
  if (!shape) throw EXLSError("[int] The drawing item has no shape");
  std::vector<uint8_t> macro = MacroFormula(names->AddMacroName(name), names->MacroSheetEntry());
  TBaseRecordStorage& subs = shape->ObjSubRecords;
  int at = subs.FindRec(OBJ_MACRO);
  if (at < 0) {
    // OBJ_END has to stay last. A list of X, END therefore loses its END, gets the macro and then
    // a new END, giving X, MACRO, END. An existing macro entry is updated in place instead.
    if (subs.Count() > 0 && subs.GetRec(subs.Count() - 1) && subs.GetRec(subs.Count() - 1)->RecID() == OBJ_END)
      subs.Delete(subs.Count() - 1);
    subs.AddRec(OBJ_MACRO, static_cast<uint16_t>(macro.size()), macro.data());
    subs.AddRec(OBJ_END, 0, nullptr);
  } else {
    subs.UpdateRec(at, static_cast<uint16_t>(macro.size()), macro.data());
  }
  shape->AddMacroProps();
}

void TCustomDrwText::SetDisplayNameFrom(const char* prefix) {
  // The base call comes first because the next line copies DisplayName into the wide Name.
  TDrwCustom::SetDisplayNameFrom(prefix);
  Name = vcl::Utf8ToWide(DisplayName);
}

TShapeOutsideMsoBaseText& TCustomDrwText::TextObject() const { return ObjectAs<TShapeOutsideMsoBaseText>(*this); }
std::u16string TCustomDrwText::GetText() const { return TextObject().Text; }
// Longer text is cut to 32767 UTF-16 units without an error, unlike in TControlText::SetText(),
// which refuses it.
void TCustomDrwText::SetText(const std::u16string& text) { TextObject().SetText(text.substr(0, kMaxText)); }

// Margins are stored in units of 360000 to the centimetre, so 90000 reads as 0.25.
double TCustomDrwText::Margin(uint16_t id) const { return double(BoundShape()->Properties.GetValue(id)) / 360000.0; }

void TCustomDrwText::SetMargin(uint16_t id, double cm) {
  TOPT& props = BoundShape()->Properties;
  // Only a margin the shape already has is changed; otherwise the call does nothing. The value is
  // rounded to the nearest unit.
  if (props.IndexOf(id) >= 0) props.SetValue(id, static_cast<uint32_t>(std::lround(cm * 360000.0)));
}

TShapeOutsideMsoNote& TDrwNote::Note() const { return ObjectAs<TShapeOutsideMsoNote>(*this); }
// The name is not looked at, so even an empty one throws.
void TDrwNote::SetMacro(const std::u16string&) { throw EXLSError("Notes can not have macros assigned"); }

// A line and an arrow share shape type 20 and differ only in property 465. Any other shape type is
// reported as a line.
TBasicShapeType TDrwBasic::GetShapeType() const {
  const TShape& s = *BoundShape();
  if (s.ShapeType == 1) return bstRectangle;
  if (s.ShapeType == 3) return bstEllipse;
  if (s.ShapeType == 20 && s.Properties.GetValue(465) == 1) return bstArrow;
  return bstLine;
}

void TDrwBasic::SetShapeType(TBasicShapeType type) {
  TShape& s = *BoundShape();
  uint16_t shapeType = type == bstEllipse ? 3 : type == bstRectangle ? 1 : 20;
  s.SetShapeType(shapeType);
  TOPT& p = s.Properties;
  // All earlier properties are dropped, formatting included, and the defaults of the new kind are
  // added. Lines and arrows get a different set from closed shapes.
  p.Clear();
  if (shapeType != 20) {
    p.Add(191, 0x00080008);
    p.Add(385, 0x0800000D);
    p.Add(447, 0x00100010);
    p.Add(448, 0x08000040);
  } else {
    p.Add(191, 0x00080008);
    p.Add(324, 4);
    p.Add(383, 0x00010000);
    p.Add(447, 0x00100000);
    p.Add(448, 0x08000040);
    // This is the value GetShapeType() reads to tell an arrow from a line.
    p.Add(465, type == bstArrow ? 1 : 0);
    p.Add(511, 0x00100010);
  }
  p.FixCount();
}

// The position is the TAutoShapeType value, so the order must match that enumeration: value 2
// gives shape type 66. GetShapeType() searches the same table the other way round.
static const uint16_t kAutoShapeTypes[] = {183, 184, 66, 67, 68, 69, 70, 76, 77, 78, 79, 80, 81, 82, 83};

uint16_t TDrwAutoShape::ShapeTypeOf(TAutoShapeType type) {
  size_t i = static_cast<size_t>(type);
  return i < std::size(kAutoShapeTypes) ? kAutoShapeTypes[i] : kAutoShapeTypes[0];
}

// A shape type not in the table is reported as astSun.
TAutoShapeType TDrwAutoShape::GetShapeType() const {
  for (size_t i = 0; i < std::size(kAutoShapeTypes); ++i)
    if (kAutoShapeTypes[i] == BoundShape()->ShapeType) return static_cast<TAutoShapeType>(i);
  return astSun;
}

void TDrwAutoShape::SetShapeType(TAutoShapeType type) { BoundShape()->SetShapeType(ShapeTypeOf(type)); }

// Picture ids count from 1, and 0 means no picture: id 3 takes the name from Picture(2), id 0
// clears it. An id out of range throws before anything changes. Without a group, or with an empty
// one, the id is stored unchecked and the name is left alone.
void TDrwPicture::SetPictureId(int64_t id) {
  TOPT& props = BoundShape()->Properties;
  TEscherGroup* group = FDrawing ? FDrawing->Group() : nullptr;
  if (group && group->PictureCount() > 0) {
    if (id < 0 || id > group->PictureCount()) throw EXLSError("Picture Id out of range.");
    props.SetString(OPT_PICTURENAME,
                    id > 0 ? FileNamePart(group->Picture(static_cast<int>(id - 1)).Filename()) : std::u16string());
  }
  props.SetValue(OPT_PICTUREID, static_cast<uint32_t>(id));
}

// Ignores case but compares the whole Filename(), not just the part after the last slash that
// SetPictureId() stores. The first match wins.
void TDrwPicture::SetPictureName(const std::u16string& name) {
  TEscherGroup* group = FDrawing ? FDrawing->Group() : nullptr;
  std::u16string upper = WideUpperCaseStr(name);
  if (group)
    for (int i = 0; i < group->PictureCount(); ++i)
      if (WideUpperCaseStr(group->Picture(i).Filename()) == upper) {
        SetPictureId(i + 1);
        return;
      }
  throw EXLSError("Can not find picture: " + vcl::WideToUtf8(name));
}

// Each collection gets the drawing method that creates its kind of shape and the prefix for its
// display names.
TDrawingObjects::TDrawingObjects(TEscherDrawing* drawing)
    : Texts(drawing, &TEscherDrawing::NewTextShape, "Text "),
      Notes(drawing, &TEscherDrawing::NewNoteShape, "Note "),
      Basics(drawing, &TEscherDrawing::NewBasicShape, "Basic "),
      AutoShapes(drawing, &TEscherDrawing::NewAutoShape, "AutoShape "),
      Pictures(drawing, &TEscherDrawing::NewPictureShape, "Picture ") {}

void TDrawingObjects::Clear() {
  Texts.Clear();
  Notes.Clear();
  Basics.Clear();
  AutoShapes.Clear();
  Pictures.Clear();
}

// ---- Form controls ------------------------------------------------------------

TShapeControlListBox& TControlListBox::List() const { return ObjectAs<TShapeControlListBox>(*this); }

std::string TControlListBox::GetSourceArea() const {
  int c1, r1, c2, r2;
  List().GetSourceArea(c1, r1, c2, r2);
  return AreaToRefStr(c1, r1, c2, r2, true, true, true, true);
}

// Both checks come before the list is touched, so an invalid area leaves the old one in place.
void TControlListBox::SetSourceArea(const std::string& area) {
  int c1, r1, c2, r2;
  bool a1, b1, a2, b2;
  if (!AreaStrToColRow(area, c1, r1, c2, r2, a1, b1, a2, b2)) throw EXLSError("Invalid area reference");
  // The reader takes a column past IV as IV: such an area is none of the sheet.
  if (std::string letters; AreaColumnPastLast(area, letters))
    throw EXLSError("Invalid area reference " + area + ": " + ColumnPastLastMessage(letters));
  List().SetSourceArea(c1, r1, c2, r2);
}

std::string TControlListBox::GetDestCell() const {
  int col, row;
  List().GetLinkedCell(col, row);
  return ColRowToRefStr(col, row, true, true);
}

// The parser also reports which parts were absolute; only the column and row are passed on.
void TControlListBox::SetDestCell(const std::string& cell) {
  int col, row;
  bool absCol, absRow;
  if (!RefStrToColRow(cell, col, row, absCol, absRow)) throw EXLSError("Invalid cell reference");
  // The reader takes a column past IV as IV: here that is no cell of the sheet.
  if (std::string letters; RefColumnPastLast(cell, letters))
    throw EXLSError("Invalid cell reference " + cell + ": " + ColumnPastLastMessage(letters));
  List().SetLinkedCell(col, row);
}

TShapeOutsideMsoBaseText& TControlText::TextObject() const { return ObjectAs<TShapeOutsideMsoBaseText>(*this); }
std::u16string TControlText::GetText() const { return TextObject().Text; }
void TControlText::SetText(const std::u16string& text) {
  // The TXO counts the characters in 16 bits; a longer text is refused and
  // the control keeps its own.
  if (text.size() > kMaxShapeTextChars)
    throw EXLSError("Text too long for a control: " + std::to_string(text.size()) + " characters, at most " +
                    std::to_string(kMaxShapeTextChars));
  TextObject().SetText(text);
}

std::u16string TControlTextMacro::GetMacroName() const {
  return ObjectAs<TShapeOutsideMsoBaseTextMacro>(*this).GetMacroName();
}

// The object is checked before the name is registered, so a control of the wrong kind adds no name
// to the workbook. Unlike TDrwCustom::SetMacro(), the object is given the name itself and not a
// formula built here.
void TControlTextMacro::SetMacroName(const std::u16string& name) {
  auto& object = ObjectAs<TShapeOutsideMsoBaseTextMacro>(*this);
  const IDrawingNames* names = FDrawing ? FDrawing->Names() : nullptr;
  if (!names) throw EXLSError("[int] The drawing has no defined names");
  names->AddMacroName(name);
  object.SetMacroName(name);
}

TControlObjects::TControlObjects(TEscherDrawing* drawing)
    : ListBoxes(drawing, &TEscherDrawing::NewListBoxShape, "ListBox "),
      ComboBoxes(drawing, &TEscherDrawing::NewComboBoxShape, "ComboBox "),
      Buttons(drawing, &TEscherDrawing::NewButtonShape, "Button "),
      CheckBoxes(drawing, &TEscherDrawing::NewCheckBoxShape, "CheckBox "),
      RadioButtons(drawing, &TEscherDrawing::NewRadioButtonShape, "RadioButton ") {}

void TControlObjects::Clear() {
  ListBoxes.Clear();
  ComboBoxes.Clear();
  Buttons.Clear();
  CheckBoxes.Clear();
  RadioButtons.Clear();
}

}  // namespace xls
