// Formatted objects: copy-on-change keeps XFs and fonts shared and counted,
// and notifying objects report each move once.
#include <gtest/gtest.h>

#include <memory>

#include "engine/cells/FormattedObject.h"

using namespace xls;

namespace {

// The order of the members matters: xfs is built with the address of fonts, and members are
// destroyed in reverse, so the fonts outlive the XFs that refer to them.
struct Book {
  TXFonts fonts;
  TCellFormats xfs{&fonts};
};

// A formatted object that gives its XF back when it goes, as cells do.
struct Owned : TFormattedObject {
  using TFormattedObject::TFormattedObject;
  // The XF table must still be alive here, so each test declares its Book before its cells.
  ~Owned() override { GiveUpFormat(); }
};

// OwnerIndex supplies the number passed to OnChange, and the counter shows how often Changed was
// called. Unlike Owned, this type does not give its XF back when destroyed.
struct Column : TFormattedObjectNotify {
  Column(TCellFormats* f, int xf, int col) : TFormattedObjectNotify(f, xf), Col(col) {}
  int OwnerIndex() const override { return Col; }
  void Changed() override { ++changed; }
  int Col;
  int changed = 0;
};

}  // namespace

TEST(FormattedObject, SettingTheCurrentValueChangesNothing) {
  Book b;
  Owned cell(&b.xfs, 15);
  cell.SetBorderTopStyle(cbsNone);
  // Ten points is the current size, and 0 and -4 are ignored, so none of the three calls may
  // create a font or an XF.
  cell.SetFontSize(10);
  cell.SetFontSize(0);
  cell.SetFontSize(-4);
  cell.SetNumberFormat(u"");
  cell.SetRotation(0);
  cell.SetFontName(u"arial");  // the same font under case-blind names
  EXPECT_EQ(b.xfs.Count(), 21);
  EXPECT_EQ(b.fonts.Count(), 5);
  EXPECT_EQ(cell.FormatIndex(), 15);
  // Index 500 is past the 21 XFs, so the object takes the default XF and counts as unformatted.
  Owned far(&b.xfs, 500);
  EXPECT_EQ(far.FormatIndex(), 15);
  EXPECT_FALSE(far.IsFormatted());
  // A file with fewer than 16 XFs: the default is XF 0.
  Book small;
  small.xfs.Clear();
  small.xfs.NumberFormats.AddBuiltIns();
  std::vector<uint8_t> xf(20, 0);
  for (int i = 0; i < 3; ++i) small.xfs.ReadXF(xf.data(), xf.size(), xvExcel97);
  small.xfs.FixCount();
  // Index 15 is asked for, but the table ends at 2.
  TFormattedObject fallback(&small.xfs, 15);
  EXPECT_EQ(fallback.FormatIndex(), 0);
}

TEST(FormattedObject, SharedBoldXFAndFontGoWithTheirLastUser) {
  Book b;
  Owned c1(&b.xfs, 15), c2(&b.xfs, 15);
  // The bold font is new, and an XF pointing to it is new too, so both tables grow by one.
  c1.SetFontStyle(xfsBold);
  EXPECT_EQ(b.xfs.Count(), 22);
  EXPECT_EQ(b.fonts.Count(), 6);
  c2.SetFontStyle(xfsBold);
  EXPECT_EQ(b.xfs.Count(), 22);
  EXPECT_EQ(c1.Format, c2.Format);
  // One count for each object. The XF can go when the last of them leaves it.
  EXPECT_EQ(c1.Format->UseCount, 2);
  EXPECT_TRUE(c1.IsFormatted());
  EXPECT_TRUE(c1.GetFont()->Bold());
  c1.SetFontStyle(0);
  EXPECT_EQ(c1.FormatIndex(), 15);
  // c2 still holds the bold XF, and that XF holds the font, so neither may go yet. When c2 leaves
  // too, the counts return to 21 and 5.
  EXPECT_EQ(b.fonts.Count(), 6);
  c2.SetFontStyle(0);
  EXPECT_EQ(b.xfs.Count(), 21);
  EXPECT_EQ(b.fonts.Count(), 5);
}

// Every third object starts on XF 1 and the rest on XF 15, so both the default and another fixed
// XF are left and must survive.
TEST(FormattedObject, FixedXFsStayAndCountsBalanceOverManyObjects) {
  Book b;
  std::vector<std::unique_ptr<Owned>> cells;
  for (int i = 0; i < 200; ++i) cells.push_back(std::make_unique<Owned>(&b.xfs, i % 3 == 0 ? 1 : 15));
  for (int i = 0; i < 200; ++i) {
    auto& c = *cells[i];
    // The setters cycle with different periods, so the objects pass through many XFs, some shared
    // and some not. The rotation runs from -90 to 89.
    c.SetNumberFormat(i % 2 ? u"0.000" : u"#,##0.0");
    c.SetFontSize(8 + i % 5);
    c.SetFontColor(10 + i % 3);
    c.SetFillPatternForeColor(20 + i % 4);
    c.SetBorderBottomColor(i % 7);
    c.SetRotation(i % 180 - 90);
  }
  EXPECT_GT(b.xfs.Count(), 21);
  EXPECT_GT(b.fonts.Count(), 5);
  // Moving to a fixed XF and back, and failing setters, leave no drift.
  for (auto& c : cells) {
    // The 300-character format is refused, and the failed call must not leave a use counted, or
    // the totals below would be too high.
    EXPECT_THROW(c->SetNumberFormat(std::u16string(300, u'#')), EXLSError);
    c->SetFormatIndex(15);
  }
  EXPECT_EQ(b.xfs.Count(), 21);
  EXPECT_EQ(b.fonts.Count(), 5);
  EXPECT_EQ(b.xfs.NumberFormats.Count(), 50);
  // Objects that began on XF 1 changed their font, but the shared XF itself must still point to
  // font 1.
  EXPECT_EQ(b.xfs[1]->FontIndex(), 1);
  // The cells now give up a fixed XF, which must not shrink the table below its 21 entries.
  cells.clear();
  EXPECT_EQ(b.xfs.Count(), 21);
}

TEST(FormattedObject, NotifyingObjectsReportEachMoveOnce) {
  Book b;
  Column col(&b.xfs, 15, 7);
  std::vector<std::pair<TCellFormat*, int>> seen;
  TFormattedObjectNotify::ChangeEvent report = [&](TCellFormat* xf, int owner) { seen.emplace_back(xf, owner); };
  // OnChange holds a pointer to the function object, so report has to stay alive for as long as
  // the column may change.
  col.OnChange = &report;
  col.SetBorderBottomColor(12);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, col.Format);
  EXPECT_EQ(seen[0].second, 7);
  EXPECT_EQ(col.changed, 1);
  col.SetFontUnderline(xulSingle);  // a font change moves the XF too
  EXPECT_EQ(seen.size(), 2u);
  col.SetBorderBottomColor(12);  // no move, no report
  EXPECT_EQ(seen.size(), 2u);
}

TEST(FormattedObject, CellsKeepABoldFontAfterTheirColumnIsReset) {
  Book b;
  Column col(&b.xfs, 15, 2);
  std::vector<std::unique_ptr<Owned>> cells;
  for (int i = 0; i < 3; ++i) cells.push_back(std::make_unique<Owned>(&b.xfs, 15));
  // The sheet gives every cell of the column the column's new XF.
  TFormattedObjectNotify::ChangeEvent follow = [&](TCellFormat* xf, int) {
    // The cells are moved by index and count their own use of the XF, which is what keeps it alive
    // once the column leaves.
    for (auto& c : cells) c->SetFormatIndex(xf->Index);
  };
  col.OnChange = &follow;
  col.SetFontStyle(xfsBold);
  // Unhooked first, or the reset would send the cells back to XF 15 along with the column.
  col.OnChange = nullptr;
  col.SetFontStyle(0);
  EXPECT_EQ(col.FormatIndex(), 15);
  for (auto& c : cells) {
    // Had the font been deleted with the column's reset, this index could point past the table, so
    // it is checked before GetFont uses it.
    ASSERT_LT(c->Format->FontIndex(), b.fonts.Count());
    EXPECT_TRUE(c->GetFont()->Bold());
  }
  cells.clear();
  EXPECT_EQ(b.xfs.Count(), 21);
  EXPECT_EQ(b.fonts.Count(), 5);
}

TEST(FormattedObject, ApplyFormatAndFontsFromTheWindowingSystem) {
  Book b;
  Owned cell(&b.xfs, 15);
  // x is built outside the table, so ApplyFormat must find or add an equal entry. The second
  // object ends on the same XF as the first.
  TCellFormat x(&b.xfs);
  x.Assign(*b.xfs[15]);
  x.SetHorizAlignment(2);
  cell.ApplyFormat(x);
  EXPECT_EQ(cell.HorizAlignment(), 2);
  Owned other(&b.xfs, 15);
  other.ApplyFormat(x);
  EXPECT_EQ(other.Format, cell.Format);
  TFont out;
  cell.AssignFontTo(out);
  EXPECT_EQ(out.Name, u"Arial");
  EXPECT_EQ(out.Size, 10);
  TFont win;
  win.Name = u"Verdana";
  win.Size = 12;
  win.Bold = true;
  TXFont* f = b.fonts.FindOrAddTFont(win);
  cell.SetFont(*f);
  EXPECT_EQ(cell.FontName(), u"Verdana");
  // Sizes are kept in twentieths of a point: 12 * 20 = 240.
  EXPECT_EQ(cell.FontSize20(), 240);
}
