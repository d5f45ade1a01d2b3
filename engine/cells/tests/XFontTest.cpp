// Fonts: the table's defaults and reserved index 4, equality, colours, use
// counting and the FONT record layouts of each file version.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/cells/XFont.h"
#include "platform/testsupport/TestSupport.h"

using namespace xls;

namespace {

// Taking ints lets the expected bytes be written as numbers and characters together, without a
// cast for each.
std::vector<uint8_t> Bytes(std::initializer_list<int> b) { return std::vector<uint8_t>(b.begin(), b.end()); }

// The identifier stored is that of the last record, and it stays unchanged when nothing is
// written.
std::vector<std::vector<uint8_t>> Written(const TXFonts& fonts, TExcelVersion v, uint16_t* id = nullptr) {
  std::vector<std::vector<uint8_t>> out;
  fonts.WriteFONTs([&](uint16_t rid, const std::vector<uint8_t>& body) {
    if (id) *id = rid;
    out.push_back(body);
  }, v);
  return out;
}

}  // namespace

TEST(XFonts, NewTableHasFiveDefaultsAndWritesFour) {
  TXFonts fonts;
  ASSERT_EQ(fonts.Count(), 5);
  EXPECT_EQ(fonts.FixedCount, 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(fonts[i]->Name, u"Arial");
    EXPECT_EQ(fonts[i]->Size(), 10);
    EXPECT_EQ(fonts[i]->Attr.Color, xcBlack);
    EXPECT_EQ(fonts[i]->Index, i);
  }
  uint16_t id = 0;
  auto bodies = Written(fonts, xvExcel97, &id);
  EXPECT_EQ(id, 0x0031);
  // The table holds five fonts, but the one at index 4 is skipped in the file, where that index is
  // reserved.
  ASSERT_EQ(bodies.size(), 4u);
  // Size 0xC8 is 200 twentieths, or 10 points. Weight 0x0190 is 400, 5 is the name length and the
  // 1 after it marks UTF-16 text.
  EXPECT_EQ(bodies[0], Bytes({0xC8, 0, 0, 0, 8, 0, 0x90, 0x01, 0, 0, 0, 2, 0, 0, 5, 1,
                              'A', 0, 'r', 0, 'i', 0, 'a', 0, 'l', 0}));
  EXPECT_THROW(fonts.GetItem(5), vcl::EListError);
}

TEST(XFonts, SizeColourAndEquality) {
  TXFont f;
  f.SetSize(0);
  f.SetSize(-3);
  // Zero and negative sizes are ignored, so the default of 10 points stays.
  EXPECT_EQ(f.Attr.Size20, 200);
  f.Attr.Size20 = 230;
  // 230 twentieths are 11.5 points, and the fraction is cut off.
  EXPECT_EQ(f.Size(), 11);

  TXFont lower;
  lower.Name = u"arial";
  EXPECT_TRUE(lower.Equals(f) == false);  // sizes differ
  lower.Attr.Size20 = 230;
  EXPECT_TRUE(lower.Equals(f));
  TFont win;
  win.Name = u"arial";
  win.Size = 10;
  TXFont arial;
  // Equals ignores case in names, but the comparison with a TFont does not.
  EXPECT_FALSE(arial.EqualsTFont(win, DefaultPalette));  // exact name
  win.Name = u"Arial";
  EXPECT_TRUE(arial.EqualsTFont(win, DefaultPalette));

  // Colours outside the palette take the nearest entry: 0x0000F0 goes to index 10, whose colour is
  // 0x0000FF.
  struct {
    uint32_t color;
    int index;
  } colours[] = {{0x000000, 8},  {0x808000, 49}, {0x808080, 55}, {0xFF00FF, 33}, {0x0000F0, 10},
                 {0xFFFFFE, 9},  {0xC0C0C1, 22}};
  for (auto c : colours) EXPECT_EQ(TColorToExcelColor(c.color, DefaultPalette), c.index) << std::hex << c.color;
  // Nearest follows the palette given.
  TPalette custom = DefaultPalette;
  custom[40] = 0x123456;
  custom[10] = 0x010203;
  // The colour asked for is one step away from the entry placed at 40, so this is a nearest match
  // and not an exact one.
  EXPECT_EQ(TColorToExcelColor(0x123457, custom), 40);

  // Colour indexes past the palette read as automatic, not past the table.
  TXFont odd;
  odd.Attr.Color = 200;
  TFont out;
  odd.AssignToTFont(out, DefaultPalette);
  EXPECT_EQ(out.Color, 0u);
  odd.Attr.Color = 10;
  odd.Attr.Style = xfsBold | xfsItalic;
  odd.Attr.Underline = xulDouble;
  odd.AssignToTFont(out, DefaultPalette);
  EXPECT_EQ(out.Color, 0x0000FFu);
  odd.AssignToTFont(out, custom);
  EXPECT_EQ(out.Color, custom[10]);
  // TFont knows underlining just as on or off, so the double underline arrives as true.
  EXPECT_TRUE(out.Bold && out.Italic && out.Underline && !out.StrikeOut);
}

TEST(XFonts, ChartFontsAreNeverFoundOrDeleted) {
  TXFonts fonts;
  TXFont* chart = fonts.Add();
  chart->Name = u"Chart";
  chart->ChartFont = 1;
  TXFont probe;
  probe.Name = u"Chart";
  // The probe has the same name and attributes, so the ChartFont flag alone keeps the two apart.
  EXPECT_EQ(fonts.IndexOf(probe), -1);
  EXPECT_NE(fonts.FindOrAdd(probe), chart);
  TFont win;
  win.Name = u"Chart";
  EXPECT_NE(fonts.FindOrAddTFont(win), chart);
  int before = fonts.Count();
  fonts.Release(chart);
  // The chart font has no counted use here, yet releasing it must not remove it.
  EXPECT_EQ(fonts.Count(), before);
}

TEST(XFonts, IndexFourIsAlwaysTheFiller) {
  // A file with two fonts: new fonts go to 2, 3, then 5; index 4 is padded.
  TXFonts fonts;
  fonts.Clear();
  for (int i = 0; i < 2; ++i) fonts.Add()->Name = u"File" + std::u16string(1, u'0' + i);
  // The two fonts loaded so far become fixed. The ones added later can be deleted with their last
  // use.
  fonts.FixCount();
  TXFont* a = fonts.Add();
  TXFont* b = fonts.Add();
  TXFont* c = fonts.Add();
  EXPECT_EQ(a->Index, 2);
  EXPECT_EQ(b->Index, 3);
  // Adding the third font first puts a filler at index 4, so the font itself lands on 5.
  EXPECT_EQ(c->Index, 5);
  EXPECT_TRUE(fonts[4]->Filler);
  // The names make the three fonts differ from each other and from the filler.
  a->Name = u"A";
  b->Name = u"B";
  c->Name = u"C";
  // The filler is never handed out even when it matches.
  TXFont arial;
  EXPECT_EQ(fonts.IndexOf(arial), -1);
  std::vector<int> seen;
  fonts.OnRenumber = [&](const std::vector<int>& m) { seen = m; };
  fonts.AddUse(a);
  fonts.Release(a);  // deleted: C moves to 3, never onto 4
  EXPECT_EQ(fonts.Count(), 5);
  EXPECT_EQ(fonts[3]->Name, u"C");
  EXPECT_TRUE(fonts[4]->Filler);
  // The map is read by old index and gives the new one, with -1 for the deleted font. B goes from
  // 3 to 2 and C jumps over the filler from 5 to 3.
  EXPECT_EQ(seen, (std::vector<int>{0, 1, -1, 2, 4, 3}));
  // c still points to the same font after the renumbering; just its index changed.
  fonts.AddUse(c);
  fonts.Release(c);  // the filler is left at the end and goes too
  EXPECT_EQ(fonts.Count(), 3);
  EXPECT_EQ(fonts[2]->Name, u"B");
  EXPECT_EQ(Written(fonts, xvExcel97).size(), 3u);
}

TEST(XFonts, FontRecordsRoundTripInEveryLayout) {
  TXFonts fonts;
  fonts.Clear();
  TXFont* f = fonts.Add();
  f->Name = u"Times New Roman";
  f->Attr.Size20 = 240;
  f->Attr.Style = xfsBold | xfsItalic | xfsStrikeOut;
  f->Attr.Color = 10;
  f->Attr.Underline = xulSingleAccount;
  f->Attr.SubSuperScript = xssSubscript;
  f->Attr.Family = 1;
  f->Attr.Charset = 161;
  TXFont* plain = fonts.Add();
  plain->Attr.Color = 0;  // written as automatic, read back as 0
  for (TExcelVersion v : {xvExcel97, xvExcel50}) {
    uint16_t id = 0;
    auto bodies = Written(fonts, v, &id);
    EXPECT_EQ(id, 0x0031);
    ASSERT_EQ(bodies.size(), 2u);
    // The name has 15 characters. The newer layout has a 16-byte head and two bytes a character,
    // the older one 15 bytes and one a character.
    EXPECT_EQ(bodies[0].size(), v == xvExcel97 ? 16 + 2 * 15u : 15 + 15u);
    EXPECT_EQ(bodies[0][10], 0x21);
    // 0x7FFF is the index for the automatic colour, so a stored 0 changes on the way out and must
    // be turned back on reading.
    EXPECT_EQ(GetU16(bodies[1].data() + 4), 0x7FFF);
    TXFonts back;
    back.Clear();
    for (auto& b : bodies) back.ReadFONT(b.data(), b.size(), v);
    EXPECT_EQ(back[0]->Name, f->Name);
    EXPECT_EQ(back[0]->Attr, f->Attr);
    EXPECT_EQ(back[1]->Attr.Color, 0);
    // Written again byte for byte.
    EXPECT_EQ(Written(back, v), bodies);
  }
  // BIFF4: own identifier, bold and underline as option bits, colour kept.
  uint16_t id = 0;
  auto b4 = Written(fonts, xvExcel40, &id);
  EXPECT_EQ(id, 0x0231);
  EXPECT_EQ(b4[0].size(), 7 + 15u);
  TXFonts back4;
  back4.Clear();
  back4.ReadFONT(b4[0].data(), b4[0].size(), xvExcel40);
  EXPECT_EQ(back4[0]->Name, f->Name);
  EXPECT_EQ(back4[0]->Attr.Style, f->Attr.Style);
  // An option bit can say underlined but not which kind, so the accounting underline comes back as
  // single.
  EXPECT_EQ(back4[0]->Attr.Underline, xulSingle);
  EXPECT_EQ(back4[0]->Attr.Color, 10);
  // BIFF2 has no colour word: the name length sits at offset 4.
  auto b2 = Bytes({0xA0, 0, 0x01, 0, 5, 'C', 'o', 'u', 'r', 'i'});
  back4.ReadFONT(b2.data(), b2.size(), xvExcel21);
  EXPECT_EQ(back4[1]->Name, u"Couri");
  EXPECT_TRUE(back4[1]->Bold());
  EXPECT_EQ(back4[1]->Attr.Size20, 160);
}

TEST(XFonts, ShortOrLyingFontRecordsAreRefused) {
  TXFonts fonts;
  int before = fonts.Count();
  // The name length says 200, but two bytes of text follow. Trusting it would read past the end of
  // the record.
  auto lying = Bytes({0xC8, 0, 0, 0, 8, 0, 0x90, 1, 0, 0, 0, 2, 0, 0, 200, 1, 'A', 0});
  EXPECT_THROW(fonts.ReadFONT(lying.data(), lying.size(), xvExcel97), EXLSError);
  auto tiny = Bytes({0xC8});
  for (TExcelVersion v : {xvExcel21, xvExcel40, xvExcel50, xvExcel97})
    EXPECT_THROW(fonts.ReadFONT(tiny.data(), tiny.size(), v), EXLSError);
  // A refused record must not leave a half-filled font in the table.
  EXPECT_EQ(fonts.Count(), before);
}

namespace {

// Each line is one record, two hex digits to the byte. Empty lines are skipped and an odd last
// character is ignored. A file that can't be opened gives an empty list, which the caller catches
// by checking the count.
std::vector<std::vector<uint8_t>> HexLines(const std::string& path) {
  std::vector<std::vector<uint8_t>> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<uint8_t> b;
    for (size_t i = 0; i + 1 < line.size(); i += 2) b.push_back(static_cast<uint8_t>(std::stoi(line.substr(i, 2), nullptr, 16)));
    if (!b.empty()) out.push_back(b);
  }
  return out;
}

}  // namespace

TEST(XFonts, FontsOfAnotherWriterSurviveALoadAndSave) {
  auto input = HexLines(testsupport::SourcePath("engine/cells/tests/data/xlwt-fonts.hex"));
  ASSERT_EQ(input.size(), 10u);
  TXFonts fonts;
  fonts.Clear();
  for (auto& b : input) fonts.ReadFONT(b.data(), b.size(), xvExcel97);
  fonts.FixCount();
  // Ten records give eleven fonts, because a filler is put at index 4. Later records move up by
  // one: the one at input position 6 is fonts[7].
  ASSERT_EQ(fonts.Count(), 11);
  EXPECT_TRUE(fonts[4]->Filler);
  EXPECT_EQ(fonts[7]->Name, u"Times New Roman");
  EXPECT_EQ(fonts[10]->Attr.Underline, xulSingleAccount);
  auto output = Written(fonts, xvExcel97);
  // The filler is not written, so the records pair up with the input again.
  ASSERT_EQ(output.size(), input.size());
  for (size_t i = 0; i < input.size(); ++i) {
    // Every field byte for byte; the name goes out as UTF-16 where the other
    // writer compressed it to 8 bits.
    EXPECT_EQ(std::vector<uint8_t>(output[i].begin(), output[i].begin() + 15),
              std::vector<uint8_t>(input[i].begin(), input[i].begin() + 15)) << i;
    EXPECT_EQ(output[i][15], 1);
    // The head is 16 bytes in both forms, and each 8-bit character becomes two bytes.
    EXPECT_EQ(output[i].size(), 16 + 2 * (input[i].size() - 16));
  }
}

TEST(XFonts, StringRunsKnowFontsByStableIds) {
  TXFonts fonts;
  TXFont* a = fonts.Add();
  TXFont* b = fonts.Add();
  a->Name = u"A";
  b->Name = u"B";
  // The id is taken before a is deleted. b stands at index 6 now and moves to 5 afterwards, so a
  // stored index would go stale where the id does not.
  uint32_t idB = fonts.FontIdOfIndex(b->Index);
  EXPECT_EQ(fonts.FontIdOfIndex(99), InvalidFontId);
  // One use is counted and given back, so the count falls to zero and the font is deleted.
  fonts.AddFontUse(fonts.FontIdOfIndex(a->Index));
  fonts.ReleaseFontUse(fonts.FontIdOfIndex(a->Index));  // a goes
  EXPECT_EQ(fonts.FontIndexOfId(idB), 5);
  EXPECT_EQ(fonts.FindById(idB), b);
  fonts.ReleaseFontUse(0xDEAD);  // unknown ids are ignored
  fonts.ReleaseFontUse(fonts.FontIdOfIndex(0));  // fixed fonts stay
  // The five default fonts and b remain.
  EXPECT_EQ(fonts.Count(), 6);
}
