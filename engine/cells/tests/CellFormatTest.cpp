// Cell formats and number formats: the default table, bit-field accessors and
// their used-attribute rules, use counts, and the XF/FORMAT records, with
// xlrd reading back what was written.
#include <gtest/gtest.h>

#include "engine/cells/CellFormat.h"
#include "XlrdCheck.h"

using namespace xls;

namespace {

// Parses each written body back with a fresh TNumberFormats, so an entry in the map shows that
// writer and reader agree on the layout for version v. A std::map sorts by id, so the order of the
// records is not checked here.
std::map<int, std::u16string> WrittenFormats(const TCellFormats& xfs, TExcelVersion v) {
  std::map<int, std::u16string> out;
  xfs.WriteFORMATs([&](uint16_t id, const std::vector<uint8_t>& b) {
    EXPECT_EQ(id, 0x041E);
    TNumberFormats nf;
    nf.ReadFORMAT(b.data(), b.size(), v);
    int key = GetU16(b.data());
    out[key] = nf.GetById(key)->Value;
  }, v);
  return out;
}

// Gives two upper-case digits and a space for each byte. The last byte has its space too, so
// expected strings must end in one. buf holds exactly the digits, the space and the terminator.
std::string Hex(const std::vector<uint8_t>& b) {
  std::string s;
  char buf[4];
  for (uint8_t c : b) {
    std::snprintf(buf, sizeof buf, "%02X ", c);
    s += buf;
  }
  return s;
}

}  // namespace

TEST(CellFormats, NewTableHoldsTheDefaultsAndBuiltIns) {
  TXFonts fonts;
  TCellFormats xfs(&fonts);
  ASSERT_EQ(xfs.Count(), 21);
  EXPECT_EQ(xfs.FixedCount, 21);
  // The last two bytes form the word 0x20C0, which holds both pattern colours: the low seven bits
  // give 64 and the next seven give 65, the automatic ones.
  EXPECT_EQ(Hex(xfs[15]->WriteBIFF8()), "00 00 00 00 01 00 20 00 00 00 00 00 00 00 00 00 00 00 C0 20 ");
  EXPECT_EQ(Hex(xfs[1]->WriteBIFF8()), "01 00 00 00 F5 FF 20 00 00 F4 00 00 00 00 00 00 00 00 C0 20 ");
  EXPECT_EQ(xfs[20]->NumberFormatId(), 9);
  EXPECT_EQ(xfs.NumberFormats.Count(), 50);
  // NextId is the highest id taken, not the one to hand out: it is 49 here, and the first new mask
  // gets 50.
  EXPECT_EQ(xfs.NumberFormats.NextId, 49);
  // Of the 50 table entries five are written; built-ins that nothing uses stay out of the file.
  auto written = WrittenFormats(xfs, xvExcel97);
  EXPECT_EQ(written, (std::map<int, std::u16string>{{9, u"0%"},
                                                    {42, u"_($* #,##0_);_($* (#,##0);_($* \"-\"_);_(@_)"},
                                                    {43, u"_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"??_);_(@_)"},
                                                    {44, u"_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"??_);_(@_)"},
                                                    {45, u"mm:ss"}}));
  // FAIL() is reached when nothing is thrown. Filling a table twice would shift the fixed XF
  // numbers, so AddDefaults has to refuse a table that has entries.
  try {
    xfs.AddDefaults();
    FAIL();
  } catch (const EXLSError& e) {
    EXPECT_STREQ(e.what(), "Add default formats when not empty.");
  }
  // An XF without a table has nowhere to look masks up: setting one throws, while reading gives an
  // empty string.
  TCellFormat free(nullptr);
  EXPECT_THROW(free.SetNumberFormat(u"0"), EXLSError);
  EXPECT_EQ(free.GetNumberFormat(), u"");
}

TEST(NumberFormats, MasksGetIdsAndGoWithTheirLastUser) {
  TXFonts fonts;
  TCellFormats xfs(&fonts);
  TNumberFormats& nf = xfs.NumberFormats;
  EXPECT_EQ(TNumberFormats::MaskHash(u""), 0);
  EXPECT_EQ(TNumberFormats::MaskHash(u"0"), 0x0600);
  // Each FindOrAddMask call counts one use, whether it adds the mask or finds it. "0.000" is asked
  // for twice, so it has two uses and needs two releases before id 50 goes.
  EXPECT_EQ(nf.FindOrAddMask(u"0.000")->Id, 50);
  EXPECT_EQ(nf.FindOrAddMask(u"0.0000")->Id, 51);
  EXPECT_EQ(nf.FindOrAddMask(u"0.000")->Id, 50);
  EXPECT_EQ(nf.GetById(50)->UseCount, 2);
  nf.Release(50);
  nf.Release(50);
  EXPECT_EQ(nf.IndexOfId(50), -1);
  // Built-ins stay whatever is released; a found built-in becomes used.
  nf.Release(14);
  EXPECT_EQ(nf.FindOrAddMask(u"m/d/yy")->Id, 14);
  // Uses of a built-in are not counted: the number is still 0 after a release and a find. IsUnused
  // therefore can't go by UseCount alone.
  EXPECT_EQ(nf.GetById(14)->UseCount, 0);
  EXPECT_FALSE(TNumberFormats::IsUnused(*nf.GetById(14)));
  EXPECT_EQ(nf.IndexOfMask(u""), 0);
  EXPECT_EQ(nf.IndexOfId(-1), -1);
  // An unknown id is an error for both AddUse and Release; neither adds an entry for it.
  try {
    nf.AddUse(77);
    FAIL();
  } catch (const EXLSError& e) {
    EXPECT_STREQ(e.what(), "Can not find number format# 77");
  }
  EXPECT_THROW(nf.Release(77), EXLSError);
  // Ids stay ascending whatever order a file gives them in.
  nf.AddWithId(u"x", 300, 1);
  // A lower id that arrives late must not pull NextId down. It stays at 300, so the next new mask
  // gets 301 and can't collide with an id from the file.
  nf.AddWithId(u"y", 200, 1);
  EXPECT_EQ(nf.GetById(200)->Value, u"y");
  EXPECT_EQ(nf.GetById(300)->Value, u"x");
  EXPECT_EQ(nf.NextId, 300);
  EXPECT_EQ(nf.FindOrAddMask(u"z")->Id, 301);
  // A mask read from a file keeps the file's use: it outlives every cell user.
  nf.AddWithId(u"0.0", 164, 1);
  // The count goes from 1 (the file) to 2 (this user) and back to 1. The mask is found by its
  // text, so it keeps id 164 although NextId is already past 300.
  EXPECT_EQ(nf.FindOrAddMask(u"0.0")->Id, 164);
  nf.Release(164);
  EXPECT_EQ(nf.GetById(164)->UseCount, 1);
}

// Follows one XF through several masks. Every change has to take a use of the new mask and return
// the use of the old one, or the table would keep dead entries or lose live ones.
TEST(CellFormat, SetNumberFormatGivesTheOldMaskBack) {
  TXFonts fonts;
  TCellFormats xfs(&fonts);
  TCellFormat xf(&xfs);
  xf.SetNumberFormat(u"0.000");
  xf.SetNumberFormat(u"0.0000");
  // Id 50 had this XF as its single user and goes with the change. The second mask sits at 51.
  EXPECT_EQ(xfs.NumberFormats.IndexOfId(50), -1);
  EXPECT_EQ(xf.GetNumberFormat(), u"0.0000");
  // An invalid mask leaves the XF and every count as they were.
  EXPECT_THROW(xf.SetNumberFormat(std::u16string(256, u'0')), EXLSError);
  EXPECT_EQ(xf.GetNumberFormat(), u"0.0000");
  EXPECT_EQ(xfs.NumberFormats.GetById(51)->UseCount, 1);
  // The empty mask maps to id 0. Id 51 loses its last user, which brings the table back to its 50
  // built-ins.
  xf.SetNumberFormat(u"");
  EXPECT_EQ(xf.NumberFormatId(), 0);
  EXPECT_EQ(xfs.NumberFormats.Count(), 50);
  // Masks outside the code page keep their characters.
  xf.SetNumberFormat(u"0 \"\u20AC\u0416\"");
  EXPECT_EQ(xf.GetNumberFormat(), u"0 \"\u20AC\u0416\"");
}

TEST(CellFormat, AccessorsKeepTheirBitsAndUsedFlags) {
  TCellFormat xf(nullptr);
  // Upward angles are stored as they are, downward ones as 90 minus the angle: -45 gives 90 + 45 =
  // 135. Angles out of range are cut first, 120 to 90 and -120 to -90, stored as 180. 300 becomes
  // 255, the mark for stacked text, which reads back unchanged.
  struct {
    int in, stored, read;
  } rotations[] = {{-45, 135, -45}, {300, 255, 255}, {120, 90, 90}, {-120, 180, -90}, {0, 0, 0}, {90, 90, 90}};
  for (auto r : rotations) {
    xf.SetRotation(r.in);
    EXPECT_EQ(xf.XFData[7], r.stored) << r.in;
    EXPECT_EQ(xf.Rotation(), r.read) << r.in;
  }
  // The automatic colour 64 leaves an unfilled XF unfilled. A real colour such as 10 switches the
  // pattern to 1, sets the back colour to 9 and raises the used flag for the fill, bit 0x40 of
  // byte 9.
  xf.SetFillPatternForeColor(64);
  EXPECT_EQ(xf.FillPattern(), 0);
  EXPECT_EQ(xf.FillPatternBackColor(), 64);
  xf.SetFillPatternForeColor(10);
  EXPECT_EQ(xf.FillPattern(), 1);
  EXPECT_EQ(xf.FillPatternBackColor(), 9);
  EXPECT_EQ(xf.XFData[9] & 0x40, 0x40);
  // The flag is down again once the pattern is 0 and both colours are automatic. Setting 64 while
  // the pattern is 0 doesn't switch the fill back on.
  xf.SetFillPattern(0);
  xf.SetFillPatternForeColor(64);
  xf.SetFillPatternBackColor(64);
  EXPECT_EQ(xf.XFData[9] & 0x40, 0);
  xf.SetFormatOptions(foShrinkToFit);
  EXPECT_EQ(xf.FormatOptions(), foShrinkToFit);
  // The setter replaces the whole set of options: shrink is gone once wrap is set.
  xf.SetFormatOptions(foWrapText);
  EXPECT_EQ(xf.FormatOptions(), foWrapText);
  // Bit 0x20 of byte 9 is the used flag for borders. It falls with the diagonal style here because
  // no other border is set yet.
  xf.SetBorderDiagStyle(3);
  EXPECT_EQ(xf.XFData[9] & 0x20, 0x20);
  xf.SetBorderDiagStyle(0);
  EXPECT_EQ(xf.XFData[9] & 0x20, 0);
  // Neighbouring fields that straddle bytes stay apart.
  xf.SetBorderLeftColor(0x7F);
  xf.SetBorderRightColor(0x15);
  xf.SetBorderDiagLines(dlUp);
  xf.SetBorderTopColor(0x33);
  // 0x7F fills all seven bits of a colour, so a shift or mask that is one bit off would show up in
  // a neighbouring field. The reads come after the last write for the same reason.
  xf.SetBorderBottomColor(0x7F);
  xf.SetBorderDiagColor(0x11);
  xf.SetBorderBottomStyle(cbsSlantedDashDot);
  EXPECT_EQ(xf.BorderLeftColor(), 0x7F);
  EXPECT_EQ(xf.BorderRightColor(), 0x15);
  EXPECT_EQ(xf.BorderDiagLines(), dlUp);
  EXPECT_EQ(xf.BorderTopColor(), 0x33);
  EXPECT_EQ(xf.BorderBottomColor(), 0x7F);
  EXPECT_EQ(xf.BorderDiagColor(), 0x11);
  EXPECT_EQ(xf.BorderBottomStyle(), cbsSlantedDashDot);
  EXPECT_EQ(xf.BorderLeftStyle(), 0);
  // 31 doesn't fit the four bits of the indent and comes back as 15; the surplus bit must not
  // reach the options beside it.
  xf.SetIndent(0x1F);
  EXPECT_EQ(xf.Indent(), 0xF);
  xf.SetProtection(cpHidden);
  EXPECT_EQ(xf.Protection(), cpHidden);
  // Protection takes the two lowest bits of this word; the other fourteen must still be zero.
  EXPECT_EQ(GetU16(xf.XFData + 4) & ~0x3, 0);
}

TEST(CellFormat, BIFF5RecordsRoundTrip) {
  TXFonts fonts;
  TCellFormats xfs(&fonts);
  // Font 3, format 14, locked, centred+wrap, vertical top, orientation 2,
  // used flags, pattern 5 with colours 10/65, borders with colours.
  std::vector<uint8_t> body = {0x03, 0x00, 0x0E, 0x00, 0x01, 0x00, 0x0A, 0x7E,
                               0x8A, 0x20, 0x45, 0xE3, 0x1A, 0x19, 0x8C, 0x09};
  TCellFormat xf(&xfs);
  xf.ReadBIFF5(body.data(), body.size());
  EXPECT_EQ(xf.FontIndex(), 3);
  EXPECT_EQ(xf.NumberFormatId(), 14);
  EXPECT_EQ(xf.HorizAlignment(), 2);
  // Orientation is the low two bits of byte 7: 0x7E gives 2, which is turned into 90 degrees. The
  // used flags fill the rest of that byte.
  EXPECT_EQ(xf.Rotation(), 90);
  EXPECT_EQ(xf.FillPattern(), 5);
  EXPECT_EQ(xf.FillPatternForeColor(), 10);
  EXPECT_EQ(xf.FillPatternBackColor(), 64);  // 65 reads as automatic
  // The raw bits keep 65 and only the accessor reports 64. Were 65 replaced on reading, the bytes
  // written back below would differ.
  EXPECT_EQ((GetU16(xf.XFData + 18) >> 7) & 0x7F, 65);
  // The bottom style shares a word with the pattern: 0xE345 shifted right by six ends in 5. The
  // other three lie three bits apart in 0x191A: 2, 3 and 4.
  EXPECT_EQ(xf.BorderBottomStyle(), 5);
  EXPECT_EQ(xf.BorderTopStyle(), 2);
  EXPECT_EQ(xf.BorderLeftStyle(), 3);
  EXPECT_EQ(xf.BorderRightStyle(), 4);
  EXPECT_EQ(Hex(xf.WriteBIFF5()), Hex(body));
  // A BIFF5 body has 16 bytes and a BIFF8 body 20, so 15 and 16 are each too short for their
  // reader.
  EXPECT_THROW(xf.ReadBIFF5(body.data(), 15), EXLSError);
  EXPECT_THROW(xf.ReadBIFF8(body.data(), 16), EXLSError);
  int before = xfs.Count();
  EXPECT_THROW(xfs.ReadXF(body.data(), 10, xvExcel97), EXLSError);
  // A refused record must leave no half-read XF behind, since later XFs are known by their
  // position.
  EXPECT_EQ(xfs.Count(), before);
}

TEST(CellFormat, UnknownFormatIdsLoadAsGeneral) {
  TXFonts fonts;
  TCellFormats xfs(&fonts);
  // Clear also takes the default XFs away, so the XF read below is number 0. The built-in masks
  // have to be put back by hand.
  xfs.Clear();
  xfs.NumberFormats.AddBuiltIns();
  std::vector<uint8_t> body(20, 0);
  PutU16(body.data() + 2, 177);
  xfs.ReadXF(body.data(), body.size(), xvExcel97);
  ASSERT_EQ(xfs.Count(), 1);
  EXPECT_EQ(xfs[0]->GetNumberFormat(), u"General");
  // The missing id gets an entry of its own with the text General and one use, so the XF keeps 177
  // rather than being moved to id 0.
  EXPECT_EQ(xfs.NumberFormats.GetById(177)->UseCount, 1);
}

TEST(CellFormat, BIFF4FormatsAreNumberedByOrder) {
  TXFonts fonts;
  TCellFormats xfs(&fonts);
  xfs.Clear();
  xfs.NumberFormats.AddBuiltIns();
  // Reading: the index word means nothing; General never replaces id 0, a
  // known mask keeps its id, another one gets the next free id, and the XFs
  // name them by position.
  for (const char* mask : {"General", "0.00", "yyyy-mm-dd", "#,##0", "yyyy-mm-dd"}) {
    TRecordWriter w;
    w.U16(0);
    w.U8(static_cast<unsigned>(std::strlen(mask)));
    w.Bytes(mask, std::strlen(mask));
    xfs.NumberFormats.ReadFORMAT(w.Body.data(), w.Body.size(), xvExcel40);
  }
  EXPECT_EQ(xfs.NumberFormats.GetById(0)->Value, u"");
  EXPECT_EQ(xfs.NumberFormats.GetById(2)->Value, u"0.00");
  EXPECT_EQ(xfs.NumberFormats.GetById(50)->Value, u"yyyy-mm-dd");
  std::vector<int> ids;
  // Position 5 lies past the five masks read and falls back to id 0.
  for (int pos = 0; pos < 6; ++pos) ids.push_back(xfs.NumberFormats.IdOfReadPosition(pos));
  EXPECT_EQ(ids, (std::vector<int>{0, 2, 50, 3, 50, 0}));
  std::vector<uint8_t> xf4(12, 0);
  // Byte 1 of this 12-byte record is a position, not an id: 2 names the third mask read, which has
  // id 50.
  xf4[1] = 2;
  xfs.ReadXF(xf4.data(), xf4.size(), xvExcel40);
  EXPECT_EQ(xfs[0]->GetNumberFormat(), u"yyyy-mm-dd");
  // Writing: General first, then the used ids; each XF names its position.
  TXFonts fonts2;
  TCellFormats book(&fonts2);
  // The copy becomes XF 21, behind the 21 defaults, and its new mask gets id 50.
  TCellFormat* xf = book.AddCopyOf(*book[15]);
  xf->SetNumberFormat(u"0.000");
  std::vector<std::string> masks;
  book.WriteFORMATs([&](uint16_t id, const std::vector<uint8_t>& b) {
    EXPECT_EQ(id, 0x041E);
    masks.emplace_back(b.begin() + 3, b.end());
    // The index word has to count up from 0, because the XFs written below refer to a mask by this
    // number.
    EXPECT_EQ(GetU16(b.data()), masks.size() - 1);
  }, xvExcel40);
  EXPECT_EQ(masks, (std::vector<std::string>{"General", "0%", "_($* #,##0_);_($* (#,##0);_($* \"-\"_);_(@_)",
                                             "_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"??_);_(@_)",
                                             "_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"??_);_(@_)", "mm:ss",
                                             "0.000"}));
  std::vector<std::vector<uint8_t>> bodies;
  book.WriteXFs([&](uint16_t id, const std::vector<uint8_t>& b) {
    EXPECT_EQ(id, 0x0443);
    bodies.push_back(b);
  }, xvExcel40);
  ASSERT_EQ(bodies.size(), 22u);
  EXPECT_EQ(bodies[15][1], 0);   // General
  EXPECT_EQ(bodies[20][1], 1);   // 0%
  EXPECT_EQ(bodies[16][1], 2);   // id 42
  EXPECT_EQ(bodies[21][1], 6);   // the custom mask
  // The fill word holds the automatic pattern colours (0x18, 0x19).
  EXPECT_EQ(Hex(bodies[15]), "00 00 01 00 20 08 00 CE 00 00 00 00 ");
}

namespace {

// What xlrd must read for an XF we wrote.
std::string ExpectedXF(const TCellFormat& x, int i, TExcelVersion v) {
  char buf[256];
  int rot = x.XFData[7];
  // BIFF5 has no free angles, only four orientations. A stored 135, which is -45 degrees, isn't
  // above 135 and so is expected as 90; anything from 136 to 254 becomes 180.
  if (v == xvExcel50) rot = rot == 255 ? 255 : rot > 135 ? 180 : rot > 45 ? 90 : 0;
  int styles[4] = {x.BorderLeftStyle(), x.BorderRightStyle(), x.BorderTopStyle(), x.BorderBottomStyle()};
  // BIFF5 has three bits for a line style, so a style above 7 loses its top bit.
  if (v == xvExcel50)
    for (int& s : styles) s &= 7;
  // The order of the fields must match the X lines. Indent and shrink are expected as 0 in BIFF5.
  // The back colour is taken from the raw word because the accessor would turn 65 into 64. The
  // division and the shift bring the second flag of a pair down to 0 or 1.
  std::snprintf(buf, sizeof buf, "X %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d", i,
                x.FontIndex(), x.NumberFormatId(), x.HorizAlignment(), x.VertAlignment(), rot,
                v == xvExcel97 ? x.Indent() : 0, v == xvExcel97 ? (x.FormatOptions() & foShrinkToFit) / 2 : 0,
                x.FormatOptions() & foWrapText, styles[0], styles[1], styles[2], styles[3], x.BorderLeftColor(),
                x.BorderRightColor(), x.BorderTopColor(), x.BorderBottomColor(), x.FillPattern(),
                x.FillPatternForeColor(), (GetU16(x.XFData + 18) >> 7) & 0x7F, x.Protection() & cpLocked,
                (x.Protection() & cpHidden) >> 1);
  return buf;
}

}  // namespace

TEST(CellFormat, XlrdReadsTheFontsFormatsAndXFsWeWrite) {
  // Both versions get the same fonts and XFs; what the older layout can't hold is allowed for in
  // ExpectedXF.
  for (TExcelVersion v : {xvExcel97, xvExcel50}) {
    TXFonts fonts;
    TCellFormats xfs(&fonts);
    TXFont* f = fonts.Add();
    f->Name = u"Courier New";
    f->Attr.Size20 = 280;
    f->Attr.Style = xfsBold | xfsItalic;
    f->Attr.Color = 12;
    f->Attr.Underline = xulDoubleAccount;
    f->Attr.SubSuperScript = xssSuperscript;
    f->Attr.Family = 3;
    f->Attr.Charset = 0;
    TCellFormat* a = xfs.AddCopyOf(*xfs[15]);
    a->SetFontIndex(5);
    a->SetNumberFormat(u"0.000");
    a->SetHorizAlignment(3);
    a->SetVertAlignment(1);
    a->SetRotation(-45);
    a->SetFormatOptions(foWrapText);
    a->SetBorderLeftStyle(cbsThin);
    a->SetBorderRightStyle(cbsThick);
    a->SetBorderTopStyle(cbsDouble);
    a->SetBorderBottomStyle(cbsHair);
    a->SetBorderLeftColor(10);
    a->SetBorderRightColor(12);
    a->SetBorderTopColor(17);
    a->SetBorderBottomColor(20);
    a->SetFillPattern(3);
    a->SetFillPatternForeColor(13);
    a->SetFillPatternBackColor(14);
    a->SetProtection(cpLocked | cpHidden);
    TCellFormat* b = xfs.AddCopyOf(*xfs[15]);
    // This mask is set second and so takes id 51. Its accented letters must survive the file and
    // come back from xlrd as the UTF-8 bytes C3 A9.
    b->SetNumberFormat(u"[h]:mm \"\u00E9t\u00E9\"");
    b->SetRotation(255);
    b->SetIndent(3);
    b->SetFormatOptions(foShrinkToFit);
    b->SetHorizAlignment(1);
    b->SetProtection(0);

    test::TestWorkbook book(v);
    // Fonts and formats go out before the XFs, which refer to both by number.
    fonts.WriteFONTs(book.Globals(), v);
    xfs.WriteFORMATs(book.Globals(), v);
    xfs.WriteXFs(book.Globals(), v);
    // One cell for each XF from 15 up. The C lines then show that a cell still reaches its XF by
    // number: XF 21 belongs to cell 6.
    for (int i = 15; i < xfs.Count(); ++i) book.Number(i - 15, 0, i);
    std::string out = book.Xlrd();
    SCOPED_TRACE(out);
    auto fontLines = test::Lines(out, "F ");
    ASSERT_EQ(fontLines.size(), 6u);
    // The size is in twentieths of a point, so 280 is 14 points. Underline 34 is 0x22, double
    // accounting.
    EXPECT_EQ(fontLines[5], "F 5 Courier New 280 1 1 34 12 1 3 0 0");
    EXPECT_EQ(fontLines[0], "F 0 Arial 200 0 0 0 8 0 2 0 0");
    EXPECT_EQ(test::Lines(out, "M 50 "), (std::vector<std::string>{"M 50 0.000"}));
    EXPECT_EQ(test::Lines(out, "M 51 "), (std::vector<std::string>{"M 51 [h]:mm \"\xC3\xA9t\xC3\xA9\""}));
    auto xfLines = test::Lines(out, "X ");
    ASSERT_EQ(xfLines.size(), static_cast<size_t>(xfs.Count()));
    for (int i = 0; i < xfs.Count(); ++i) EXPECT_EQ(xfLines[i], ExpectedXF(*xfs[i], i, v));
    std::vector<std::string> cells;
    for (int i = 15; i < xfs.Count(); ++i) cells.push_back("C " + std::to_string(i - 15) + " 0 " + std::to_string(i));
    EXPECT_EQ(test::Lines(out, "C "), cells);
  }
}
