// Print settings, page breaks, pane and selection: the record views and the
// records read and written.
#include "engine/sheet/PrintSettings.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/BIFFRecs.h"

using namespace xls;

namespace {

struct Written {
  uint16_t Id;
  std::vector<uint8_t> Body;
};

struct Collect {
  std::vector<Written> Records;
  // The sink holds a pointer to this object, so the Collect must stay in place for as long as the
  // sink is in use.
  TRecordSink Sink() {
    return [this](uint16_t id, const std::vector<uint8_t>& body) { Records.push_back({id, body}); };
  }
};

class PrintSettingsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The defaults have to exist before Reset, because options and starting page live in the
    // records and Reset writes them there.
    Records.MakeDefaults();
    Print.Reset();
  }
  // First word of a default record. The index from FindRec is used without a check, so the
  // identifier must belong to a record MakeDefaults creates.
  uint16_t RecordWord(uint16_t id) const {
    int i = Records.Defaults().FindRec(id);
    return Records.Defaults().GetRec(i)->GetWord(0);
  }
  TRecordStorageSheet Records;
  TPrintSettings Print{&Records};
};

// Each value becomes two bytes, low byte first, as record words are stored: 255 gives FF 00.
// Anything above 16 bits is cut off.
std::vector<uint8_t> Words(std::initializer_list<unsigned> words) {
  std::vector<uint8_t> out;
  for (unsigned w : words) {
    out.push_back(static_cast<uint8_t>(w));
    out.push_back(static_cast<uint8_t>(w >> 8));
  }
  return out;
}

// Copying the bytes avoids reading a double through a pointer that may not be aligned for it. The
// body must hold at least 8 bytes.
double DoubleOf(const std::vector<uint8_t>& body) {
  double v;
  std::memcpy(&v, body.data(), 8);
  return v;
}

}  // namespace

TEST_F(PrintSettingsTest, OptionsGoToSetupWordAndTheFourRecordsByFileIdentifier) {
  // The call replaces the whole set, so leaving out psoPortrait turns the page to landscape. The
  // flags that belong to SETUP sit in the word at offset 10; gridlines, headings and the two
  // centring options each have a record of their own.
  Print.SetOptions(psoGridlines);
  EXPECT_EQ(Records.Setup()->GetWord(10), 0);  // portrait bit cleared
  EXPECT_EQ(RecordWord(0x002B), 1);            // PRINTGRIDLINES
  EXPECT_EQ(RecordWord(0x002A), 0);            // PRINTHEADERS
  EXPECT_EQ(Print.Options(), psoGridlines);

  Print.SetOptions(psoRowColHeading | psoHorizCenter);
  EXPECT_EQ(RecordWord(0x002A), 1);
  EXPECT_EQ(RecordWord(0x002B), 0);
  EXPECT_EQ(RecordWord(0x0083), 1);
  EXPECT_EQ(RecordWord(0x0084), 0);

  const TPrintSetupOptions all = 0x1FF;
  Print.SetOptions(all);
  EXPECT_EQ(Print.Options(), all);
  // All nine options are on: four in their own records and five in this word, 0x3B being bits 0,
  // 1, 3, 4 and 5. Bit 2 belongs to none of them and stays clear.
  EXPECT_EQ(Records.Setup()->GetWord(10), 0x3B);
}

TEST_F(PrintSettingsTest, SetupValuesAndTheirLimits) {
  struct {
    // The valid range is 1 to 65535, and anything outside it becomes 1. 65536 would otherwise wrap
    // to 0 in the 16-bit field.
    int set, expect;
  } fits[] = {{0, 1}, {-5, 1}, {65536, 1}, {7, 7}, {65535, 65535}};
  for (auto c : fits) {
    Print.SetFitWidth(c.set);
    Print.SetFitHeight(c.set);
    EXPECT_EQ(Print.FitWidth(), c.expect) << c.set;
    EXPECT_EQ(Print.FitHeight(), c.expect) << c.set;
  }
  Print.SetPaperSize(psA3);
  Print.SetScalingFactor(80);
  Print.SetHeaderMargin(0.25);
  Print.SetCopies(3);
  EXPECT_EQ(Print.PaperSize(), psA3);
  EXPECT_EQ(Print.ScalingFactor(), 80);
  EXPECT_EQ(Print.HeaderMargin(), 0.25);
  EXPECT_EQ(Print.StartingPage(), 1);
  // In the 34-byte record the paper size is the first word and the number of copies the last, at
  // offset 32.
  std::vector<uint8_t> s4 = Print.Setup4();
  ASSERT_EQ(s4.size(), 34u);
  EXPECT_EQ(s4[0], psA3);
  EXPECT_EQ(s4[32], 3);
}

TEST_F(PrintSettingsTest, ShortSetupFromAFileIsWidenedBySetters) {
  // A SETUP of 4 bytes has just paper size and scaling. A getter for a field beyond the end gives
  // 0 and leaves the record alone; a setter first widens it to the full 34 bytes, so its value has
  // somewhere to go.
  Records.SetDefaultRec(MakeRecHeader(BIFFRECID_SETUP, 4), Words({9, 100}).data());
  EXPECT_EQ(Print.PaperSize(), psA4);
  EXPECT_EQ(Print.FooterMargin(), 0);  // outside the record
  Print.SetFooterMargin(0.75);
  EXPECT_EQ(Records.Setup()->Length(), 34);
  EXPECT_EQ(Print.FooterMargin(), 0.75);
}

TEST_F(PrintSettingsTest, MarginsInCentimetresAndUnsetMarginsWriteNothing) {
  Print.SetMarginLeftCm(2.54);
  EXPECT_DOUBLE_EQ(Print.MarginLeft, 1.0);
  // Margins are held in inches and 2.54 cm is one inch. Here that gives -1, the same value Reset
  // uses for a margin that is not set.
  Print.SetMarginBottomCm(-2.54);
  EXPECT_DOUBLE_EQ(Print.MarginBottom, -1.0);
  // Zero is a real margin and must be written, unlike a negative one. Right is still -1 from Reset
  // and bottom was just set to -1, so two records remain.
  Print.MarginTop = 0;
  Collect c;
  Print.WriteMargins(c.Sink());
  ASSERT_EQ(c.Records.size(), 2u);
  EXPECT_EQ(c.Records[0].Id, BIFFRECID_LEFTMARGIN);
  EXPECT_DOUBLE_EQ(DoubleOf(c.Records[0].Body), 1.0);
  EXPECT_EQ(c.Records[1].Id, BIFFRECID_TOPMARGIN);

  TPrintSettings read(&Records);
  // The identifier alone picks the margin, so the body written for the left one can serve for the
  // right.
  read.ReadMargin(BIFFRECID_RIGHTMARGIN, c.Records[0].Body.data(), 8);
  EXPECT_DOUBLE_EQ(read.MarginRight, 1.0);
}

TEST_F(PrintSettingsTest, PageBreaksHoldFileValuesMinusOne) {
  // One break at row 10 over columns 0 to 255. Each of the three values is lowered by one, which
  // is how the first column comes to be -1.
  std::vector<uint8_t> biff8 = Words({1, 10, 0, 255});
  Print.ReadPagebreaks(BIFFRECID_HORIZONTALPAGEBREAKS, biff8.data(), biff8.size(), xvExcel97);
  ASSERT_EQ(Print.HorizPagebreaks.Count(), 1);
  EXPECT_EQ(Print.HorizPagebreaks[0].Row, 9);
  EXPECT_EQ(Print.HorizPagebreaks[0].Col1, -1);
  EXPECT_EQ(Print.HorizPagebreaks[0].Col2, 254);

  // The older format stores positions only, so reading fills in the span and Row2 is the last row
  // of the sheet.
  std::vector<uint8_t> biff5 = Words({3, 4, 8, 12});
  Print.ReadPagebreaks(BIFFRECID_VERTICALPAGEBREAKS, biff5.data(), biff5.size(), xvExcel50);
  ASSERT_EQ(Print.VertPagebreaks.Count(), 3);
  EXPECT_EQ(Print.VertPagebreaks[2].Col, 11);
  EXPECT_EQ(Print.VertPagebreaks[2].Row2, 65535);

  // New breaks span the whole sheet; 256 and 65536 would not fit the record.
  Print.HorizPagebreaks.Add().Row = 20;
  Collect c;
  Print.WritePagebreaks(c.Sink(), xvExcel97);
  ASSERT_EQ(c.Records.size(), 2u);
  // Writing adds the one back: 9, -1 and 254 become 10, 0 and 255 again. For the new break, row 20
  // becomes 21 and its last column is capped at 255.
  EXPECT_EQ(c.Records[0].Body, Words({2, 10, 0, 255, 21, 0, 255}));
  EXPECT_EQ(c.Records[1].Body, Words({3, 4, 1, 65535, 8, 1, 65535, 12, 1, 65535}));

  Collect c5;
  Print.WritePagebreaks(c5.Sink(), xvExcel50);
  // The spans are dropped for the older format, leaving the count and one position for each break.
  EXPECT_EQ(c5.Records[0].Body, Words({2, 10, 21}));
}

TEST_F(PrintSettingsTest, HeaderAndFooterByVersion) {
  Collect empty8, empty5;
  Print.WriteHeaderFooter(empty8.Sink(), xvExcel97);
  Print.WriteHeaderFooter(empty5.Sink(), xvExcel50);
  ASSERT_EQ(empty8.Records.size(), 2u);
  // An empty text still produces its record. The body has no bytes, except for the BIFF5 footer,
  // which gets a single zero count.
  EXPECT_TRUE(empty8.Records[0].Body.empty());
  EXPECT_TRUE(empty8.Records[1].Body.empty());
  EXPECT_TRUE(empty5.Records[0].Body.empty());
  EXPECT_EQ(empty5.Records[1].Body, std::vector<uint8_t>{0});

  Print.Header = u"&CPage \u00e9\u4e2d";
  Print.Footer = u"&R&P";
  Collect c;
  Print.WriteHeaderFooter(c.Sink(), xvExcel97);
  // A 2-byte character count, a width byte and two bytes for each character; this header of 9
  // characters takes 21 bytes.
  EXPECT_EQ(c.Records[0].Body.size(), 3u + 2 * Print.Header.size());
  TPrintSettings read(&Records);
  read.ReadHeaderFooter(BIFFRECID_HEADER, c.Records[0].Body.data(), c.Records[0].Body.size(), xvExcel97);
  read.ReadHeaderFooter(BIFFRECID_FOOTER, c.Records[1].Body.data(), c.Records[1].Body.size(), xvExcel97);
  EXPECT_EQ(read.Header, Print.Header);
  EXPECT_EQ(read.Footer, Print.Footer);

  Collect c5;
  Print.Header = u"Caf\u00e9";
  Print.WriteHeaderFooter(c5.Sink(), xvExcel50);
  // The older format has a one-byte count followed by 8-bit characters.
  EXPECT_EQ(c5.Records[0].Body, (std::vector<uint8_t>{4, 'C', 'a', 'f', 0xE9}));
  read.ReadHeaderFooter(BIFFRECID_HEADER, c5.Records[0].Body.data(), c5.Records[0].Body.size(), xvExcel50);
  EXPECT_EQ(read.Header, u"Caf\u00e9");
}

TEST_F(PrintSettingsTest, ResetAndAssign) {
  Print.Header = u"h";
  Print.MarginTop = 2;
  Print.VertPagebreaks.Add();
  Print.SetStartingPage(4);
  Print.SetOptions(psoNotes);
  Print.SetPaperSize(psLegal);
  TRecordStorageSheet otherRecords;
  otherRecords.MakeDefaults();
  TPrintSettings copy(&otherRecords);
  // Assign copies what the object itself holds, such as texts, margins and breaks. Values kept in
  // the sheet's records stay with the records of the target.
  copy.Assign(Print);
  EXPECT_EQ(copy.Header, u"h");
  EXPECT_EQ(copy.MarginTop, 2);
  EXPECT_EQ(copy.VertPagebreaks.Count(), 1);
  EXPECT_NE(copy.PaperSize(), psLegal);  // record values are not copied

  // Reset covers only part of the settings. Starting page, options, margins and breaks go back to
  // their defaults, while the header text and the paper size remain.
  Print.Reset();
  EXPECT_EQ(Print.StartingPage(), 1);
  EXPECT_EQ(Print.Options(), psoPortrait);
  EXPECT_EQ(Print.MarginTop, -1);
  EXPECT_EQ(Print.VertPagebreaks.Count(), 0);
  EXPECT_EQ(Print.Header, u"h");
  EXPECT_EQ(Print.PaperSize(), psLegal);
}

TEST(PaneTest, WritesPaneWithSynthesisedSelections) {
  struct {
    int col, row;
    uint8_t active;
    std::vector<uint8_t> panes;
  } cases[] = {
      {3, 0, 1, {3, 1}},
      {0, 2, 2, {3, 2}},
      {3, 2, 0, {3, 2, 1, 0}},
  };
  for (const auto& c : cases) {
    TPane pane;
    pane.PaneType = ptSplit;
    pane.SplitColX = c.col;
    pane.SplitRowY = c.row;
    pane.LeftCol = 5;
    pane.TopRow = 7;
    Collect out;
    pane.Write(out.Sink());
    ASSERT_EQ(out.Records.size(), 1 + c.panes.size()) << c.col << "," << c.row;
    EXPECT_EQ(out.Records[0].Id, BIFFRECID_PANE);
    ASSERT_EQ(out.Records[0].Body.size(), 10u);
    // The active pane follows four words: the two split positions, the top row and the left
    // column.
    EXPECT_EQ(out.Records[0].Body[8], c.active);
    for (size_t i = 0; i < c.panes.size(); ++i) {
      const auto& s = out.Records[1 + i].Body;
      EXPECT_EQ(out.Records[1 + i].Id, BIFFRECID_SELECTION);
      // Nine bytes of pane, active cell, active index and count, then six for a single reference.
      // The low byte of the count is at offset 7.
      ASSERT_EQ(s.size(), 15u);
      EXPECT_EQ(s[0], c.panes[i]);
      EXPECT_EQ(s[7], 1);  // one reference
    }
  }
  // With no split position there is no pane to describe, so nothing is written even though the
  // type is set.
  TPane none;
  none.PaneType = ptFrozen;
  Collect out;
  none.Write(out.Sink());
  EXPECT_TRUE(out.Records.empty());
}

TEST(PaneTest, ReadsPaneAndKeepsItsSelections) {
  TPane pane;
  std::vector<uint8_t> p = Words({2, 3, 3, 2, 0});
  pane.ReadPANE(p.data(), p.size());
  // A PANE record does not say whether its panes are frozen, so reading gives a plain split.
  EXPECT_EQ(pane.PaneType, ptSplit);
  EXPECT_EQ(pane.ActivePane(), 0);
  EXPECT_EQ(pane.SplitColX, 2);
  EXPECT_EQ(pane.TopRow, 3);

  TSelectedAreas areas;
  std::vector<std::vector<uint8_t>> sels;
  // Each body selects the single cell in row 4, column 1, and differs only in the pane number. All
  // four go to the pane, but only the one for pane 3 also reaches the sheet's selected areas.
  for (uint8_t n : {3, 2, 1, 0}) {
    std::vector<uint8_t> s{n};
    for (uint8_t b : Words({4, 1, 0, 1, 4, 4})) s.push_back(b);
    s.push_back(1);
    s.push_back(1);
    sels.push_back(s);
    pane.ReadSelection(s.data(), s.size(), areas);
  }
  EXPECT_EQ(areas.Count(), 2);  // the first area of creation and pane 3's
  EXPECT_EQ(areas.ActiveRow, 4);
  Collect out;
  pane.Write(out.Sink());
  // Selections that were read are written back in place of made-up ones, byte for byte and in the
  // same order.
  ASSERT_EQ(out.Records.size(), 5u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out.Records[1 + i].Body, sels[i]);

  // Same words as before except for the active pane, where 4 is past the last number, 3.
  std::vector<uint8_t> bad = Words({2, 3, 3, 2, 4});
  try {
    pane.ReadPANE(bad.data(), bad.size());
    FAIL();
  } catch (const EXLSError& e) {
    EXPECT_STREQ(e.what(), "Value out of range");
  }
  EXPECT_THROW(pane.SetActivePane(4), EXLSError);
  pane.Reset();
  EXPECT_EQ(pane.ActivePane(), 3);
  EXPECT_TRUE(pane.Selections().empty());
}

TEST(RecordBoundsTest, ShortOrLyingRecordsAreRefused) {
  TRecordStorageSheet records;
  records.MakeDefaults();
  TPrintSettings print(&records);
  TPane pane;
  TSelectedAreas areas;
  std::vector<uint8_t> lyingCount = Words({5, 1, 1});  // 5 breaks announced, 2 words there
  // The count at offset 7 announces nine references, but only two bytes follow the header.
  std::vector<uint8_t> lyingSel = {3, 0, 0, 0, 0, 0, 0, 9, 0, 1, 2};
  // The count says 200 characters and the width byte says UTF-16, with one character present. The
  // table passes only the first byte, too little even for the count; the check after the loop
  // passes everything and gets that one character.
  std::vector<uint8_t> lyingText = {200, 0, 1, 'a', 0};
  // Too short for each of the readers it is given to: a SELECTION header takes 9 bytes, a margin 8
  // and a PANE 10.
  std::vector<uint8_t> four = {1, 2, 3, 4};
  struct {
    const char* message;
    std::function<void()> read;
  } cases[] = {
      {"HORIZONTALPAGEBREAKS record is too short",
       [&] { print.ReadPagebreaks(0x1B, lyingCount.data(), lyingCount.size(), xvExcel97); }},
      {"SELECTION record is too short", [&] { areas.ReadSELECTION(lyingSel.data(), lyingSel.size(), true); }},
      {"SELECTION record is too short", [&] { pane.ReadSelection(four.data(), four.size(), areas); }},
      {"HEADER record is too short", [&] { print.ReadHeaderFooter(0x14, lyingText.data(), 1, xvExcel97); }},
      {"PANE record is too short", [&] { pane.ReadPANE(four.data(), four.size()); }},
      {"MARGIN record is too short", [&] { print.ReadMargin(0x26, four.data(), four.size()); }},
  };
  for (const auto& c : cases) {
    try {
      c.read();
      ADD_FAILURE() << c.message;
    } catch (const EXLSError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // A header or footer text shorter than its count is the characters there;
  // a BIFF8 text of its count alone is empty.
  print.ReadHeaderFooter(0x14, lyingText.data(), lyingText.size(), xvExcel97);
  EXPECT_EQ(print.Header, u"a");
  std::vector<uint8_t> shortFooter = {200, 'f', 'o'};
  print.ReadHeaderFooter(0x15, shortFooter.data(), shortFooter.size(), xvExcel50);
  EXPECT_EQ(print.Footer, u"fo");
  // A count of zero with no width byte behind it, which has to be accepted as an empty text.
  std::vector<uint8_t> countOnly = {0, 0};
  print.ReadHeaderFooter(0x15, countOnly.data(), countOnly.size(), xvExcel97);
  EXPECT_EQ(print.Footer, u"");
}

TEST(SelectionTest, ActiveCellSetsItsArea) {
  TRecordStorageSheet records;
  records.MakeDefaults();
  TSelection sel(&records);
  // Setting the active cell also shrinks the selected area to that cell in the same direction,
  // both ends at once. Row 300 would not fit in one byte, so a narrowed row would show.
  sel.SetActiveRow(300);
  sel.SetActiveCol(7);
  EXPECT_EQ(sel.ActiveRow(), 300);
  EXPECT_EQ(sel.Row1(), 300);
  EXPECT_EQ(sel.Row2(), 300);
  EXPECT_EQ(sel.Col1(), 7);
  EXPECT_EQ(sel.Col2(), 7);
  sel.Reset();
  EXPECT_EQ(sel.ActiveRow() + sel.ActiveCol() + sel.Row2() + sel.Col2(), 0);
}
