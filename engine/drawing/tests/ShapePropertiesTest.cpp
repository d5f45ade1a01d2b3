// Shape property tables, the cluster table's drawing ids and shape id blocks,
// and the cell-anchor properties of drawing items.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "engine/drawing/DrwAnchor.h"
#include "engine/drawing/EscherDrawing.h"
#include "engine/drawing/EscherGroup.h"
#include "engine/drawing/tests/DrawingTestSupport.h"

using namespace xls;
using namespace drwtest;

TEST(ShapeProperties, TableReadFromAFileIsWrittenBackUnchanged) {
  // Count 5 for 4 entries; a complex entry with value 0 has no data; the name
  // (complex, 6 bytes) follows the entries.
  const std::vector<uint8_t> data = {
      0x7F, 0x00, 0x04, 0x01, 0x04, 0x01,  // 127
      0x04, 0x41, 0x02, 0x00, 0x00, 0x00,  // 260, blip
      0x05, 0xC1, 0x06, 0x00, 0x00, 0x00,  // 261, complex, 6 bytes
      0x45, 0x81, 0x00, 0x00, 0x00, 0x00,  // 325, complex, empty
      'a', 0, 'b', 0, 0, 0};
  TOPT opt;
  opt.ReadFromBuffer(static_cast<uint32_t>(data.size()), data.data(), 5);
  EXPECT_EQ(opt.Count(), 4);
  EXPECT_EQ(opt.GetBlipId(), 2);
  EXPECT_EQ(opt.GetString(261), u"ab");
  EXPECT_EQ(opt.DataAt(3), nullptr);
  std::vector<uint8_t> saved = opt.SaveToBuffer(true);
  EXPECT_EQ(saved[0] | (saved[1] << 8), 3 | (5 << 4));
  EXPECT_EQ(std::vector<uint8_t>(saved.begin() + 8, saved.end()), data);

  TOPT bad;
  EXPECT_THROW(
      try { bad.ReadFromBuffer(static_cast<uint32_t>(data.size()) - 1, data.data(), 4); } catch (const EXLSError& e) {
        EXPECT_STREQ(e.what(), "Error when reading OPT items, Length <> 0");
        throw;
      },
      EXLSError);
  EXPECT_EQ(bad.Count(), 0);
}

TEST(ShapeProperties, RotationGoesFirstAndMissingPropertiesStayMissing) {
  TOPT opt;
  opt.Add(191, 1);
  opt.Add(4, 2);
  opt.SetValue(999, 5);
  EXPECT_EQ(opt.IdAt(0), 4);
  EXPECT_EQ(opt.Count(), 2);
  EXPECT_EQ(opt.GetValue(999), -1);
  EXPECT_EQ(opt.PropertyCount(), 0);
  opt.FixCount();
  EXPECT_EQ(opt.PropertyCount(), 2);
  EXPECT_THROW(opt.SetBlipId(1), EXLSError);
}

namespace {
void AddShape(TEscherDrawing& drawing) {
  drawing.EnsureRegistered();
  auto shape = std::make_unique<TShapeClientAnchor>();
  shape->ShapeId = drawing.NextShapeId();
  drawing.Root->AddShape(std::move(shape));
}
}  // namespace

TEST(ClusterTable, DrawingsGetIdsAndBlocksOfShapeIds) {
  TEscherGroup group;
  TEscherDrawing first(&group, nullptr, nullptr), second(&group, nullptr, nullptr);
  EXPECT_FALSE(group.HasData());
  AddShape(first);
  AddShape(first);
  AddShape(second);
  EXPECT_EQ(first.DrawingId(), 1);
  EXPECT_EQ(first.Root->ShapeId, 1024u);
  EXPECT_EQ(first.GetShape(1)->ShapeId, 1026u);
  EXPECT_EQ(second.DrawingId(), 2);
  EXPECT_EQ(second.Root->ShapeId, 2048u);
  EXPECT_TRUE(group.HasData());
  EXPECT_EQ(group.SplitMenuColors.size(), 4u);

  // DGG of the two drawings: entries + 1, saved shapes, the entries' ids used.
  std::vector<uint8_t> dgg = WriteRecords([&](TXLSStream& s) { group.Clusters.WriteToStream(s); });
  ASSERT_EQ(dgg.size(), 8u + 16 + 16);
  EXPECT_EQ(GetU32(dgg.data() + 8), 2049u);  // largest: the second drawing's last id
  EXPECT_EQ(GetU32(dgg.data() + 12), 3u);
  EXPECT_EQ(GetU32(dgg.data() + 16), 3u + 2);
  EXPECT_EQ(GetU32(dgg.data() + 28), 3u);

  // The last shape deleted: the id goes, and the next shape registers anew,
  // in the block the drawing left.
  second.DeleteShapeById(second.GetShape(0)->ShapeId);
  EXPECT_EQ(second.DrawingId(), 0);
  AddShape(second);
  EXPECT_EQ(second.Root->ShapeId, 2048u);

  // The first drawing emptied while the second keeps its id: counting the
  // entries would give the first the second's id; it takes the free one,
  // and the first entry again.
  while (first.GetShapeCount() > 0) first.DeleteShapeById(first.GetShape(0)->ShapeId);
  EXPECT_EQ(first.DrawingId(), 0);
  ASSERT_EQ(group.Clusters.Count(), 2);
  EXPECT_EQ(group.Clusters.GetItem(0).DrawingId, 0u);
  AddShape(first);
  EXPECT_EQ(first.DrawingId(), 1);
  EXPECT_EQ(second.DrawingId(), 2);
  EXPECT_EQ(first.Root->ShapeId, 1024u);
  EXPECT_EQ(group.Clusters.Count(), 2);
}

// A drawing that has used the 1024 ids of its block goes on in a block of its
// own, not in the next drawing's, and the cluster table gets an entry for it.
TEST(ClusterTable, AFullDrawingTakesAnotherBlockAndNoIdIsGivenTwice) {
  TEscherGroup group;
  TEscherDrawing first(&group, nullptr, nullptr), second(&group, nullptr, nullptr);
  AddShape(first);
  AddShape(second);
  for (int i = 0; i < 1100; ++i) AddShape(first);
  std::set<uint32_t> ids = {first.Root->ShapeId, second.Root->ShapeId, second.GetShape(0)->ShapeId};
  for (int i = 0; i < first.GetShapeCount(); ++i) ids.insert(first.GetShape(i)->ShapeId);
  EXPECT_EQ(ids.size(), 1101u + 3);
  EXPECT_EQ(first.GetShape(1022)->ShapeId, 2047u);
  EXPECT_EQ(first.GetShape(1023)->ShapeId, 3072u);
  EXPECT_EQ(second.GetShape(0)->ShapeId, 2049u);

  std::vector<uint8_t> dgg = WriteRecords([&](TXLSStream& s) { group.Clusters.WriteToStream(s); });
  ASSERT_EQ(dgg.size(), 8u + 16 + 3 * 8);
  EXPECT_EQ(GetU32(dgg.data() + 8), 3149u);         // the last id given out
  EXPECT_EQ(GetU32(dgg.data() + 12), 4u);           // clusters + 1
  EXPECT_EQ(GetU32(dgg.data() + 16), 1102u + 2);    // shapes of both drawings, roots included
  EXPECT_EQ(GetU32(dgg.data() + 20), 2u);           // drawings
  const uint32_t entries[][2] = {{1, 1024}, {2, 2}, {1, 78}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(GetU32(dgg.data() + 24 + 8 * i), entries[i][0]) << i;
    EXPECT_EQ(GetU32(dgg.data() + 28 + 8 * i), entries[i][1]) << i;
  }
  // Emptied, the drawing leaves both its clusters free in their places: the
  // entry behind the first still stands for the second drawing's block. The
  // second drawing filled up takes the first free block, below its own; the
  // first drawing the next one.
  while (first.GetShapeCount() > 0) first.DeleteShapeById(first.GetShape(0)->ShapeId);
  ASSERT_EQ(group.Clusters.Count(), 3);
  for (int i = 0; i < 1100; ++i) AddShape(second);
  EXPECT_EQ(second.GetShape(1023)->ShapeId, 1024u);
  AddShape(first);
  EXPECT_EQ(first.Root->ShapeId, 3072u);
  ids.clear();
  for (TEscherDrawing* d : {&first, &second}) {
    ids.insert(d->Root->ShapeId);
    for (int i = 0; i < d->GetShapeCount(); ++i) ids.insert(d->GetShape(i)->ShapeId);
  }
  EXPECT_EQ(ids.size(), 1101u + 3);
  dgg = WriteRecords([&](TXLSStream& s) { group.Clusters.WriteToStream(s); });
  ASSERT_EQ(dgg.size(), 8u + 16 + 3 * 8);
  // Each entry counts the ids of its own block: the second drawing's first
  // block is full (its root and 1023 shapes), its further one holds the 78
  // shapes after them.
  const uint32_t refilled[][2] = {{2, 78}, {2, 1024}, {1, 2}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(GetU32(dgg.data() + 24 + 8 * i), refilled[i][0]) << i;
    EXPECT_EQ(GetU32(dgg.data() + 28 + 8 * i), refilled[i][1]) << i;
  }
}

namespace {
// An MSODRAWINGGROUP record holding a DGGCONTAINER with a DGG alone: the
// largest shape id and the entries (drawing id, ids used), read into `group`.
void ReadGroup(TEscherGroup& group, uint32_t largest, const std::vector<std::pair<uint32_t, uint32_t>>& entries) {
  const uint32_t dgg = 16 + 8 * static_cast<uint32_t>(entries.size());
  std::vector<uint8_t> rec(4 + 8 + 8 + dgg, 0);
  rec[0] = 0xEB;
  PutU16(rec.data() + 2, static_cast<uint16_t>(rec.size() - 4));
  EncodeMSOHeader(TMSOHeader{0xF, 0, MSO_DGGCONTAINER, 8 + dgg}, rec.data() + 4);
  EncodeMSOHeader(TMSOHeader{0, 0, MSO_DGG, dgg}, rec.data() + 12);
  PutU32(rec.data() + 20, largest);
  PutU32(rec.data() + 24, static_cast<uint32_t>(entries.size()) + 1);
  for (size_t i = 0; i < entries.size(); ++i) {
    PutU32(rec.data() + 36 + 8 * i, entries[i].first);
    PutU32(rec.data() + 40 + 8 * i, entries[i].second);
  }
  MemoryRecordStream m(rec);
  TBIFFHeader h;
  m.stream.ReadHeader(h);
  group.ReadFromStream(m.stream);
}
}  // namespace

TEST(ClusterTable, ShapeIdsAfterALoadStartAboveTheLargestInTheFile) {
  // A DGG whose largest shape id is 3075 and no entries keeps the example small.
  TEscherGroup group;
  ReadGroup(group, 3075, {});
  TEscherDrawing drawing(&group, nullptr, nullptr);
  AddShape(drawing);
  EXPECT_EQ(drawing.Root->ShapeId, 4096u);
}

// An entry of no drawing that used no ids (a drawing was emptied before the
// save) stands for a free block: a new drawing takes it, unless a drawing of
// the file holds ids in it (a writer that laid its table out otherwise).
TEST(ClusterTable, AFreeEntryOfAFileIsTakenUnlessADrawingHoldsItsBlock) {
  struct Case {
    uint32_t heldFrom;  // the first id of the file's drawing 2
    uint32_t newRoot;
    int entries;
  } cases[] = {{2048, 1024, 2}, {1024, 3072, 3}};
  for (const Case& c : cases) {
    TEscherGroup group;
    ReadGroup(group, 2050, {{0, 0}, {2, 3}});
    TEscherDrawing held(&group, nullptr, nullptr), added(&group, nullptr, nullptr);
    held.SetDrawingId(2);
    held.Root->ShapeId = c.heldFrom;
    for (uint32_t id = c.heldFrom + 1; id < c.heldFrom + 3; ++id) {
      auto shape = std::make_unique<TShapeClientAnchor>();
      shape->ShapeId = id;
      held.Root->AddShape(std::move(shape));
    }
    group.BindDrawing(&held);
    AddShape(added);
    EXPECT_EQ(added.DrawingId(), 1) << c.heldFrom;
    EXPECT_EQ(added.Root->ShapeId, c.newRoot) << c.heldFrom;
    EXPECT_EQ(group.Clusters.Count(), c.entries) << c.heldFrom;
  }
}

TEST(DrawingAnchor, OffsetsAreClampedAndScaled) {
  TShapeClientAnchor shape;
  TDrwAnchor item;
  item.SetShape(&shape);
  struct Case {
    void (TDrwAnchor::*set)(double);
    double (TDrwAnchor::*get)() const;
    int word;
    double value;
    uint16_t stored;
  } cases[] = {
      {&TDrwAnchor::SetCol1Offset, &TDrwAnchor::GetCol1Offset, 1, 0.5, 512},
      {&TDrwAnchor::SetRow1Offset, &TDrwAnchor::GetRow1Offset, 3, 0.5, 128},
      {&TDrwAnchor::SetCol2Offset, &TDrwAnchor::GetCol2Offset, 5, 1.7, 1024},
      {&TDrwAnchor::SetRow2Offset, &TDrwAnchor::GetRow2Offset, 7, -0.2, 0},
      {&TDrwAnchor::SetRow2Offset, &TDrwAnchor::GetRow2Offset, 7, std::nan(""), 0},
      // Halves go to the even neighbour: 0.5 / 256 * 256 = 0.5 rounds to 0, 1.5 to 2.
      {&TDrwAnchor::SetRow1Offset, &TDrwAnchor::GetRow1Offset, 3, 1.5 / 256, 2},
  };
  for (const Case& c : cases) {
    (item.*c.set)(c.value);
    EXPECT_EQ(shape.AnchorWord(c.word), c.stored) << c.value;
    EXPECT_DOUBLE_EQ((item.*c.get)(), c.stored / (c.word == 1 || c.word == 5 ? 1024.0 : 256.0));
  }
  // Columns and rows outside the sheet are refused, never cut to 16 bits or
  // into the sheet; the anchor keeps its cell.
  item.SetCol1(3);
  item.SetRow1(4);
  item.SetCol2(255);
  item.SetRow2(65535);
  struct Bad {
    void (TDrwAnchor::*set)(int);
    int value;
    const char* error;
  } bad[] = {
      {&TDrwAnchor::SetRow2, 70000, "Row2 70000 is outside the rows 0 to 65535 of a sheet"},
      {&TDrwAnchor::SetRow1, 65536, "Row1 65536 is outside the rows 0 to 65535 of a sheet"},
      {&TDrwAnchor::SetCol1, 70000, "Col1 70000 is outside the columns 0 to 255 of a sheet"},
      {&TDrwAnchor::SetCol2, 256, "Col2 256 is outside the columns 0 to 255 of a sheet"},
      {&TDrwAnchor::SetCol1, -1, "Col1 -1 is outside the columns 0 to 255 of a sheet"},
  };
  for (const Bad& b : bad) {
    std::string error = "no error";
    try {
      (item.*b.set)(b.value);
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_EQ(error, b.error);
  }
  EXPECT_EQ(item.GetCol1(), 3);
  EXPECT_EQ(item.GetRow1(), 4);
  EXPECT_EQ(item.GetCol2(), 255);
  EXPECT_EQ(item.GetRow2(), 65535);
  item.SetFlipHorizontal(true);
  item.SetFlipVertical(true);
  item.SetFlipHorizontal(false);
  EXPECT_FALSE(item.GetFlipHorizontal());
  EXPECT_TRUE(item.GetFlipVertical());
}
