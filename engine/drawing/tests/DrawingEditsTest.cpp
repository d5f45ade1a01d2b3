// Drawings of loaded workbooks edited through the sheets and saved: shapes
// pushed to the sheet's end by inserted rows and columns, note boxes that
// follow their cells, texts with more formatting runs than one record holds,
// and shape and drawing ids after shapes are deleted and added. The saved
// files are read back with the drawing records themselves (olefile), xlrd and
// LibreOffice, and compared with what LibreOffice does itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>

#include "engine/core/BIFFRecs.h"
#include "engine/book/Sheet.h"
#include "engine/book/XLSWorkbook.h"
#include "engine/drawing/tests/DrawingTestSupport.h"
#include "engine/book/tests/BookTestSupport.h"

namespace {

using namespace xls;
using booktest::LoadFile;
using booktest::SaveFile;
using coretest::RunShell;

std::string Fixture(const std::string& name) { return drwtest::DataFile(name); }
std::string Script(const std::string& name) { return coretest::SourceDir() + "/engine/drawing/tests/" + name; }

// The drawing records of a file as DrawingAnchors.py prints them.
std::string Anchors(const std::string& file) {
  return RunShell("/usr/bin/python3 " + Script("DrawingAnchors.py") + " '" + file + "'");
}

// What LibreOffice shows of the files' drawings; asked a second time when an
// office that did not start gave nothing.
std::string LibreOfficeShapes(const std::string& files) {
  const std::string cmd = "/usr/bin/python3 " + Script("LibreOfficeShapes.py") + " " + files + " 2>/dev/null";
  std::string out = RunShell(cmd);
  if (out.find(": sheet ") == std::string::npos) out = RunShell(cmd);
  return out;
}

bool HaveLibreOffice() { return !RunShell("command -v soffice").empty(); }

std::vector<std::string> Lines(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
  return out;
}

std::vector<long> Numbers(const std::string& line) {
  std::vector<long> out;
  std::istringstream in(line);
  for (std::string word; in >> word;) {
    char* end = nullptr;
    long v = std::strtol(word.c_str(), &end, 10);
    if (end && *end == 0 && end != word.c_str()) out.push_back(v);
  }
  return out;
}

// The "shape" lines of shapes of one type.
std::vector<std::string> ShapeLines(const std::string& records, int type) {
  std::vector<std::string> out;
  for (const std::string& line : Lines(records, "shape "))
    if (Numbers(line).size() > 1 && Numbers(line)[1] == type) out.push_back(line);
  return out;
}

// The eight anchor words of a top-level cell-anchored shape.
std::string AnchorOf(const TEscherDrawing& drawing, int index) {
  auto& s = dynamic_cast<const TShapeClientAnchor&>(*drawing.GetShape(index));
  std::string out;
  for (int i = 0; i < 8; ++i) out += (i ? " " : "") + std::to_string(s.AnchorWord(i));
  return out;
}

std::string Xlrd(const std::string& code, const std::string& file) {
  return RunShell("/usr/bin/python3 -c \"import sys, xlrd\nb = xlrd.open_workbook(sys.argv[1])\n" + code + "\" '" +
                  file + "' 2>&1");
}

// What is wrong with the cluster table of a file's records: entry i stands
// for shape ids (i + 1) * 1024 to (i + 2) * 1024 - 1, so every shape's id must
// lie in a block whose entry names the shape's drawing and counts the id as
// used, and lie below the largest id. Empty when all is well.
std::string ClusterFaults(const std::string& records) {
  std::vector<std::pair<long, long>> entries;  // drawing id, ids used
  long largest = 0, drawing = 0;
  std::string faults;
  std::istringstream in(records);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "dgg") {
      long count = 0, saved = 0;
      words >> largest >> count >> saved >> saved;
      for (std::string e; words >> e;) entries.emplace_back(std::stol(e), std::stol(e.substr(e.find(':') + 1)));
      if (long(entries.size()) != count) faults += "entries " + line + "\n";
    } else if (kind == "sheet") {
      drawing = 0;
    } else if (kind == "dg") {
      words >> drawing;
    } else if (kind == "shape") {
      long id = 0;
      words >> id;
      const long block = id / 1024 - 1;
      if (block < 0 || block >= long(entries.size()) || entries[size_t(block)].first != drawing ||
          id % 1024 >= entries[size_t(block)].second || id > largest)
        faults += "drawing " + std::to_string(drawing) + ": " + line + "\n";
    }
  }
  return faults;
}

const char* kXlrdNotes =
    "for s in b.sheets():\n"
    "    for k in sorted(s.cell_note_map): print(s.name, k, s.cell_note_map[k].text)";

}  // namespace

// A text box over rows 3 to 224 and one over columns B to GS, then 65400
// rows inserted at row 2 and 100 columns at column B: both keep their first
// cells' moves, and the corners that would lie past the sheet's end stop at
// its last row or column instead of wrapping to the sheet's top or left.
TEST(DrawingEdits, ShapesPushedPastTheSheetsEndStopAtItsLastRowAndColumn) {
  coretest::TempDir dir;
  TXLSWorkbook wb;
  LoadFile(wb, Fixture("lo-tall-shapes.xls"));
  TSheet& sheet = *wb.Sheets[0];
  ASSERT_EQ(sheet.Drawing->GetShapeCount(), 2);
  ASSERT_EQ(AnchorOf(*sheet.Drawing, 0), "1 0 2 0 2 336 223 116");
  ASSERT_EQ(AnchorOf(*sheet.Drawing, 1), "1 0 5 0 200 318 7 54");
  sheet.InsertRows(1, 65400);
  EXPECT_EQ(AnchorOf(*sheet.Drawing, 0), "1 0 65402 0 2 336 65535 255");
  sheet.InsertColumns(1, 100);
  EXPECT_EQ(AnchorOf(*sheet.Drawing, 0), "101 0 65402 0 102 336 65535 255");
  EXPECT_EQ(AnchorOf(*sheet.Drawing, 1), "101 0 65405 0 255 1023 65407 54");
  const std::string out = dir / "pushed.xls";
  SaveFile(wb, out);

  const std::string records = Anchors(out);
  EXPECT_EQ(ShapeLines(records, 202), (std::vector<std::string>{"shape 1025 202 101 0 65402 0 102 336 65535 255",
                                                               "shape 1026 202 101 0 65405 0 255 1023 65407 54"}))
      << records;
  EXPECT_EQ(Xlrd("print(b.sheet_by_index(0).cell_value(0, 0))", out), "7.0\n");
  if (!HaveLibreOffice()) GTEST_SKIP() << "no LibreOffice";
  EXPECT_EQ(LibreOfficeShapes("'" + out + "'"),
            "pushed.xls: sheet Tall\n"
            "pushed.xls: shape CustomShape CX65403:CY65536 4 0 tall\n"
            "pushed.xls: shape CustomShape CX65406:IV65408 4 0 wide\n");
}

// Corners are cut at both ends of the sheet, each on its own, whichever way a
// shape or a note's cell moves.
TEST(DrawingEdits, AnchorsAreCutAtTheSheetsEdges) {
  struct Case {
    int col, row;         // where the shape's cell moves
    bool note;            // a note at C4 with its box at D3:F7, else a shape at B2:D6
    const char* anchor;   // words after the move
  } cases[] = {
      {254, 1, false, "254 0 1 0 255 1023 5 0"},
      {1, 65533, false, "1 0 65533 0 3 0 65535 255"},
      {255, 65535, false, "255 0 65535 0 255 1023 65535 255"},
      {10, 20, false, "10 0 20 0 12 0 24 0"},
      // The box keeps its place from the cell: one column right and a row up.
      {10, 20, true, "11 0 19 0 13 0 23 0"},
      {0, 0, true, "1 0 0 0 3 0 3 0"},
      {255, 65535, true, "255 1023 65534 0 255 1023 65535 255"},
  };
  for (const Case& c : cases) {
    TEscherGroup group;
    TEscherDrawing drawing(&group, nullptr, nullptr);
    TShapeClientAnchor* s = c.note ? drawing.NewNoteShape() : drawing.NewBasicShape();
    if (c.note) {
      auto& note = static_cast<TShapeOutsideMsoNote&>(*s->Object);
      note.Col = 2;
      note.Row = 3;
      const uint16_t box[] = {3, 0, 2, 0, 5, 0, 6, 0};
      for (int i = 0; i < 8; ++i) s->SetAnchorWord(i, box[i]);
    }
    drawing.MoveShape(0, c.col, c.row);
    EXPECT_EQ(AnchorOf(drawing, 0), c.anchor) << c.col << "," << c.row << (c.note ? " note" : "");
  }
}

// Notes on B2 and E6 (shown) and on A12 and H3 (hidden); three rows inserted
// at row 2 and two columns at column B, by the engine and by LibreOffice: the
// boxes keep their places from their cells as in LibreOffice's own file, and
// xlrd and LibreOffice find the notes on the same cells in both.
TEST(DrawingEdits, NoteBoxesKeepTheirPlaceFromTheirCellsAsInLibreOffice) {
  coretest::TempDir dir;
  TXLSWorkbook wb;
  LoadFile(wb, Fixture("lo-notes.xls"));
  TSheet& sheet = *wb.Sheets[0];
  sheet.InsertRows(1, 3);
  sheet.InsertColumns(1, 2);
  const std::string out = dir / "inserted.xls", theirs = Fixture("lo-notes-inserted.xls");
  SaveFile(wb, out);

  const std::string ours = Anchors(out), expected = Anchors(theirs);
  EXPECT_EQ(Lines(ours, "note "), Lines(expected, "note "));
  // The corners as positions in 1/1024 of a column and 1/256 of a row: the
  // office rounds the offsets it writes by a unit or two.
  const std::vector<std::string> a = ShapeLines(ours, 202), b = ShapeLines(expected, 202);
  ASSERT_EQ(a.size(), 4u) << ours;
  ASSERT_EQ(b.size(), 4u) << expected;
  for (size_t i = 0; i < a.size(); ++i) {
    std::vector<long> x = Numbers(a[i]), y = Numbers(b[i]);
    ASSERT_EQ(x.size(), 10u);
    ASSERT_EQ(y.size(), 10u);
    for (int corner = 0; corner < 4; ++corner) {
      const long unit = corner % 2 == 0 ? 1024 : 256;
      const long p = x[2 + 2 * corner] * unit + x[3 + 2 * corner], q = y[2 + 2 * corner] * unit + y[3 + 2 * corner];
      EXPECT_LE(std::labs(p - q), 2) << a[i] << " / " << b[i];
    }
  }
  const std::string notes = Xlrd(kXlrdNotes, out);
  EXPECT_EQ(notes,
            "Notes (4, 3) Note on B2\n"
            "Notes (5, 9) Note on H3\n"
            "Notes (8, 6) Note on E6\n"
            "Notes (14, 0) Note on A12\n");
  EXPECT_EQ(Xlrd(kXlrdNotes, theirs), notes);

  if (!HaveLibreOffice()) GTEST_SKIP() << "no LibreOffice";
  const std::string shown = LibreOfficeShapes("'" + out + "' '" + theirs + "'");
  const std::vector<std::string> mine = Lines(shown, "inserted.xls: note"),
                                 office = Lines(shown, "lo-notes-inserted.xls: note");
  ASSERT_EQ(mine.size(), 4u) << shown;
  ASSERT_EQ(office.size(), 4u) << shown;
  for (size_t i = 0; i < mine.size(); ++i) {
    // Same cell and text; the box's corner from the cell within a few 1/100 mm.
    std::istringstream m(mine[i]), o(office[i]);
    std::string w1, w2, cell1, cell2, text1, text2;
    long dx1, dy1, dx2, dy2, n;
    m >> w1 >> w1 >> cell1 >> dx1 >> dy1 >> n >> n >> text1;
    o >> w2 >> w2 >> cell2 >> dx2 >> dy2 >> n >> n >> text2;
    EXPECT_EQ(cell1, cell2) << shown;
    EXPECT_EQ(text1, text2) << shown;
    EXPECT_LE(std::labs(dx1 - dx2), 20) << mine[i] << " / " << office[i];
    EXPECT_LE(std::labs(dy1 - dy2), 20) << mine[i] << " / " << office[i];
  }
}

// lo-notes.xls has notes at B2, E6, A12 and H3. Row 2 and then column E
// deleted: the notes of B2 and of E6 (by then E5) go with their cells, those
// of H3 and A12 move up and left with theirs, as xlrd reads the saved file.
// A note shape whose NOTE record is missing (the file without its first NOTE)
// stays without one: no note appears on A1.
TEST(DrawingEdits, NotesGoWithDeletedRowsAndColumnsAndMoveWithTheirCells) {
  coretest::TempDir dir;
  TXLSWorkbook wb;
  LoadFile(wb, Fixture("lo-notes.xls"));
  TSheet& sheet = *wb.Sheets[0];
  ASSERT_EQ(sheet.DrawingObjects->Notes.Count(), 4);
  sheet.DeleteRows(1, 1);
  sheet.DeleteColumns(4, 4);
  EXPECT_EQ(sheet.DrawingObjects->Notes.Count(), 2);
  const std::string out = dir / "deleted.xls";
  SaveFile(wb, out);
  EXPECT_EQ(Xlrd(kXlrdNotes, out), "Notes (1, 6) Note on H3\nNotes (10, 0) Note on A12\n");
  const std::string records = Anchors(out);
  EXPECT_EQ(Lines(records, "note ").size(), 2u) << records;

  const std::vector<uint8_t> stream = drwtest::WorkbookStream(Fixture("lo-notes.xls"));
  const drwtest::Rec* note = nullptr;
  const auto recs = drwtest::Records(stream);
  for (const drwtest::Rec& r : recs)
    if (r.Id == 0x001C && !note) note = &r;
  ASSERT_NE(note, nullptr);
  const std::string orphan = dir / "orphan.xls", resaved = dir / "resaved.xls";
  drwtest::SaveReplaced(orphan, stream, note->Offset, 4 + note->Length, {});
  TXLSWorkbook book;
  LoadFile(book, orphan);
  SaveFile(book, resaved);
  const std::string notes = Xlrd(kXlrdNotes, orphan);
  EXPECT_EQ(Lines(notes, "Notes ").size(), 3u) << notes;
  EXPECT_EQ(Xlrd(kXlrdNotes, resaved), notes);
}

namespace {

// lo-runs.xls holds a text box of 1500 characters, bold and plain by turns,
// whose TXO (the second one of the sheet) LibreOffice cut to 1028 runs, the
// most one record holds. The records from that TXO to the end of its runs.
struct RunsBook {
  std::vector<uint8_t> stream = drwtest::WorkbookStream(Fixture("lo-runs.xls"));
  size_t txo = 0, end = 0;
  RunsBook() {
    int seen = 0;
    const auto recs = drwtest::Records(stream);
    for (size_t i = 0; i < recs.size(); ++i) {
      if (recs[i].Id != 0x01B6 || ++seen != 2) continue;
      txo = recs[i].Offset;
      // TXO, the text in one CONTINUE record, the runs in the next.
      const drwtest::Rec& runs = recs.at(i + 2);
      end = runs.Offset + 4 + runs.Length;
      break;
    }
  }
  uint16_t Word(size_t at) const { return static_cast<uint16_t>(stream[at] | (stream[at + 1] << 8)); }
  // The TXO with the given runs length and the records that follow it.
  std::vector<uint8_t> Rewritten(uint16_t runBytes, const std::vector<std::vector<uint8_t>>& runRecords) const {
    std::vector<uint8_t> out(stream.begin() + long(txo), stream.begin() + long(txo) + 4 + Word(txo + 2));
    out[4 + 12] = static_cast<uint8_t>(runBytes);
    out[4 + 13] = static_cast<uint8_t>(runBytes >> 8);
    const size_t text = txo + 4 + Word(txo + 2);
    out.insert(out.end(), stream.begin() + long(text), stream.begin() + long(text) + 4 + Word(text + 2));
    for (const auto& r : runRecords) {
      out.push_back(0x3C);
      out.push_back(0);
      out.push_back(static_cast<uint8_t>(r.size()));
      out.push_back(static_cast<uint8_t>(r.size() >> 8));
      out.insert(out.end(), r.begin(), r.end());
    }
    return out;
  }
};

}  // namespace

// The text box's 1500 characters get 1501 runs (one per character and the
// closing one), given in two CONTINUE records as the format allows: the
// engine reads them all and writes them back in records of at most 8224
// bytes, and LibreOffice shows the saved file as the file it was given.
TEST(DrawingEdits, FormattingRunsTakeAsManyRecordsAsTheyNeed) {
  RunsBook book;
  ASSERT_NE(book.end, 0u);
  ASSERT_EQ(book.Word(book.txo + 4 + 10), 1500);
  ASSERT_EQ(book.Word(book.txo + 4 + 12), 8224);
  // The fonts of the first two runs LibreOffice wrote: bold, then plain.
  const size_t runs = book.end - 8224;
  const uint16_t bold = book.Word(runs + 2), plain = book.Word(runs + 8 + 2);
  ASSERT_NE(bold, plain);
  std::vector<uint8_t> all;
  for (int i = 0; i <= 1500; ++i) {
    const uint16_t font = i % 2 == 0 ? bold : plain;
    const uint8_t run[8] = {uint8_t(i), uint8_t(i >> 8), uint8_t(font), uint8_t(font >> 8), 0, 0, 0, 0};
    all.insert(all.end(), run, run + 8);
  }
  const std::vector<uint8_t> first(all.begin(), all.begin() + 8224), second(all.begin() + 8224, all.end());
  coretest::TempDir dir;
  const std::string split = dir / "split.xls", out = dir / "saved.xls";
  drwtest::SaveReplaced(split, book.stream, book.txo, book.end - book.txo,
                        book.Rewritten(static_cast<uint16_t>(all.size()), {first, second}));

  TXLSWorkbook wb;
  LoadFile(wb, split);
  TEscherDrawing& drawing = *wb.Sheets[0]->Drawing;
  const TShapeOutsideMsoBaseText* box = nullptr;
  for (int i = 0; i < drawing.GetShapeCount(); ++i)
    if (drawing.GetShape(i)->IsTextObject() && !drawing.GetShape(i)->IsNote())
      box = static_cast<const TShapeOutsideMsoBaseText*>(drawing.GetShape(i)->Object.get());
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(box->Runs.size(), 1501u);
  EXPECT_EQ(box->Runs[1029].Position, 1029);
  EXPECT_EQ(box->Runs[1029].Font, plain);
  SaveFile(wb, out);

  const std::string records = Anchors(out);
  EXPECT_EQ(Lines(records, "txo"), (std::vector<std::string>{"txo 16 32", "txo 1500 12008"})) << records;
  EXPECT_EQ(Lines(records, "largest record"), std::vector<std::string>{"largest record 8224"}) << records;
  EXPECT_EQ(Xlrd(kXlrdNotes, out), "Runs (3, 1) plain bold plain\n");
  if (!HaveLibreOffice()) GTEST_SKIP() << "no LibreOffice";
  // LibreOffice takes the runs of the first record only (its own files hold
  // no more), so it shows the first 1028 characters formatted as given and
  // the rest as the last of those: the same for the saved file as for the
  // file the engine was given.
  const std::string shown = LibreOfficeShapes("'" + split + "' '" + out + "'");
  EXPECT_EQ(booktest::ListingOf(shown, "split.xls"),
            "sheet Runs\n"
            "shape CustomShape B5:G33 1500 514 abababababababababab\n"
            "note B4 2855 -1355 16 4 plain_bold_plain\n");
  EXPECT_EQ(booktest::ListingOf(shown, "saved.xls"), booktest::ListingOf(shown, "split.xls"));
}

// A runs length that is no multiple of 8, or more than the records after the
// text hold, fails the load with a message that says so; nothing is made up.
// A text box whose formatting runs' length is off: the workbook opens and the
// drawing is kept as its records stand.
TEST(DrawingEdits, DamagedFormattingRunsLengthKeepsTheDrawingAsItStands) {
  RunsBook book;
  ASSERT_NE(book.end, 0u);
  const std::vector<uint8_t> runs(book.stream.begin() + long(book.end - 8224), book.stream.begin() + long(book.end));
  struct Case {
    uint16_t runBytes;
    const char* message;
  } cases[] = {
      {0xFFF8, "Damaged TXO: formatting runs length 65528 but 8224 bytes of runs follow"},
      {0xFFFF, "Damaged TXO: formatting runs length 65535 is no multiple of 8"},
      {8228, "Damaged TXO: formatting runs length 8228 is no multiple of 8"},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bad =
        drwtest::Replaced(book.stream, book.txo, book.end - book.txo, book.Rewritten(c.runBytes, {runs}));
    TXLSWorkbook wb;
    EXPECT_EQ(booktest::ErrorOf(wb, bad), "") << c.message;
    EXPECT_EQ(wb.Sheets[0]->Drawing->GetShapeCount(), 0) << c.message;
  }
}

// A sheet whose drawing was kept as its records stand: a shape added to it,
// or a row or column edit that its anchors would have to follow, is refused
// with a message and changes nothing; the save writes the one drawing the
// file had, byte for byte, and Gnumeric reads it as it reads the original.
TEST(DrawingEdits, AKeptDrawingRefusesNewShapesAndRowColumnEdits) {
  RunsBook book;
  ASSERT_NE(book.end, 0u);
  const std::vector<uint8_t> runs(book.stream.begin() + long(book.end - 8224), book.stream.begin() + long(book.end));
  const std::vector<uint8_t> bad =
      drwtest::Replaced(book.stream, book.txo, book.end - book.txo, book.Rewritten(0xFFFF, {runs}));
  coretest::TempDir dir;
  TXLSWorkbook wb;
  ASSERT_EQ(booktest::ErrorOf(wb, bad), "");
  TSheet& sheet = *wb.Sheets[0];
  const std::string before = booktest::Listing(wb);
  EXPECT_EQ(testsupport::ErrorOf([&] { sheet.Drawing->NewBasicShape(); }),
            "The sheet's drawing was kept as it was read: no shape can be added to it");
  EXPECT_EQ(sheet.Drawing->GetShapeCount(), 0);
  for (auto edit : {+[](TSheet& s) { s.InsertRows(0, 1); }, +[](TSheet& s) { s.DeleteRows(0, 0); },
                    +[](TSheet& s) { s.InsertColumns(0, 1); }, +[](TSheet& s) { s.DeleteColumns(0, 0); }}) {
    EXPECT_NE(testsupport::ErrorOf([&] { edit(sheet); }).find("the sheet's drawing was kept as it was read"),
              std::string::npos);
    EXPECT_EQ(booktest::Listing(wb), before);
  }
  const std::string out = dir / "kept.xls";
  booktest::SaveFile(wb, out);
  // The drawing records of the file, and of the save: the same, one drawing among them.
  auto drawings = [](const std::vector<booktest::Rec>& recs) {
    std::vector<std::vector<uint8_t>> out;
    for (const booktest::Rec& r : recs)
      if (r.Id == BIFFRECID_MSODRAWING) out.push_back(r.Data);
    return out;
  };
  const auto ours = drawings(booktest::Records(out));
  int containers = 0;
  for (const auto& d : ours) containers += d.size() >= 4 && d[2] == 0x02 && d[3] == 0xF0;
  EXPECT_EQ(containers, 1);
  cfb::CompoundFile original;
  original.Root().CreateStream(u"Workbook").Data() = bad;
  const std::string src = dir / "src.xls";
  original.SaveToFile(src);
  EXPECT_EQ(ours, drawings(booktest::Records(src)));
  // xlrd stops at the damaged text box of the original already; Gnumeric reads both alike.
  auto gnumeric = [&](const std::string& path) {
    return coretest::RunShell("ssconvert --export-type=Gnumeric_stf:stf_csv '" + path + "' fd://1 2>/dev/null");
  };
  EXPECT_NE(gnumeric(src), "");
  EXPECT_EQ(gnumeric(out), gnumeric(src));
}

// lo-drawings.xls has four drawings, ids 1 to 4, whose DG records name the
// last shape id given out. All shapes of the first sheet deleted and a text
// box added there, a rectangle added on the second sheet: the new drawing
// takes an id no other drawing has and every shape id of the workbook is
// unique; the cluster table counts the ids each drawing used, its entries in
// the order of their blocks (the text box's drawing takes the block its
// sheet's drawing left); xlrd and LibreOffice read the file.
TEST(DrawingEdits, ShapeAndDrawingIdsStayUniqueAfterDeletesAndNewShapes) {
  coretest::TempDir dir;
  TXLSWorkbook wb;
  LoadFile(wb, Fixture("lo-drawings.xls"));
  TSheet& notes = *wb.Sheets[0];
  TSheet& shapes = *wb.Sheets[1];
  ASSERT_EQ(notes.Drawing->DrawingId(), 1);
  ASSERT_EQ(wb.Sheets[3]->Drawing->DrawingId(), 4);
  notes.DrawingObjects->Clear();
  ASSERT_EQ(notes.Drawing->GetShapeCount(), 0);
  EXPECT_EQ(notes.Drawing->DrawingId(), 0);
  notes.DrawingObjects->Texts.Add()->SetText(u"Again");
  EXPECT_EQ(notes.Drawing->DrawingId(), 1);
  TDrwBasic* rect = shapes.DrawingObjects->Basics.Add();
  rect->SetShapeType(bstRectangle);
  EXPECT_EQ(rect->GetSpId(), 2056u);  // the picture has 2055, the DG's last id
  const std::string out = dir / "ids.xls";
  SaveFile(wb, out);

  const std::string records = Anchors(out);
  std::set<long> drawingIds, shapeIds;
  size_t shapeLines = 0;
  for (const std::string& line : Lines(records, "dg ")) EXPECT_TRUE(drawingIds.insert(Numbers(line)[0]).second) << records;
  for (const std::string& line : Lines(records, "shape ")) {
    ++shapeLines;
    EXPECT_TRUE(shapeIds.insert(Numbers(line)[0]).second) << line << "\n" << records;
  }
  EXPECT_EQ(drawingIds, (std::set<long>{1, 2, 3, 4}));
  EXPECT_GE(shapeLines, 14u);
  // The text box's drawing took the first block again; the others kept theirs and their counts.
  EXPECT_EQ(Lines(records, "dgg"), std::vector<std::string>{"dgg 4097 4 17 4 1:2 2:9 3:6 4:2"}) << records;
  EXPECT_EQ(Lines(records, "dg "),
            (std::vector<std::string>{"dg 1 2 1025", "dg 2 7 2056", "dg 3 6 3077", "dg 4 2 4097"}));
  EXPECT_EQ(ClusterFaults(records), "") << records;
  EXPECT_EQ(Xlrd("print(b.nsheets, b.sheet_by_name('Controls').cell_value(4, 5))", out), "4 item 4\n");
  if (!HaveLibreOffice()) GTEST_SKIP() << "no LibreOffice";
  RunShell("cp '" + Fixture("lo-drawings.xls") + "' '" + (dir / "original.xls") + "'");
  const std::string shown = LibreOfficeShapes("'" + (dir / "original.xls") + "' '" + out + "'");
  const std::string before = booktest::ListingOf(shown, "original.xls"), after = booktest::ListingOf(shown, "ids.xls");
  // The other sheets show what they showed, and the rectangle; the first its text box alone.
  const std::string rest = "sheet Shapes\n", added = "shape CustomShape B2:D5 0 0 -\nsheet Controls\n";
  ASSERT_NE(before.find(rest), std::string::npos) << shown;
  std::string expected = "sheet Notes\nshape CustomShape B2:D5 5 0 Again\n" + before.substr(before.find(rest));
  expected.replace(expected.find("sheet Controls\n"), 15, added);
  EXPECT_EQ(after, expected) << shown;
}

// The drawing of the second of lo-drawings.xls's four sheets emptied: its
// entry of the cluster table stays in its place, of no drawing, so that the
// entries behind it still stand for their blocks; the file saved, loaded
// again and a rectangle drawn on that sheet, the new drawing takes the block
// the old one left. xlrd, Gnumeric and LibreOffice read both files as the
// original, less the shapes that went.
TEST(DrawingEdits, ClusterTableKeepsItsBlocksWhenADrawingIsEmptiedAndRefilled) {
  coretest::TempDir dir;
  const std::string original = dir / "original.xls", emptied = dir / "emptied.xls", refilled = dir / "refilled.xls";
  RunShell("cp '" + Fixture("lo-drawings.xls") + "' '" + original + "'");
  {
    TXLSWorkbook wb;
    LoadFile(wb, original);
    TEscherDrawing& drawing = *wb.Sheets[1]->Drawing;
    ASSERT_EQ(drawing.DrawingId(), 2);
    while (drawing.GetShapeCount() > 0) drawing.DeleteShapeById(drawing.GetShape(0)->ShapeId);
    EXPECT_EQ(drawing.DrawingId(), 0);
    SaveFile(wb, emptied);
  }
  const std::string freed = Anchors(emptied);
  EXPECT_EQ(Lines(freed, "dgg"), std::vector<std::string>{"dgg 4097 4 12 3 1:4 0:0 3:6 4:2"}) << freed;
  EXPECT_EQ(ClusterFaults(freed), "") << freed;
  {
    TXLSWorkbook wb;
    LoadFile(wb, emptied);
    TDrwBasic* rect = wb.Sheets[1]->DrawingObjects->Basics.Add();
    rect->SetShapeType(bstRectangle);
    EXPECT_EQ(wb.Sheets[1]->Drawing->DrawingId(), 2);
    EXPECT_EQ(rect->GetSpId(), 2049u);
    SaveFile(wb, refilled);
  }
  const std::string taken = Anchors(refilled);
  EXPECT_EQ(Lines(taken, "dgg"), std::vector<std::string>{"dgg 4097 4 14 4 1:4 2:2 3:6 4:2"}) << taken;
  EXPECT_EQ(ClusterFaults(taken), "") << taken;

  const std::string cells = "print(b.nsheets, b.sheet_by_name('Controls').cell_value(4, 5))";
  EXPECT_EQ(Xlrd(cells, emptied), Xlrd(cells, original));
  EXPECT_EQ(Xlrd(cells, refilled), Xlrd(cells, original));
  // Gnumeric reads the cells of the copies as those of the original and says
  // what it says of the original, but for the anchors it misses of the
  // oval and the rectangle that went.
  const auto gnumeric = [](const std::string& file, bool original) {
    std::string out;
    std::istringstream in(drwtest::GnumericListing(file));
    for (std::string line; std::getline(in, line);)
      if (line.compare(0, 5, "cell ") == 0 ||
          (line.compare(0, 5, "says ") == 0 && !(original && line.find("MISSING anchor") != std::string::npos)))
        out += line + "\n";
    return out;
  };
  const std::string read = gnumeric(original, true);
  EXPECT_NE(read.find("cell "), std::string::npos) << read;
  EXPECT_EQ(gnumeric(emptied, false), read);
  EXPECT_EQ(gnumeric(refilled, false), read);
  if (!HaveLibreOffice()) GTEST_SKIP() << "no LibreOffice";
  const std::string shown = LibreOfficeShapes("'" + original + "' '" + emptied + "' '" + refilled + "'");
  std::string expected = booktest::ListingOf(shown, "original.xls");
  const size_t from = expected.find("sheet Shapes\n") + 13, to = expected.find("sheet Controls\n");
  ASSERT_LT(from, to) << shown;
  expected.erase(from, to - from);
  EXPECT_EQ(booktest::ListingOf(shown, "emptied.xls"), expected) << shown;
  expected.insert(from, "shape CustomShape B2:D5 0 0 -\n");
  EXPECT_EQ(booktest::ListingOf(shown, "refilled.xls"), expected) << shown;
}

// A button's text longer than one CONTINUE record holds goes on in further
// ones, up to the 65535 characters a TXO counts; a longer text is refused
// with a message that says so and the button keeps its text, instead of a
// count cut to 16 bits that leaves the rest of the text where the next shape
// should be. The file saved, the engine, xlrd, LibreOffice and Gnumeric read
// the whole text and the controls after it.
TEST(DrawingEdits, ControlTextsUpToWhatATXOCountsAreWrittenLongerOnesRefused) {
  coretest::TempDir dir;
  const std::string original = dir / "original.xls", out = dir / "long.xls";
  RunShell("cp '" + Fixture("lo-drawings.xls") + "' '" + original + "'");
  TXLSWorkbook wb;
  LoadFile(wb, original);
  TSheet& controls = *wb.Sheets[2];
  ASSERT_EQ(controls.Drawing->GetShapeCount(), 5);
  TControlButton& button = *controls.ControlsObjects->Buttons.Items(0);
  const std::u16string longest(65535, u'x');
  button.SetText(longest);
  for (size_t n : {65536u, 70000u}) {
    EXPECT_EQ(testsupport::ErrorOf([&] { button.SetText(std::u16string(n, u'y')); }),
              "Text too long for a control: " + std::to_string(n) + " characters, at most 65535");
    EXPECT_EQ(button.GetText(), longest);
  }
  SaveFile(wb, out);
  const std::string records = Anchors(out);
  EXPECT_EQ(Lines(records, "txo 65535 "), std::vector<std::string>{"txo 65535 8"}) << records;
  EXPECT_EQ(Lines(records, "largest record"), std::vector<std::string>{"largest record 8223"}) << records;

  TXLSWorkbook back;
  LoadFile(back, out);
  ASSERT_EQ(back.Sheets[2]->Drawing->GetShapeCount(), 5);
  EXPECT_EQ(back.Sheets[2]->ControlsObjects->Buttons.Items(0)->GetText(), longest);
  const std::string cells = "print(b.nsheets, b.sheet_by_name('Controls').cell_value(4, 5))";
  EXPECT_EQ(Xlrd(cells, out), Xlrd(cells, original));

  // Gnumeric: the button's whole label and every other object as before.
  const auto objects = [](const std::string& file) {
    std::string label, rest;
    std::istringstream in(drwtest::GnumericListing(file));
    for (std::string line; std::getline(in, line);) {
      const size_t at = line.find("<gnm:SheetWidgetButton ");
      if (at == std::string::npos) {
        rest += line + "\n";
        continue;
      }
      const size_t from = line.find(" Label=\"") + 8;
      label = line.substr(from, line.find('"', from) - from);
    }
    return std::make_pair(label, rest);
  };
  if (!RunShell("command -v ssconvert").empty()) {
    const auto before = objects(original), after = objects(out);
    EXPECT_EQ(before.first, "Push");
    EXPECT_EQ(after.first, std::string(65535, 'x'));
    EXPECT_EQ(after.second, before.second);
  }
  if (!HaveLibreOffice()) GTEST_SKIP() << "no LibreOffice";
  // LibreOffice's listing of the controls, labels included.
  std::string shown =
      RunShell("/usr/bin/python3 " + Script("DrawingListing.py") + " '" + original + "' '" + out + "' 2>/dev/null");
  const std::string x(65535, 'x');
  ASSERT_NE(shown.find("\"" + x + "\""), std::string::npos) << shown.substr(0, 2000);
  shown.replace(shown.find("\"" + x + "\""), x.size() + 2, "\"Push\"");
  EXPECT_EQ(booktest::ListingOf(shown, "long.xls"), booktest::ListingOf(shown, "original.xls")) << shown;
}
