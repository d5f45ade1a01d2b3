// Sheet drawings and the drawing group of a workbook written by LibreOffice:
// read into the model and written back, compared byte for byte where nothing
// is rebuilt, and checked with xlrd where text records are rebuilt.
#include <gtest/gtest.h>

#include <memory>

#include "engine/core/BIFFRecs.h"
#include "engine/drawing/ChartObjects.h"
#include "engine/drawing/DrawingObjects.h"
#include "engine/drawing/EscherDrawing.h"
#include "engine/drawing/EscherGroup.h"
#include "engine/drawing/tests/DrawingTestSupport.h"

using namespace xls;
using namespace drwtest;

namespace {

enum { kGlobals = 0, kNotes = 1, kShapes = 2, kControls = 3, kChart = 4 };

const std::vector<uint8_t>& Book() {
  static const std::vector<uint8_t> book = WorkbookStream(DataFile("lo-drawings.xls"));
  return book;
}

struct LoadedDrawing {
  TEscherGroup group;
  std::unique_ptr<TEscherDrawing> drawing;
  size_t start = 0, length = 0;
};

void ReadGroup(const std::vector<uint8_t>& book, TEscherGroup& group, size_t* start = nullptr,
               size_t* length = nullptr) {
  size_t at = FindInSubstream(book, kGlobals, BIFFRECID_MSODRAWINGGROUP);
  ASSERT_NE(at, std::string::npos);
  MemoryRecordStream m(book, at);
  TBIFFHeader h;
  m.stream.ReadHeader(h);
  m.stream.BeginContinue();
  group.ReadFromStream(m.stream);
  m.stream.EndContinue();
  if (start) *start = at;
  if (length) *length = static_cast<size_t>(m.stream.GetPos()) - at;
}

// Reads the drawing of a region of records as the workbook reader does: the
// drawing from its first MSODRAWING record, then the NOTE records after it.
void ReadDrawingAt(const std::vector<uint8_t>& bytes, size_t at, TEscherDrawing& drawing, size_t& length) {
  MemoryRecordStream m(bytes, at);
  TBIFFHeader h;
  m.stream.ReadHeader(h);
  drawing.ReadFromStream(m.stream);
  while (m.stream.PeekRecId() == BIFFRECID_NOTE) {
    m.stream.ReadHeader(h);
    std::vector<uint8_t> note(h.Length);
    m.stream.ReadData(note.data(), h.Length);
    drawing.ReadNote(note.data(), h.Length);
  }
  length = static_cast<size_t>(m.stream.GetPos()) - at;
}

void LoadSheet(int sheet, LoadedDrawing& out) {
  ReadGroup(Book(), out.group);
  out.drawing = std::make_unique<TEscherDrawing>(&out.group, nullptr, nullptr);
  out.start = FindInSubstream(Book(), sheet, BIFFRECID_MSODRAWING);
  ASSERT_NE(out.start, std::string::npos);
  ReadDrawingAt(Book(), out.start, *out.drawing, out.length);
}

std::vector<uint8_t> Region(const LoadedDrawing& d) {
  return {Book().begin() + long(d.start), Book().begin() + long(d.start + d.length)};
}

std::vector<uint8_t> Written(TEscherDrawing& drawing) {
  return WriteRecords([&](TXLSStream& s) { drawing.WriteToStream(s); });
}

struct TempDirGuard {
  std::string path;
  TempDirGuard() {
    char tmpl[] = "/tmp/drwtestXXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDirGuard() { RunShell("rm -rf '" + path + "'"); }
};

const TShapeOutsideMsoBaseText& TextOf(const TShape& s) {
  return dynamic_cast<const TShapeOutsideMsoBaseText&>(*s.Object);
}

}  // namespace

TEST(DrawingRoundTrip, ShapesGroupAndPictureComeBackByteForByte) {
  LoadedDrawing d;
  LoadSheet(kShapes, d);
  TEscherDrawing& drw = *d.drawing;
  ASSERT_EQ(drw.GetShapeCount(), 5);
  EXPECT_EQ(drw.GetShape(0)->ShapeType, 1);
  EXPECT_EQ(drw.GetShape(1)->ShapeType, 3);
  auto* group = dynamic_cast<TShapeGroupClientAnchor*>(drw.GetShape(3));
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->GetShapeCount(), 2);
  EXPECT_NE(dynamic_cast<TShapeChildAnchor*>(group->GetShape(0)), nullptr);
  EXPECT_EQ(drw.GetShape(4)->ShapeType, 75);
  EXPECT_EQ(drw.GetShape(4)->Properties.GetBlipId(), 1);
  // The DG shape count is rebuilt as top-level shapes + 1 (the file counted the
  // group's children too); everything else is as read.
  std::vector<uint8_t> expected = Region(d);
  ASSERT_EQ(expected[20], 7);
  expected[20] = 6;
  EXPECT_EQ(Written(drw), expected);
}

TEST(DrawingRoundTrip, EmbeddedChartSubstreamIsKept) {
  LoadedDrawing d;
  LoadSheet(kChart, d);
  ASSERT_EQ(d.drawing->GetShapeCount(), 1);
  auto* chart = dynamic_cast<TShapeOutsideMsoChart*>(d.drawing->GetShape(0)->Object.get());
  ASSERT_NE(chart, nullptr);
  ASSERT_GT(chart->Root->Children.size(), 2u);
  EXPECT_EQ(chart->Root->Children.front()->RecId, BIFFRECID_BOF);
  EXPECT_EQ(chart->Root->Children.back()->RecId, BIFFRECID_EOF);
  // Records between BEGIN and END are the children of the record before them.
  int at = chart->Root->FindRecord(0x1002);
  ASSERT_GE(at, 0);
  EXPECT_FALSE(chart->Root->Children[size_t(at)]->Children.empty());
  EXPECT_EQ(Written(*d.drawing), Region(d));
}

TEST(DrawingRoundTrip, NotesAndTextBoxSurviveAndXlrdReadsTheNotes) {
  LoadedDrawing d;
  LoadSheet(kNotes, d);
  TEscherDrawing& drw = *d.drawing;
  ASSERT_EQ(drw.GetShapeCount(), 3);
  ASSERT_TRUE(drw.GetShape(0)->IsNote());
  auto& note = static_cast<const TShapeOutsideMsoNote&>(*drw.GetShape(0)->Object);
  EXPECT_EQ(note.Text, u"First note");
  EXPECT_EQ(note.Col, 1);
  EXPECT_EQ(note.Row, 0);
  EXPECT_EQ(TextOf(*drw.GetShape(2)).Text, u"Text box");
  EXPECT_FALSE(drw.GetShape(2)->IsNote());

  // Texts are written as UTF-16, so the bytes change once and then stay.
  std::vector<uint8_t> first = Written(drw);
  TEscherGroup group2;
  ReadGroup(Book(), group2);
  TEscherDrawing again(&group2, nullptr, nullptr);
  size_t length = 0;
  ReadDrawingAt(first, 0, again, length);
  EXPECT_EQ(length, first.size());
  EXPECT_EQ(Written(again), first);
  EXPECT_EQ(TextOf(*again.GetShape(1)).Text, u"Second note, a little longer");

  std::string file = testing::TempDir() + "/notes-rewritten.xls";
  SaveReplaced(file, Book(), d.start, d.length, first);
  std::string out = RunShell(
      "/usr/bin/python3 -c \"import sys, xlrd\n"
      "s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)\n"
      "for k in sorted(s.cell_note_map): print(k, s.cell_note_map[k].text)\" " + file);
  EXPECT_EQ(out, "(0, 1) First note\n(4, 3) Second note, a little longer\n");
}

TEST(DrawingRoundTrip, ControlsKeepTheirDataAndListBoxesTheirBytes) {
  LoadedDrawing d;
  LoadSheet(kControls, d);
  TEscherDrawing& drw = *d.drawing;
  ASSERT_EQ(drw.GetShapeCount(), 5);
  EXPECT_NE(dynamic_cast<TShapeControlButton*>(drw.GetShape(0)->Object.get()), nullptr);
  EXPECT_NE(dynamic_cast<TShapeControlCheckBox*>(drw.GetShape(1)->Object.get()), nullptr);
  EXPECT_NE(dynamic_cast<TShapeControlRadioButton*>(drw.GetShape(2)->Object.get()), nullptr);
  auto* list = dynamic_cast<TShapeControlListBox*>(drw.GetShape(3)->Object.get());
  ASSERT_NE(list, nullptr);
  EXPECT_FALSE(list->Changed);
  EXPECT_EQ(TextOf(*drw.GetShape(0)).Text, u"Push");
  EXPECT_EQ(drw.GetShape(0)->ObjSubRecords.Count(), 0);

  std::vector<uint8_t> first = Written(drw);
  // The list boxes' OBJ records come back as read.
  std::vector<std::vector<uint8_t>> before, after;
  auto objs = [](const std::vector<uint8_t>& s, size_t from, size_t to, std::vector<std::vector<uint8_t>>& out) {
    for (const Rec& r : Records(std::vector<uint8_t>(s.begin() + long(from), s.begin() + long(to))))
      if (r.Id == BIFFRECID_OBJ) out.push_back({s.begin() + long(from + r.Offset), s.begin() + long(from + r.Offset + 4 + r.Length)});
  };
  objs(Book(), d.start, d.start + d.length, before);
  objs(first, 0, first.size(), after);
  ASSERT_EQ(before.size(), 5u);
  ASSERT_EQ(after.size(), 5u);
  for (int i : {3, 4}) {
    // Only the list-box data's length field is rewritten, as 0x1FDE.
    ASSERT_EQ(before[i][50], OBJ_LBSDATA);
    before[i][52] = 0xDE;
    before[i][53] = 0x1F;
    EXPECT_EQ(after[i], before[i]) << "list box " << i;
  }

  TEscherGroup group2;
  ReadGroup(Book(), group2);
  TEscherDrawing again(&group2, nullptr, nullptr);
  size_t length = 0;
  ReadDrawingAt(first, 0, again, length);
  EXPECT_EQ(Written(again), first);
  EXPECT_EQ(TextOf(*again.GetShape(1)).Text, u"Tick");

  std::string file = testing::TempDir() + "/controls-rewritten.xls";
  SaveReplaced(file, Book(), d.start, d.length, first);
  std::string out = RunShell(
      "/usr/bin/python3 -c \"import sys, xlrd\n"
      "s = xlrd.open_workbook(sys.argv[1]).sheet_by_name('Controls')\n"
      "print(s.cell_value(4, 5))\" " + file);
  EXPECT_EQ(out, "item 4\n");
}

TEST(DrawingRoundTrip, DrawingGroupComesBackByteForByte) {
  TEscherGroup group;
  size_t start = 0, length = 0;
  ReadGroup(Book(), group, &start, &length);
  ASSERT_EQ(group.PictureCount(), 1);
  EXPECT_EQ(group.Picture(0).Type, msoblipPNG);
  EXPECT_EQ(group.Picture(0).StoredPosition, 0u);
  // Every sheet drawing is in the cluster table and binds to its entry.
  EXPECT_EQ(group.Clusters.Count(), 4);
  std::vector<std::unique_ptr<TEscherDrawing>> drawings;
  for (int sheet : {kNotes, kShapes, kControls, kChart}) {
    drawings.push_back(std::make_unique<TEscherDrawing>(&group, nullptr, nullptr));
    size_t drawingLength = 0;
    ReadDrawingAt(Book(), FindInSubstream(Book(), sheet, BIFFRECID_MSODRAWING), *drawings.back(), drawingLength);
  }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(group.Clusters.GetItem(i).Drawing, drawings[size_t(i)].get());
  std::vector<uint8_t> written = WriteRecords([&](TXLSStream& s) {
    s.BeginSplitRecord(8224);
    group.WriteToStream(s);
    s.EndSplitRecord();
  });
  // The saved-shape count is rebuilt from the top-level shapes: 4 + 6 + 6 + 2.
  std::vector<uint8_t> expected(Book().begin() + long(start), Book().begin() + long(start + length));
  ASSERT_EQ(expected[4 + 8 + 8 + 8], 19);
  expected[4 + 8 + 8 + 8] = 18;
  // A picture read keeps the UIDs of the file; the BSE's tag and last two
  // bytes are written with their fixed values.
  const size_t bse = 4 + 8 + 56 + 8 + 8;
  expected[bse + 18] = 0xFF;
  expected[bse + 34] = 0x88;
  expected[bse + 35] = 0x02;
  EXPECT_EQ(written, expected);
}

// Damaged drawings fail with the drawing's messages, prefixed with the number
// of the shape being read.
TEST(DrawingRoundTrip, DamagedDrawingsFailWithTheirMessage) {
  LoadedDrawing d;
  LoadSheet(kShapes, d);
  std::vector<uint8_t> region = Region(d);
  // The layout the offsets below rely on: DG right after DGCONTAINER, no regroup record.
  ASSERT_EQ(region[14] | (region[15] << 8), MSO_DG);
  ASSERT_EQ(region[30] | (region[31] << 8), MSO_SPGRCONTAINER);
  struct Case {
    size_t offset;
    uint8_t value;
    const char* message;
  } cases[] = {
      {6, 0x03, "Expected record missing: DGCONTAINER"},
      {14, 0x09, "Error on reading shape #0\rExpected record missing: DG"},
      {30, 0x04, "Error on reading shape #0\rExpected record missing: SPGRCONTAINER"},
      {80, 0x01, "Error on reading shape #0\rSP is not root"},
      // The first shape's SPCONTAINER header becomes an SPGR.
      {84 + 2, 0x09, "Error on reading shape #1\rExpected record missing: SPCONTAINER"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = region;
    bad[c.offset] = c.value;
    TEscherGroup group;
    TEscherDrawing drawing(&group, nullptr, nullptr);
    size_t length = 0;
    try {
      ReadDrawingAt(bad, 0, drawing, length);
      ADD_FAILURE() << "no error for offset " << c.offset;
    } catch (const EXLSError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << "offset " << c.offset;
    }
  }
}

// The header offset of the first escher record of a type in the first
// MSODRAWING record of a region, looking into containers.
size_t FindEscher(const std::vector<uint8_t>& r, size_t pos, size_t end, uint16_t type) {
  while (pos + 8 <= end) {
    uint32_t len = GetU32(&r[pos + 4]);
    if (GetU16(&r[pos + 2]) == type) return pos;
    if ((r[pos] & 0x0F) == 0x0F) {
      size_t inner = FindEscher(r, pos + 8, std::min<size_t>(end, pos + 8 + len), type);
      if (inner != std::string::npos) return inner;
    }
    pos += 8 + len;
  }
  return std::string::npos;
}

// Drops the body of the escher record whose header is at `at` and shortens
// the containers around it and the MSODRAWING record.
std::vector<uint8_t> EmptyEscher(std::vector<uint8_t> r, size_t at) {
  const uint32_t n = GetU32(&r[at + 4]);
  for (size_t pos = 4; pos < at;) {
    uint32_t len = GetU32(&r[pos + 4]);
    if (at < pos + 8 + len) {
      PutU32(&r[pos + 4], len - n);
      pos += 8;
    } else {
      pos += 8 + len;
    }
  }
  PutU16(&r[2], static_cast<uint16_t>(GetU16(&r[2]) - n));
  PutU32(&r[at + 4], 0);
  r.erase(r.begin() + long(at + 8), r.begin() + long(at + 8 + n));
  return r;
}

// A shape record written empty (the group rectangle of the root, a shape's
// anchor) reads as zeros, and the drawing writes and reads again.
TEST(DrawingRoundTrip, EmptyRectangleAndAnchorReadAsZeros) {
  LoadedDrawing d;
  LoadSheet(kShapes, d);
  std::vector<uint8_t> region = Region(d);
  const size_t first = 4 + (GetU16(&region[2]));
  for (uint16_t type : {uint16_t(MSO_SPGR), uint16_t(MSO_CLIENTANCHOR)}) {
    size_t at = FindEscher(region, 4, first, type);
    ASSERT_NE(at, std::string::npos) << std::hex << type;
    std::vector<uint8_t> bad = EmptyEscher(region, at);
    TEscherGroup group;
    TEscherDrawing drawing(&group, nullptr, nullptr);
    size_t length = 0;
    ReadDrawingAt(bad, 0, drawing, length);
    EXPECT_EQ(length, bad.size()) << std::hex << type;
    ASSERT_GT(drawing.GetShapeCount(), 0);
    if (type == MSO_SPGR) {
      EXPECT_EQ(std::vector<uint8_t>(drawing.Root->Rect, drawing.Root->Rect + 16), std::vector<uint8_t>(16, 0));
    } else {
      auto& shape = dynamic_cast<TShapeClientAnchor&>(*drawing.GetShape(0));
      EXPECT_EQ(std::vector<uint8_t>(shape.Anchor, shape.Anchor + 18), std::vector<uint8_t>(18, 0));
    }
    std::vector<uint8_t> written = Written(drawing);
    TEscherGroup group2;
    TEscherDrawing again(&group2, nullptr, nullptr);
    ReadDrawingAt(written, 0, again, length);
    EXPECT_EQ(again.GetShapeCount(), drawing.GetShapeCount());
  }
}

// A NOTE record that names no shape is left to the caller; a note given to
// a shape that does not exist is refused.
TEST(DrawingRoundTrip, NoteWithoutShapeIsLeftToTheCaller) {
  LoadedDrawing d;
  LoadSheet(kNotes, d);
  const uint8_t note[] = {0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 0};
  const int shapes = d.drawing->GetShapeCount();
  EXPECT_FALSE(d.drawing->ReadNote(note, sizeof note));
  EXPECT_EQ(d.drawing->GetShapeCount(), shapes);
  try {
    d.drawing->AssignNote(1, 0, u"", 7, 0);
    FAIL();
  } catch (const EXLSError& e) {
    EXPECT_STREQ(e.what(), "Can not find shape for note #7");
  }
}

TEST(DrawingAreas, MovingCellsMovesTheShapesWhoseCellIsInside) {
  LoadedDrawing d;
  LoadSheet(kNotes, d);
  TEscherDrawing& drw = *d.drawing;
  auto& first = dynamic_cast<TShapeClientAnchor&>(*drw.GetShape(0));
  auto& box = dynamic_cast<TShapeClientAnchor&>(*drw.GetShape(2));
  uint16_t firstCol1 = first.AnchorWord(0), firstCol2 = first.AnchorWord(4);
  uint16_t firstRow1 = first.AnchorWord(2), firstRow2 = first.AnchorWord(6);
  uint16_t boxCol = box.AnchorWord(0), boxRow = box.AnchorWord(2);
  // The area B1:B1 holds the first note's cell only.
  drw.MoveShapesInArea(1, 0, 1, 0, 4, 10);
  auto& note = static_cast<const TShapeOutsideMsoNote&>(*first.Object);
  EXPECT_EQ(note.Col, 4);
  EXPECT_EQ(note.Row, 10);
  // The box moves as its cell does, from B1 to E11, and keeps its place beside it.
  EXPECT_EQ(first.AnchorWord(0), firstCol1 + 3);
  EXPECT_EQ(first.AnchorWord(2), firstRow1 + 10);
  EXPECT_EQ(first.AnchorWord(4), firstCol2 + 3);
  EXPECT_EQ(first.AnchorWord(6), firstRow2 + 10);
  EXPECT_EQ(box.AnchorWord(0), boxCol);
  EXPECT_EQ(box.AnchorWord(2), boxRow);

  // The text box's first cell lies inside a larger area: it moves by the area's offset.
  drw.MoveShapesInArea(boxCol, boxRow, 255, 65535, boxCol + 2, boxRow + 1);
  EXPECT_EQ(box.AnchorWord(0), boxCol + 2);
  EXPECT_EQ(box.AnchorWord(2), boxRow + 1);
}

TEST(DrawingAreas, GroupsTakeNoPartAndCannotBeMovedDirectly) {
  LoadedDrawing d;
  LoadSheet(kShapes, d);
  TEscherDrawing& drw = *d.drawing;
  auto* group = dynamic_cast<TShapeGroupClientAnchor*>(drw.GetShape(3));
  ASSERT_NE(group, nullptr);
  std::vector<uint8_t> anchor(group->Anchor, group->Anchor + 18);
  std::vector<TShape*> inArea;
  drw.GetShapesInArea(inArea, 0, 0, 255, 65535);
  EXPECT_EQ(inArea.size(), 4u);
  drw.MoveShapesInArea(0, 0, 255, 65535, 3, 0);
  EXPECT_EQ(std::vector<uint8_t>(group->Anchor, group->Anchor + 18), anchor);
  try {
    drw.MoveShape(3, 0, 0);
    FAIL();
  } catch (const EXLSError& e) {
    EXPECT_STREQ(e.what(), "Dont know how to Move this shape");
  }
  drw.Root->AddShape(std::make_unique<TShapeChildAnchor>());
  try {
    drw.MoveShape(drw.GetShapeCount() - 1, 0, 0);
    FAIL();
  } catch (const EXLSError& e) {
    EXPECT_STREQ(e.what(), "Not implemented: Move shape child anchor");
  }
}

// Rows and columns inserted or deleted move a group's cell anchor; its shapes
// keep their anchors in the group's coordinates, and so go with it.
TEST(DrawingAreas, GroupsFollowRowsAndColumnsWithTheirShapes) {
  LoadedDrawing d;
  LoadSheet(kShapes, d);
  TEscherDrawing& drw = *d.drawing;
  auto* group = dynamic_cast<TShapeGroupClientAnchor*>(drw.GetShape(3));
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->GetShapeCount(), 2);
  auto anchorWords = [](const uint8_t* anchor) {
    std::vector<int> w;
    for (int i = 0; i < 8; ++i) w.push_back(GetU16(anchor + 2 + 2 * i));
    return w;
  };
  const std::vector<int> before = anchorWords(group->Anchor);
  auto children = [&] {
    std::vector<uint8_t> bytes(group->Rect, group->Rect + 16);
    for (int i = 0; i < 2; ++i) {
      auto& child = dynamic_cast<TShapeChildAnchor&>(*group->GetShape(i));
      bytes.insert(bytes.end(), child.Anchor, child.Anchor + 16);
    }
    return bytes;
  };
  const std::vector<uint8_t> inGroup = children();
  auto& line = dynamic_cast<TShapeClientAnchor&>(*drw.GetShape(2));
  const int lineRow = line.AnchorWord(2);
  // Two rows inserted above the group (its first row is 13).
  drw.FollowRowsColumns(0, 12, 255, 65533, 0, 14);
  std::vector<int> moved = before;
  moved[2] += 2, moved[6] += 2;
  EXPECT_EQ(anchorWords(group->Anchor), moved);
  EXPECT_EQ(line.AnchorWord(2), lineRow);
  // Column A deleted: the group's first cell was in it, and it stays as other shapes do.
  drw.FollowRowsColumns(1, 0, 255, 65535, 0, 0);
  EXPECT_EQ(anchorWords(group->Anchor), moved);
  // Three columns inserted at A.
  drw.FollowRowsColumns(0, 0, 252, 65535, 3, 0);
  moved[0] += 3, moved[4] += 3;
  EXPECT_EQ(anchorWords(group->Anchor), moved);
  EXPECT_EQ(children(), inGroup);
}

TEST(DrawingAreas, ShapesCopiedToAnotherSheetKeepTheirCellsAndGetNewIds) {
  LoadedDrawing d;
  LoadSheet(kNotes, d);
  TEscherDrawing other(&d.group, nullptr, nullptr);
  int seen = 0;
  other.OnShapeRead = [&](TEscherDrawing&, TShape&) { ++seen; };
  std::vector<TShape*> list;
  d.drawing->GetShapesInArea(list, 0, 0, 255, 65535);
  ASSERT_EQ(list.size(), 3u);
  other.AddShapeCopies(list);
  EXPECT_EQ(seen, 3);
  ASSERT_EQ(other.GetShapeCount(), 3);
  EXPECT_EQ(other.DrawingId(), 5);  // four drawings in the file
  auto& src = dynamic_cast<TShapeClientAnchor&>(*list[2]);
  auto& copy = dynamic_cast<TShapeClientAnchor&>(*other.GetShape(2));
  EXPECT_EQ(std::vector<uint8_t>(copy.Anchor, copy.Anchor + 18), std::vector<uint8_t>(src.Anchor, src.Anchor + 18));
  EXPECT_NE(copy.ShapeId, src.ShapeId);
  EXPECT_EQ(TextOf(copy).Text, u"Text box");
  EXPECT_EQ(copy.ObjId(), 3u);  // object ids 1 to 3, in order
  EXPECT_TRUE(other.GetShape(0)->IsNote());

  // The copies write and read back as a drawing of their own.
  std::vector<uint8_t> bytes = Written(other);
  TEscherGroup group2;
  TEscherDrawing back(&group2, nullptr, nullptr);
  size_t length = 0;
  ReadDrawingAt(bytes, 0, back, length);
  EXPECT_EQ(length, bytes.size());
  EXPECT_EQ(back.GetShapeCount(), 3);

  d.drawing->DeleteShapes(list);
  EXPECT_EQ(d.drawing->GetShapeCount(), 0);
}

// Shapes added through the collections are written into the workbook with the
// drawing group; xlrd reads the new note, and so does LibreOffice, whose own
// save of the file keeps it.
TEST(DrawingFile, NewShapesAreReadByXlrdAndLibreOffice) {
  LoadedDrawing d;
  LoadSheet(kNotes, d);
  TDrawingObjects objects(d.drawing.get());
  TDrwNote* note = objects.Notes.Add();
  note->SetText(u"Made here");
  note->SetAuthor(u"QA");
  note->SetCellCol(2);
  note->SetCellRow(6);
  objects.Texts.Add()->SetText(u"Another box");
  objects.Basics.Add()->SetShapeType(bstRectangle);
  TControlObjects controls(d.drawing.get());
  controls.ListBoxes.Add()->SetSourceArea("A1:A3");

  std::vector<uint8_t> sheet = Written(*d.drawing);
  size_t groupStart = 0, groupLength = 0;
  TEscherGroup reread;
  ReadGroup(Book(), reread, &groupStart, &groupLength);
  std::vector<uint8_t> group = WriteRecords([&](TXLSStream& s) {
    s.BeginSplitRecord(8224);
    d.group.WriteToStream(s);
    s.EndSplitRecord();
  });
  // The sheet first: it lies behind the group.
  std::vector<uint8_t> book = Replaced(Replaced(Book(), d.start, d.length, sheet), groupStart, groupLength, group);
  TempDirGuard dir;
  std::string file = dir.path + "/new-shapes.xls";
  SaveWorkbook(file, book);

  const std::string notes =
      "\"import sys, xlrd\n"
      "s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)\n"
      "for k in sorted(s.cell_note_map): print(k, s.cell_note_map[k].text)\" ";
  EXPECT_EQ(RunShell("/usr/bin/python3 -c " + notes + file),
            "(0, 1) First note\n(4, 3) Second note, a little longer\n(6, 2) Made here\n");

  if (RunShell("command -v soffice").empty()) GTEST_SKIP() << "no LibreOffice";
  RunShell("cd '" + dir.path + "' && mkdir out && soffice --headless -env:UserInstallation=file://" + dir.path +
           "/profile --convert-to 'xls:MS Excel 97' --outdir out new-shapes.xls");
  EXPECT_EQ(RunShell("/usr/bin/python3 -c " + notes + dir.path + "/out/new-shapes.xls"),
            "(0, 1) First note\n(4, 3) Second note, a little longer\n(6, 2) Made here\n");
}

// The chart of the workbook becomes a pie chart; LibreOffice reads the saved
// file as one.
TEST(ChartObjects, ColumnChartBecomesAPieChart) {
  LoadedDrawing d;
  LoadSheet(kChart, d);
  TDrwCharts charts(d.drawing.get(), nullptr);
  TDrwChart* chart = charts.AddFromShape(dynamic_cast<TShapeClientAnchor*>(d.drawing->GetShape(0)));
  EXPECT_EQ(chart->Series.Count(), 1);
  ASSERT_EQ(chart->PlotArea.GetChartType(), xctColumn);
  EXPECT_EQ(ErrorOf([&] { chart->PlotArea.SetChartType(xctNone); }), "Invalid chart type");
  chart->PlotArea.SetChartType(xctPie);
  EXPECT_EQ(chart->PlotArea.GetChartType(), xctPie);
  EXPECT_EQ(ChartTree(*chart->PlotArea.ChartStyle->Node()), "1019,1022,1015(104F,1025(104F,1051))");

  std::vector<uint8_t> sheet = Written(*d.drawing);
  TempDirGuard dir;
  std::string file = dir.path + "/pie.xls";
  SaveReplaced(file, Book(), d.start, d.length, sheet);
  // Read back by the engine.
  TEscherGroup group2;
  ReadGroup(Book(), group2);
  TEscherDrawing back(&group2, nullptr, nullptr);
  size_t length = 0;
  ReadDrawingAt(sheet, 0, back, length);
  TDrwCharts charts2(&back, nullptr);
  EXPECT_EQ(charts2.AddFromShape(dynamic_cast<TShapeClientAnchor*>(back.GetShape(0)))->PlotArea.GetChartType(), xctPie);

  if (RunShell("command -v soffice").empty()) GTEST_SKIP() << "no LibreOffice";
  RunShell("cd '" + dir.path + "' && soffice --headless -env:UserInstallation=file://" + dir.path +
           "/profile --convert-to fods --outdir out pie.xls");
  std::string fods = RunShell("grep -o 'chart:class=\"chart:[a-z]*\"' '" + dir.path + "/out/pie.fods' | sort -u");
  EXPECT_EQ(fods, "chart:class=\"chart:circle\"\n");
}

// Fill effects on a chart without a drawing: the chart gets a registered
// drawing in an MSODRAWING record after PROTECT, written and read back.
TEST(ChartObjects, FillEffectsGiveTheChartADrawing) {
  LoadedDrawing d;
  LoadSheet(kChart, d);
  auto* shape = dynamic_cast<TShapeClientAnchor*>(d.drawing->GetShape(0));
  auto& object = dynamic_cast<TShapeOutsideMsoChart&>(*shape->Object);
  ASSERT_EQ(object.ChartDrawing(), nullptr);
  TDrwCharts charts(d.drawing.get(), nullptr);
  TDrwChart* chart = charts.AddFromShape(shape);
  chart->Frame.SetHasFillEffects(true);
  ASSERT_NE(object.ChartDrawing(), nullptr);
  uint16_t id = object.ChartDrawing()->DrawingId();
  EXPECT_EQ(id, 5);  // four sheet drawings in the file
  int protect = object.Root->FindRecord(0x0012);
  ASSERT_GE(protect, 0);
  EXPECT_EQ(object.Root->Children[size_t(protect) + 1]->RecId, BIFFRECID_MSODRAWING);
  EXPECT_EQ(chart->Frame.FillEffects.GetPictureType(), msoblipERROR);
  charts.Clear();  // the tree outlives the chart items

  std::vector<uint8_t> bytes = Written(*d.drawing);
  TEscherGroup group2;
  ReadGroup(Book(), group2);
  TEscherDrawing back(&group2, nullptr, nullptr);
  size_t length = 0;
  ReadDrawingAt(bytes, 0, back, length);
  EXPECT_EQ(length, bytes.size());
  auto& backObject = dynamic_cast<TShapeOutsideMsoChart&>(*back.GetShape(0)->Object);
  ASSERT_NE(backObject.ChartDrawing(), nullptr);
  EXPECT_EQ(backObject.ChartDrawing()->DrawingId(), id);
  TDrwCharts charts2(&back, nullptr);
  TDrwChart* again = charts2.AddFromShape(dynamic_cast<TShapeClientAnchor*>(back.GetShape(0)));
  ASSERT_TRUE(again->Frame.GetHasFillEffects());
  EXPECT_EQ(again->Frame.FillEffects.Properties().GetValue(384), 7);
  EXPECT_EQ(again->Frame.FillEffects.Properties().GetValue(447), 0x001F001C);

  TempDirGuard dir;
  std::string file = dir.path + "/fill.xls";
  SaveReplaced(file, Book(), d.start, d.length, bytes);
  EXPECT_EQ(RunShell("/usr/bin/python3 -c \"import sys, xlrd\n"
                     "s = xlrd.open_workbook(sys.argv[1]).sheet_by_name('Chart')\n"
                     "print(s.cell_value(3, 1))\" " + file),
            "4.0\n");
}

// The whole workbook with every drawing and the drawing group written by the
// engine: LibreOffice finds the same notes, shapes, pictures, controls and
// chart in it as in the file it wrote itself.
TEST(DrawingFile, EveryDrawingWrittenBackIsReadByLibreOfficeAsBefore) {
  TEscherGroup group;
  size_t groupStart = 0, groupLength = 0;
  ReadGroup(Book(), group, &groupStart, &groupLength);
  std::vector<uint8_t> book = Book();
  std::vector<std::unique_ptr<TEscherDrawing>> drawings;
  // From the last sheet to the first, so that earlier offsets stay valid.
  for (int sheet : {kChart, kControls, kShapes, kNotes}) {
    size_t start = FindInSubstream(book, sheet, BIFFRECID_MSODRAWING);
    drawings.push_back(std::make_unique<TEscherDrawing>(&group, nullptr, nullptr));
    size_t length = 0;
    ReadDrawingAt(book, start, *drawings.back(), length);
    book = Replaced(book, start, length, Written(*drawings.back()));
  }
  std::vector<uint8_t> groupBytes = WriteRecords([&](TXLSStream& s) {
    s.BeginSplitRecord(8224);
    group.WriteToStream(s);
    s.EndSplitRecord();
  });
  book = Replaced(book, groupStart, groupLength, groupBytes);
  TempDirGuard dir;
  SaveWorkbook(dir.path + "/rewritten.xls", book);
  RunShell("cp '" + DataFile("lo-drawings.xls") + "' '" + dir.path + "/original.xls'");
  if (RunShell("command -v soffice").empty()) GTEST_SKIP() << "no LibreOffice";
  RunShell("cd '" + dir.path + "' && soffice --headless -env:UserInstallation=file://" + dir.path +
           "/profile --convert-to fods --outdir out original.xls rewritten.xls");
  auto census = [&](const std::string& name) {
    return RunShell("grep -o '<office:annotation\\|<draw:custom-shape\\|<draw:ellipse\\|<draw:rect\\|<draw:line\\|"
                    "<draw:g>\\|<draw:frame\\|<draw:control\\|<draw:image\\|<form:[a-z]*' '" +
                    dir.path + "/out/" + name + "' | sort | uniq -c");
  };
  std::string original = census("original.fods");
  EXPECT_NE(original.find("draw:control"), std::string::npos) << original;
  EXPECT_EQ(census("rewritten.fods"), original);
}
