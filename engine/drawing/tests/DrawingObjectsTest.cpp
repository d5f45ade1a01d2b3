// Drawing items and form controls added through their collections: the new
// shapes' defaults, the items' properties, macros and clearing.
#include <gtest/gtest.h>

#include "engine/cells/XFont.h"
#include "engine/drawing/DrawingObjects.h"
#include "engine/drawing/EscherGroup.h"
#include "engine/drawing/tests/DrawingTestSupport.h"

using namespace xls;
using drwtest::ErrorOf;

namespace {

// Runs drawing items and form controls against a small in-memory sheet and checks what reaches the
// shapes behind them. Items are added through the collections of the fixture, which share one
// drawing, so each Add also changes that drawing's shape count and registration. Checks go both
// through the items' getters and through the bound shape's records, fonts and macro names. The
// fake name table here stores macro names in order and throws on a duplicate. Its list is mutable
// because the interface adds names through a const method.
struct CountingNames : IDrawingNames {
  mutable std::vector<std::u16string> names;
  std::u16string NameAt(int index) const override {
    return index >= 1 && index <= int(names.size()) ? names[size_t(index - 1)] : std::u16string();
  }
  // Zero-based, with -1 for no match, whereas NameAt and the result of AddMacroName are one-based:
  // the first name added is found at 0 here but is number 1 there.
  int IndexOfName(const std::u16string& name) const override {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return int(i);
    return -1;
  }
  int AddMacroName(const std::u16string& name) const override {
    if (IndexOfName(name) >= 0) throw EXLSError("Name already exists");
    names.push_back(name);
    return int(names.size());
  }
};

// Member order matters: the drawing is built with pointers to the three members above it, and both
// collections with a pointer to the drawing. Destruction runs in reverse, so the collections go
// before the drawing they point to.
struct Sheet {
  TEscherGroup group;
  TXFonts fonts;
  CountingNames names;
  TEscherDrawing drawing{&group, &fonts, &names};
  TDrawingObjects objects{&drawing};
  TControlObjects controls{&drawing};
};

}  // namespace

TEST(DrawingObjects, NewTextBoxRegistersTheDrawing) {
  Sheet s;
  TDrwText* text = s.objects.Texts.Add();
  EXPECT_EQ(s.drawing.DrawingId(), 1);
  EXPECT_EQ(std::vector<int>({text->GetCol1(), text->GetRow1(), text->GetCol2(), text->GetRow2()}),
            std::vector<int>({1, 1, 3, 5}));
  EXPECT_EQ(text->Name, u"Text 0");
  // 1025 is 1 * 1024 + 1: the drawing's id picks a block of 1024 shape ids, and the box takes the
  // one after the block's first.
  EXPECT_EQ(text->GetSpId(), 1025u);
  EXPECT_NE(text->BoundShape()->Properties.GetTextId(), 0u);
  text->SetText(std::u16string(40000, u'x'));
  // Text that is too long is cut to 32767 characters without an error.
  EXPECT_EQ(text->GetText().size(), 32767u);
  // With no margin set, the getter still returns a number, the value -1 divided by 360000.
  EXPECT_DOUBLE_EQ(text->GetMarginLeft(), -1 / 360000.0);
}

TEST(DrawingObjects, NotesShareOneEightPointFont) {
  Sheet s;
  // Counted relative to the start, so fonts the table may already hold do not matter.
  int before = s.fonts.Count();
  TDrwNote* first = s.objects.Notes.Add();
  TDrwNote* second = s.objects.Notes.Add();
  EXPECT_EQ(s.fonts.Count(), before + 1);
  auto& run = static_cast<TShapeOutsideMsoNote&>(*first->BoundShape()->Object).Runs[0];
  // Size20 is in twentieths of a point: 160 / 20 = 8 points.
  EXPECT_EQ(s.fonts[run.Font]->Attr.Size20, 160);
  EXPECT_EQ(static_cast<TShapeOutsideMsoNote&>(*second->BoundShape()->Object).Runs[0].Font, run.Font);
  EXPECT_EQ(ErrorOf([&] { first->SetMacro(u"M"); }), "Notes can not have macros assigned");
}

TEST(DrawingObjects, BasicAndAutoShapeTypes) {
  Sheet s;
  TDrwBasic* basic = s.objects.Basics.Add();
  EXPECT_EQ(basic->GetShapeType(), bstLine);
  basic->SetShapeType(bstArrow);
  EXPECT_EQ(basic->GetShapeType(), bstArrow);
  basic->SetShapeType(bstRectangle);
  // The type is also kept in the first word of the first OBJ sub-record, which has to follow the
  // setter.
  EXPECT_EQ(basic->BoundShape()->ObjSubRecords.GetRec(0)->GetWord(0), otRectangle);

  TDrwAutoShape* autoShape = s.objects.AutoShapes.Add();
  autoShape->SetShapeType(astQuadArrowCallout);
  EXPECT_EQ(autoShape->BoundShape()->ShapeType, 83);
  // Written straight to the field, bypassing the setter, so that only the getter's translation
  // from stored number to enum value is checked.
  autoShape->BoundShape()->ShapeType = 100;
  EXPECT_EQ(autoShape->GetShapeType(), astSun);
  EXPECT_EQ(autoShape->GetFillColor(), 0x08000041);
}

TEST(DrawingObjects, MacroAssignedTwiceReplacesTheSubRecord) {
  Sheet s;
  TDrwBasic* basic = s.objects.Basics.Add();
  basic->SetMacro(u"First");
  basic->SetMacro(u"Second");
  const TBaseRecordStorage& subs = basic->BoundShape()->ObjSubRecords;
  int macros = 0;
  for (int i = 0; i < subs.Count(); ++i) macros += subs.GetRec(i)->RecID() == OBJ_MACRO;
  EXPECT_EQ(macros, 1);
  // The macro sub-record has to go in before OBJ_END, which stays last after both assignments.
  EXPECT_EQ(subs.GetRec(subs.Count() - 1)->RecID(), OBJ_END);
  // The sub-record holds the one-based number from AddMacroName: "First" got 1 and "Second" got 2.
  // Replacing the macro leaves "First" in the name table, hence two names below.
  EXPECT_EQ(subs.GetRec(subs.FindRec(OBJ_MACRO))->GetWord(9), 2);
  EXPECT_EQ(s.names.names.size(), 2u);
}

TEST(DrawingObjects, PictureIdAndName) {
  Sheet s;
  TMSOPicture& pic = s.group.AddPicture();
  // A hundred equal bytes are no real PNG; the load takes the type from its argument.
  vcl::TMemoryStream png(std::vector<uint8_t>(100, 7));
  pic.LoadFromStream(png, u"/some/folder/logo.png", msoblipPNG);
  TDrwPicture* item = s.objects.Pictures.Add();
  // Until a picture is assigned, the name is this placeholder and not an error.
  EXPECT_EQ(item->GetPictureName(), u"[???]");
  // Picture ids are one-based, so with one picture in the group 1 is the only valid id.
  EXPECT_EQ(ErrorOf([&] { item->SetPictureId(2); }), "Picture Id out of range.");
  item->SetPictureId(1);
  EXPECT_EQ(item->GetPictureName(), u"logo.png");
  EXPECT_EQ(item->GetPictureId(), 1);
  EXPECT_EQ(ErrorOf([&] { item->SetPictureName(u"other.png"); }), "Can not find picture: other.png");
}

TEST(Pictures, LoadingChecksTypeAndSize) {
  TEscherGroup group;
  TMSOPicture& pic = group.AddPicture();
  // A null error marks a load that must succeed; ErrorOf returns "no error" when nothing is
  // thrown. The two BMP sizes sit on either side of the limit, and the mixed-case extensions show
  // that case is ignored.
  struct Case {
    const char* name;
    size_t size;
    const char* error;
  } cases[] = {
      {"a.BMP", 32767, nullptr},
      {"b.bmp", 32768, "Bitmap (BMP) pictures can be max 32767 bytes in size"},
      {"c.Png", 10, nullptr},
      {"d.gif", 10, "Unknown picture type GIF"},
  };
  for (const Case& c : cases) {
    std::string path = testing::TempDir() + "/" + c.name;
    std::vector<uint8_t> bytes(c.size, 1);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    std::string error = ErrorOf([&] { pic.LoadFromFile(vcl::Utf8ToWide(path)); });
    EXPECT_EQ(error, c.error ? c.error : "no error") << c.name;
  }
  // The last good load: the mixed-case PNG.
  EXPECT_EQ(pic.Type, msoblipPNG);
  // Needs the file the loop above wrote to the temporary folder.
  pic.LoadFromFile(vcl::Utf8ToWide(testing::TempDir() + "/a.BMP"));
  EXPECT_EQ(pic.Type, msoblipDIB);
  // The 14-byte file header of a BMP is dropped, leaving 32767 - 14 = 32753 bytes.
  EXPECT_EQ(pic.Data.size(), 32767u - 14);
  // The group holds only this picture, loaded as a.BMP, so the name check ignores case and counts
  // the picture's own name too.
  EXPECT_EQ(ErrorOf([&] { pic.SetFilename(vcl::Utf8ToWide(testing::TempDir() + "/a.bmp")); }),
            "A picture with this name already exists.");
}

TEST(Controls, ListBoxItemsSpeakA1) {
  Sheet s;
  TControlListBox* list = s.controls.ListBoxes.Add();
  EXPECT_EQ(list->DisplayName, "ListBox 0");
  EXPECT_EQ(list->GetDestCell(), "$B$2");
  // The two references differ when unset: the destination cell has a default, while reading the
  // source area throws.
  EXPECT_EQ(ErrorOf([&] { list->GetSourceArea(); }), "No source area assigned");
  list->SetSourceArea("A1:A10");
  EXPECT_EQ(list->GetSourceArea(), "$A$1:$A$10");
  EXPECT_EQ(ErrorOf([&] { list->SetDestCell("nowhere"); }), "Invalid cell reference");
  // A rejected reference leaves the previous one in place; the same is checked after each group of
  // failures below.
  EXPECT_EQ(list->GetDestCell(), "$B$2");
  // Columns stop at IV: a cell or an area past it is none, not IV, and the
  // message names the column and the bound.
  struct Past {
    const char* text;
    const char* error;
  };
  // The last case has a column but no row, so it fails as a malformed reference before the column
  // bound is reported.
  for (const Past& p : {Past{"IW1", "Invalid cell reference IW1: Column IW is past IV, the last column of a sheet"},
                        Past{"$IZ$7", "Invalid cell reference $IZ$7: Column IZ is past IV, the last column of a sheet"},
                        Past{"IW", "Invalid cell reference"}})
    EXPECT_EQ(ErrorOf([&] { list->SetDestCell(p.text); }), p.error) << p.text;
  EXPECT_EQ(list->GetDestCell(), "$B$2");
  list->SetDestCell("$IV$3");
  EXPECT_EQ(list->GetDestCell(), "$IV$3");
  EXPECT_EQ(ErrorOf([&] { list->SetSourceArea("A1:"); }), "Invalid area reference");
  for (const Past& p :
       {Past{"IW1:IW5", "Invalid area reference IW1:IW5: Column IW is past IV, the last column of a sheet"},
        Past{"A1:$IZ$5", "Invalid area reference A1:$IZ$5: Column IZ is past IV, the last column of a sheet"}})
    EXPECT_EQ(ErrorOf([&] { list->SetSourceArea(p.text); }), p.error) << p.text;
  EXPECT_EQ(list->GetSourceArea(), "$A$1:$A$10");
  // The bound is inclusive: an area ending in IV itself is accepted.
  list->SetSourceArea("IU1:IV5");
  EXPECT_EQ(list->GetSourceArea(), "$IU$1:$IV$5");

  TControlButton* button = s.controls.Buttons.Add();
  EXPECT_EQ(button->GetText(), u"Button");
  button->SetMacroName(u"Go");
  EXPECT_EQ(button->GetMacroName(), u"Go");
  // Setting the same macro again registers its name again, and the name table refuses the
  // duplicate.
  EXPECT_EQ(ErrorOf([&] { button->SetMacroName(u"Go"); }), "Name already exists");
}

TEST(Controls, ClearingRemovesTheShapes) {
  Sheet s;
  s.controls.ListBoxes.Add();
  s.controls.ComboBoxes.Add();
  s.controls.CheckBoxes.Add();
  s.objects.Texts.Add();
  EXPECT_EQ(s.drawing.GetShapeCount(), 4);
  // An id that matches no item is ignored without an error.
  s.controls.CheckBoxes.DeleteById(99);
  EXPECT_EQ(s.controls.CheckBoxes.Count(), 1);
  s.controls.Clear();
  // Clearing the controls leaves the text box, as it belongs to the other set of collections on
  // the same drawing.
  EXPECT_EQ(s.drawing.GetShapeCount(), 1);
  EXPECT_EQ(s.controls.ListBoxes.Count() + s.controls.ComboBoxes.Count() + s.controls.CheckBoxes.Count(), 0);
  s.objects.Clear();
  EXPECT_EQ(s.drawing.GetShapeCount(), 0);
  // Removing the last shape also unregisters the drawing: its id falls back to 0.
  EXPECT_EQ(s.drawing.DrawingId(), 0);
}
