// Chart record trees: templates, gel frames split over CONTINUE records, fonts
// written with their current index, and chart sheets.
#include <gtest/gtest.h>

#include "engine/core/BIFFRecs.h"
#include "engine/cells/XFont.h"
#include "engine/drawing/ChartRecords.h"
#include "engine/drawing/EscherDrawing.h"
#include "engine/drawing/EscherGroup.h"
#include "engine/drawing/tests/DrawingTestSupport.h"

using namespace xls;
using namespace drwtest;

namespace {

// The least an owner can be: a borrowed font table, null unless a test sets it, and no drawings.
// Tests whose records use fonts must set fonts before they build or write a tree.
struct Owner : IChartOwner {
  TXFonts* fonts = nullptr;
  TXFonts* ChartFonts() const override { return fonts; }
  TEscherDrawing* NewChartDrawing() override { return nullptr; }
  TEscherDrawing* ChartDrawing() const override { return nullptr; }
};

// Builds one record: id and data length as little-endian words, then the data. Id 0x1066 with 8224
// bytes starts 66 10 20 20. Nothing is split here, so a caller with longer data adds the CONTINUE
// records itself.
std::vector<uint8_t> Record(uint16_t id, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> r = {uint8_t(id), uint8_t(id >> 8), uint8_t(data.size()), uint8_t(data.size() >> 8)};
  r.insert(r.end(), data.begin(), data.end());
  return r;
}

}  // namespace

// ChartTree lists the ids below a node in hexadecimal, children in brackets and the node itself
// left out, so a template that adds nothing gives an empty text. Kind 9 contains the legend
// records of kind 5 and the format records of kind 3.
TEST(ChartTemplates, StylesAndLabelsGiveTheirRecords) {
  Owner owner;
  struct Case {
    int kind;
    const char* tree;
  } cases[] = {
      {1, "104F,1025(104F,1051)"},
      {3, "105F,1007,100A,100B,1009"},
      {5, "1017,1022,1015(104F,1025(104F,1051))"},
      {9, "101B,1022,1015(104F,1025(104F,1051)),1006(105F,1007,100A,100B,1009)"},
      {2, "1051,1051,1051,1051,1006(105F),1045"},
      {11, ""},
  };
  for (const Case& c : cases) {
    // A fresh root for each kind keeps the records of one template out of the next one's tree.
    auto root = NewChartRoot(&owner);
    TChartRecord* node = root->InsertRecord(-1, 0x1014, false, 20);
    node->ApplyTemplate(c.kind);
    EXPECT_EQ(ChartTree(*node), c.tree) << "kind " << c.kind;
  }
}

TEST(ChartTemplates, WholeChartWritesAReadableSubstream) {
  TXFonts fonts;
  Owner owner;
  owner.fonts = &fonts;
  auto root = NewChartRoot(&owner);
  int before = fonts.Count();
  root->ApplyTemplate(0);
  // The template adds two fonts. A table of exactly four grows by three, from 4 to 7, because font
  // index 4 is not used in this file format.
  EXPECT_EQ(fonts.Count(), before + 2 + (before == 4 ? 1 : 0));
  std::vector<uint8_t> bytes = WriteRecords([&](TXLSStream& s) { root->WriteToStream(s); });
  auto recs = Records(bytes);
  ASSERT_FALSE(recs.empty());
  EXPECT_EQ(recs.front().Id, BIFFRECID_BOF);
  EXPECT_EQ(recs.back().Id, BIFFRECID_EOF);
  // The default texts' FONTX refer to the template's FBI fonts by their index.
  MemoryRecordStream m(bytes);
  auto back = NewChartRoot(&owner);
  // The same font table is passed in, since the records hold only indexes into it. With another
  // table the fonts would resolve differently and the bytes written below could change.
  back->ReadFromStream(m.stream, &fonts);
  EXPECT_EQ(ChartTree(*back), ChartTree(*root));
  EXPECT_EQ(WriteRecords([&](TXLSStream& s) { back->WriteToStream(s); }), bytes);
}

TEST(ChartRecords, GelFrameOverContinueIsOneNodeAndSplitAgain) {
  std::vector<uint8_t> first(8224, 1), rest(776, 2);
  std::vector<uint8_t> stream = Record(0x1066, first);
  std::vector<uint8_t> more = Record(BIFFRECID_CONTINUE, rest);
  std::vector<uint8_t> eof = Record(BIFFRECID_EOF, {});
  stream.insert(stream.end(), more.begin(), more.end());
  stream.insert(stream.end(), eof.begin(), eof.end());
  Owner owner;
  MemoryRecordStream m(stream);
  auto root = NewChartRoot(&owner);
  root->ReadFromStream(m.stream, nullptr);
  // The two nodes are the gel frame and the EOF. The CONTINUE record is joined to the frame, 8224
  // + 776 = 9000 bytes, and comes back only when writing splits the data at 8224 again.
  ASSERT_EQ(root->Children.size(), 2u);
  EXPECT_EQ(root->Children[0]->Data.size(), 9000u);
  EXPECT_EQ(WriteRecords([&](TXLSStream& s) { root->WriteToStream(s); }), stream);
}

TEST(ChartRecords, FontsAreWrittenWithTheirCurrentIndex) {
  TXFonts fonts;
  while (fonts.Count() < 8) fonts.Add();
  Owner owner;
  owner.fonts = &fonts;
  // The font index is the last word of these ten bytes, at offset 8: here 7. The two records after
  // it refer to fonts 7 and 6.
  std::vector<uint8_t> fbi = {8, 0x16, 0x57, 0x12, 0xA0, 0, 0, 0, 7, 0};
  std::vector<uint8_t> stream = Record(0x1060, fbi);
  for (const auto& r : {Record(0x1026, {7, 0}), Record(0x1026, {6, 0}), Record(BIFFRECID_EOF, {})})
    stream.insert(stream.end(), r.begin(), r.end());
  MemoryRecordStream m(stream);
  auto root = NewChartRoot(&owner);
  root->ReadFromStream(m.stream, &fonts);
  EXPECT_EQ(root->Children[0]->Font, fonts[7]);
  EXPECT_EQ(root->Children[1]->Font, fonts[7]);
  // Deleting font 5 moves font 7 to index 6 and font 6 to index 5. The nodes keep the font itself
  // and not its number, so writing must look the index up afresh; the old numbers would now name
  // other fonts.
  fonts.Delete(5);
  std::vector<uint8_t> written = WriteRecords([&](TXLSStream& s) { root->WriteToStream(s); });
  auto recs = Records(written);
  ASSERT_EQ(recs.size(), 4u);
  // The offset skips the 4-byte record header and the 8 bytes before the font index.
  EXPECT_EQ(GetU16(written.data() + recs[0].Offset + 4 + 8), 6);
  EXPECT_EQ(GetU16(written.data() + recs[1].Offset + 4), 6);
  EXPECT_EQ(GetU16(written.data() + recs[2].Offset + 4), 5);
}

TEST(ChartRecords, ChartSheetTreeStartsWithItsBof) {
  // The embedded chart substream of the LibreOffice workbook, read as a chart sheet.
  std::vector<uint8_t> book = WorkbookStream(DataFile("lo-drawings.xls"));
  size_t obj = FindInSubstream(book, 4, BIFFRECID_OBJ);
  ASSERT_NE(obj, std::string::npos);
  // The chart's BOF comes directly after the OBJ record, so its place is the OBJ's offset plus the
  // 4-byte header and the data length.
  size_t bof = obj + 4 + GetU16(book.data() + obj + 2);
  ASSERT_EQ(GetU16(book.data() + bof), BIFFRECID_BOF);
  TEscherGroup group;
  TSheetCharts charts(&group, nullptr);
  // Reading starts behind the BOF, its 4-byte header and 16 bytes of data, because ReadChartSheet
  // is handed the BOF data separately and must put that record into the tree itself.
  MemoryRecordStream m(book, bof + 4 + 16);
  charts.ReadChartSheet(m.stream, u"Chart1", 1, nullptr, book.data() + bof + 4);
  // The position after reading marks where the substream ends, so the bytes written can be
  // compared with exactly that part of the workbook, BOF included.
  size_t end = static_cast<size_t>(m.stream.GetPos());
  TSheetChart& sheet = charts.GetItem(0);
  EXPECT_EQ(sheet.Root->Children.front()->RecId, BIFFRECID_BOF);
  EXPECT_EQ(sheet.Root->Children.back()->RecId, BIFFRECID_EOF);
  std::vector<uint8_t> written = WriteRecords([&](TXLSStream& s) { charts.WriteChartSheet(0, s); });
  EXPECT_EQ(written, std::vector<uint8_t>(book.begin() + long(bof), book.begin() + long(end)));
}

TEST(ChartRecords, DeepNestingIsRefused) {
  std::vector<uint8_t> stream = Record(0x1002, {});
  // Each round opens one more level with a BEGIN and a record inside it, and no END or EOF
  // follows. The reader has to stop at its own limit before 200 levels are done.
  for (int i = 0; i < 200; ++i) {
    auto r = Record(0x1033, {});
    auto x = Record(0x1002, {});
    stream.insert(stream.end(), r.begin(), r.end());
    stream.insert(stream.end(), x.begin(), x.end());
  }
  Owner owner;
  MemoryRecordStream m(stream);
  auto root = NewChartRoot(&owner);
  try {
    root->ReadFromStream(m.stream, nullptr);
    FAIL();
  } catch (const EXLSError& e) {
    // The message is compared so that another failure, such as running out of data, does not pass
    // for the depth limit.
    EXPECT_STREQ(e.what(), "Chart records are nested too deeply");
  }
}

// BEGIN and END pairs as they come, empty ones and ones that follow no record
// of their own included: written back as read.
TEST(ChartRecords, EveryBeginAndEndPairIsWrittenBackInItsPlace) {
  const uint16_t B = 0x1033, E = 0x1034;
  const std::vector<std::vector<uint16_t>> layouts = {
      {0x1025, B, E, 0x1025, B, 0x1027, E},      // an empty pair after a TEXT, as LibreOffice writes data labels
      {0x1002, B, B, 0x1032, E, E},              // a pair that opens right inside another
      {0x1003, B, 0x1051, E, B, 0x1006, E},      // two pairs after one record
      {B, 0x1051, E, 0x1002},                    // a pair first of all
      {0x1002, B, 0x1014, B, E, E, 0x1025, B, E},
  };
  for (const auto& ids : layouts) {
    // The BOF data gives version 0x0600 and substream type 0x0020, a chart.
    std::vector<uint8_t> stream = Record(BIFFRECID_BOF, {0, 6, 0x20, 0});
    for (uint16_t id : ids) {
      // BEGIN and END carry no data, and the others get two filler bytes. The first layout makes
      // 46 bytes: 8 for the BOF, three records of 6, four of 4 and the EOF's 4.
      std::vector<uint8_t> r = Record(id, id == B || id == E ? std::vector<uint8_t>{} : std::vector<uint8_t>{1, 2});
      stream.insert(stream.end(), r.begin(), r.end());
    }
    std::vector<uint8_t> eof = Record(BIFFRECID_EOF, {});
    stream.insert(stream.end(), eof.begin(), eof.end());
    Owner owner;
    auto root = NewChartRoot(&owner);
    MemoryRecordStream m(stream);
    root->ReadFromStream(m.stream, nullptr);
    std::vector<uint8_t> written = WriteRecords([&](TXLSStream& s) { root->WriteToStream(s); });
    EXPECT_EQ(written, stream) << ChartTree(*root);
  }
}
