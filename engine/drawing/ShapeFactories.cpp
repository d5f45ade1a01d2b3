// New shapes of every kind with their default anchor, properties, object and
// OBJ sub-records.
#include <initializer_list>
#include <utility>

#include "engine/cells/XFont.h"
#include "engine/drawing/EscherDrawing.h"

namespace xls {

namespace {
// Swapped for NewShapeTextId() when a shape is built, so a table shared by several kinds still
// gives each shape an id of its own. The value is taken from the range of ordinary properties: a
// table can't ask for a literal 0xFFFFFFFF.
constexpr uint32_t kRandom = 0xFFFFFFFF;  // stands for a new text id in the tables below
using Props = std::initializer_list<std::pair<uint16_t, uint32_t>>;
}  // namespace

// What sets one kind of shape apart. Properties is an initializer_list, which does not own its
// elements, so a spec built in a call must be used up within that call and never stored.
struct TEscherDrawing::TNewShape {
  uint16_t Type;
  // Cells of the top-left and bottom-right corners, column before row and counted from 0: 1, 1, 3,
  // 5 runs from B2 to D6.
  uint16_t Col1, Row1, Col2, Row2;
  Props Properties;
  // With 0, AddNewShape writes no OBJ_CMO, and the caller must not add OBJ_END either.
  uint16_t ObjectType;  // 0: the object owns its OBJ data
  uint16_t Options;
};

// Common path of the factories. It takes over the object, which may be null, and hands the
// finished shape to Root; the pointer returned does not own the shape.
TShapeClientAnchor* TEscherDrawing::AddNewShape(const TNewShape& spec, std::unique_ptr<TShapeOutsideMso> object) {
  // Returns nothing, so it can refuse only by throwing; it stands first so that a refusal comes
  // before any id is taken.
  CheckShapesCanBeAdded();
  EnsureRegistered();
  auto shape = std::make_unique<TShapeClientAnchor>();
  shape->ShapeType = spec.Type;
  shape->ShapeId = NextShapeId();
  shape->ShapeFlags = 0x0A00;
  // Only the even words, the cells, are set. The odd ones are the offsets within those cells and
  // keep the anchor's initial values.
  shape->SetAnchorWord(0, spec.Col1);
  shape->SetAnchorWord(2, spec.Row1);
  shape->SetAnchorWord(4, spec.Col2);
  shape->SetAnchorWord(6, spec.Row2);
  for (const auto& [id, value] : spec.Properties) shape->Properties.Add(id, value == kRandom ? NewShapeTextId() : value);
  // PropertyCount() reports a stored number, not the size of the list, so it has to be brought up
  // to date after adding.
  shape->Properties.FixCount();
  if (object) object->ObjectId = static_cast<uint16_t>(NextObjectId());
  if (spec.ObjectType != 0) {
    // Type, id and options fill the first six bytes, low byte first (0x6011 is stored as 11 60);
    // the other twelve stay zero.
    uint8_t cmo[18] = {};
    PutU16(cmo, spec.ObjectType);
    PutU16(cmo + 2, static_cast<uint16_t>(NextObjectId()));
    PutU16(cmo + 4, spec.Options);
    shape->ObjSubRecords.AddRec(OBJ_CMO, 18, cmo);
  }
  shape->Object = std::move(object);
  // Taken before the move, which leaves the unique_ptr null.
  TShapeClientAnchor* added = shape.get();
  Root->AddShape(std::move(shape));
  return added;
}

// Closes the list of OBJ sub-records, so it has to come after every other AddRec for the shape.
static void EndObj(TShape& shape) { shape.ObjSubRecords.AddRec(OBJ_END, 0, nullptr); }

TShapeClientAnchor* TEscherDrawing::NewTextShape() {
  TShapeClientAnchor* s = AddNewShape(
      {202, 1, 1, 3, 5, {{128, kRandom}, {139, 2}, {191, 0x00080008}, {385, 0x08000041}, {448, 0x08000040}}, otText,
       0x6011},
      std::make_unique<TShapeOutsideMsoBaseText>());
  EndObj(*s);
  return s;
}

TShapeClientAnchor* TEscherDrawing::NewNoteShape() {
  // The concrete type is kept here because Runs must be set before the note is moved into
  // AddNewShape.
  auto note = std::make_unique<TShapeOutsideMsoNote>();
  if (FFonts) {
    // Notes are shown in an 8-point default font.
    TXFont font;
    // Font sizes are in twentieths of a point: 8 * 20 = 160. Without a font table the first run
    // keeps the font its constructor gave it.
    font.Attr.Size20 = 160;
    note->Runs[0].Font = static_cast<uint16_t>(FFonts->FindOrAdd(font)->Index);
  }
  TShapeClientAnchor* s = AddNewShape({202,
                                       1,
                                       1,
                                       3,
                                       5,
                                       {{128, kRandom},
                                        {139, 2},
                                        {191, 0x00080008},
                                        {344, 0},
                                        {385, 0x08000050},
                                        {387, 0x08000050},
                                        {447, 0x00100010},
                                        {513, 0},
                                        {575, 0x00030003},
                                        {959, 0x00020002}},
                                       otNote,
                                       0x4011},
                                      std::move(note));
  // Has to stand between the OBJ_CMO that AddNewShape wrote and the closing OBJ_END.
  s->ObjSubRecords.AddRec(OBJ_NTS, 0, nullptr);
  EndObj(*s);
  return s;
}

// Has no object behind it: the null leaves the OBJ sub-records as its only object data.
TShapeClientAnchor* TEscherDrawing::NewBasicShape() {
  TShapeClientAnchor* s = AddNewShape({20,
                                       1,
                                       1,
                                       3,
                                       5,
                                       {{191, 0x00080008},
                                        {324, 4},
                                        {383, 0x00010000},
                                        {447, 0x00100000},
                                        {448, 0x08000040},
                                        {511, 0x00100010}},
                                       otLine,
                                       0x6011},
                                      nullptr);
  EndObj(*s);
  return s;
}

TShapeClientAnchor* TEscherDrawing::NewAutoShape() {
  TShapeClientAnchor* s = AddNewShape(
      {183, 1, 1, 2, 5, {{191, 0x00080008}, {385, 0x08000041}, {448, 0x08000040}}, otAutoShape, 0x6011}, nullptr);
  EndObj(*s);
  return s;
}

TShapeClientAnchor* TEscherDrawing::NewPictureShape() {
  // The property table is empty because its id and value pairs can carry neither the picture flag
  // nor a string; both properties are added below.
  TShapeClientAnchor* s = AddNewShape({75, 1, 1, 3, 7, {}, otPicture, 0x6011}, nullptr);
  // Picture id 0 is a starting value. AddOldObject, for one, sets the real id afterwards, counted
  // from 1.
  s->Properties.Add(OPT_PICTUREID, 0, true);
  s->Properties.AddString(OPT_PICTURENAME, u"[???]");
  // AddNewShape fixed the count while the table was empty, so it must be fixed again to go from 0
  // to 2.
  s->Properties.FixCount();
  const uint8_t cf[2] = {0xFF, 0xFF}, options[2] = {0, 0};
  s->ObjSubRecords.AddRec(OBJ_CF, 2, cf);
  s->ObjSubRecords.AddRec(OBJ_PIOGRBIT, 2, options);
  EndObj(*s);
  return s;
}

// Holds no text id, unlike the tables of the controls that carry a caption.
static const std::initializer_list<std::pair<uint16_t, uint32_t>> kListProps = {
    {127, 0x01040104}, {191, 0x00080008}, {448, 0x08000040}, {511, 0x00100010}};

TShapeClientAnchor* TEscherDrawing::NewListBoxShape() {
  return AddNewShape({201, 3, 1, 5, 5, kListProps, 0, 0}, std::make_unique<TShapeControlListBox>(FNames));
}

// Differs from the list box in its object and its height: it ends in row 2, not row 5.
TShapeClientAnchor* TEscherDrawing::NewComboBoxShape() {
  return AddNewShape({201, 3, 1, 5, 2, kListProps, 0, 0}, std::make_unique<TShapeControlComboBox>(FNames));
}

TShapeClientAnchor* TEscherDrawing::NewButtonShape() {
  auto button = std::make_unique<TShapeControlButton>(FNames);
  // The caption is set while the pointer is still held here; after the move below it is null.
  button->SetText(u"Button");
  return AddNewShape({201,
                      3,
                      1,
                      4,
                      2,
                      {{127, 0x01040104},
                       {128, kRandom},
                       {133, 1},
                       {139, 2},
                       {191, 0x001A0008},
                       {385, 0x08000043},
                       {387, 0x08000043},
                       {447, 0x00110011},
                       {448, 0x08000040},
                       {959, 0x00080008}},
                      0,
                      0},
                     std::move(button));
}

// Shared by check boxes and radio buttons, which differ only in their object and caption.
static const std::initializer_list<std::pair<uint16_t, uint32_t>> kCheckProps = {
    {127, 0x01000100}, {128, kRandom},      {133, 1},          {139, 2},          {191, 0x001A0008}, {383, 0x00290029},
    {385, 0x08000041}, {447, 0x00100000}, {448, 0x08000040}, {511, 0x00080000}};

TShapeClientAnchor* TEscherDrawing::NewCheckBoxShape() {
  auto box = std::make_unique<TShapeControlCheckBox>(FNames);
  box->SetText(u"CheckBox");
  return AddNewShape({201, 3, 1, 4, 2, kCheckProps, 0, 0}, std::move(box));
}

TShapeClientAnchor* TEscherDrawing::NewRadioButtonShape() {
  auto radio = std::make_unique<TShapeControlRadioButton>(FNames);
  radio->SetText(u"RadioButton");
  return AddNewShape({201, 3, 1, 4, 2, kCheckProps, 0, 0}, std::move(radio));
}

// Needs the fonts and the drawing group for its object, yet takes its OBJ_CMO from the spec as
// text boxes do, so it must be closed with OBJ_END.
TShapeClientAnchor* TEscherDrawing::NewChartShape() {
  TShapeClientAnchor* s = AddNewShape({201,
                                       2,
                                       1,
                                       8,
                                       16,
                                       {{127, 0x01040104},
                                        {191, 0x00080008},
                                        {385, 0x0800004E},
                                        {387, 0x0800004D},
                                        {447, 0x00100010},
                                        {448, 0x0800004D},
                                        {511, 0x00100010},
                                        {575, 0x00020000}},
                                       otChart,
                                       0x6011},
                                      std::make_unique<TShapeOutsideMsoChart>(FFonts, FGroup));
  EndObj(*s);
  return s;
}

}  // namespace xls
