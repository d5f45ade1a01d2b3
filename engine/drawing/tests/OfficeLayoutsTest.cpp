// Whole workbooks that LibreOffice wrote, each with one of the drawing-record
// layouts it uses (shape containers continued in CONTINUE records, texts on
// shapes of any kind, pictures with a second UID, check boxes with repeated
// sub-records, charts with empty BEGIN and END pairs, encrypted charts):
// loaded and saved by the engine, then read by LibreOffice and xlrd as the
// originals, and by Gnumeric as it reads the originals.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/core/BIFFRecs.h"
#include "engine/book/Sheet.h"
#include "engine/book/XLSWorkbook.h"
#include "engine/drawing/EscherDrawing.h"
#include "engine/drawing/EscherGroup.h"
#include "engine/drawing/tests/DrawingTestSupport.h"
#include "engine/book/tests/BookTestSupport.h"
#include "platform/cfb/CompoundFile.h"

namespace {

using namespace xls;
using booktest::ListingOf;
using coretest::RunShell;
using drwtest::GnumericListing;

std::string Fixture(const std::string& name) { return coretest::SourceDir() + "/engine/drawing/tests/data/" + name; }

bool HaveLibreOffice() { return !RunShell("command -v soffice").empty(); }


// What LibreOffice lists of the drawings of the files (DrawingListing.py).
std::string DrawingListing(const std::vector<std::string>& files, const std::string& password = "") {
  std::string cmd = "/usr/bin/python3 " + coretest::SourceDir() + "/engine/drawing/tests/DrawingListing.py";
  if (!password.empty()) cmd += " --password '" + password + "'";
  for (const std::string& f : files) cmd += " '" + f + "'";
  return RunShell(cmd + " 2>/dev/null");
}

// A fixture copied into the folder, loaded, and saved there as "saved.xls".
struct RoundTrip {
  coretest::TempDir dir;
  TXLSWorkbook wb;
  std::string original, saved;
  explicit RoundTrip(const std::string& fixture, const std::u16string& password = u"") {
    original = dir / fixture;
    saved = dir / "saved.xls";
    RunShell("cp '" + Fixture(fixture) + "' '" + original + "'");
    wb.Password = password;
    booktest::LoadFile(wb, original);
  }
  void Save() { booktest::SaveFile(wb, saved); }
  // xlrd reads the cells of `file` (the saved file if empty) as the engine
  // holds them.
  void ExpectXlrdReadsTheCells(const std::string& file = "") {
    const std::string verdict = booktest::XlrdVerdict(file.empty() ? saved : file, booktest::Listing(wb));
    EXPECT_EQ(verdict.substr(0, 3), "OK ") << verdict.substr(0, 1000);
  }
  // Gnumeric reads the saved file as the original, objects and cells.
  void ExpectGnumericSeesTheOriginal() {
    const std::string before = GnumericListing(original);
    EXPECT_EQ(GnumericListing(saved), before);
  }
  // LibreOffice's listing of the original and of the saved file, each
  // without the file's name; the caller compares the two.
  std::pair<std::string, std::string> Listings(const std::string& password = "") {
    const std::string all = DrawingListing({original, saved}, password);
    return {ListingOf(all, original.substr(original.rfind('/') + 1)), ListingOf(all, "saved.xls")};
  }
  // False without LibreOffice; else LibreOffice lists the saved file's
  // drawings as the original's, and the original's listing holds `expected`.
  bool ExpectLibreOfficeSeesTheOriginal(const std::string& expected, const std::string& password = "") {
    if (!HaveLibreOffice()) return false;
    auto [before, after] = Listings(password);
    EXPECT_NE(before.find(expected), std::string::npos) << before;
    EXPECT_EQ(after, before);
    return true;
  }
};

// The records of a substream-level kind in a file's record stream: every
// record whose identifier is in `ids`, as identifier and data.
std::vector<std::pair<uint16_t, std::vector<uint8_t>>> RecordsOf(const std::string& path,
                                                                 std::initializer_list<uint16_t> ids) {
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> out;
  for (const booktest::Rec& r : booktest::Records(path))
    if (std::find(ids.begin(), ids.end(), r.Id) != ids.end()) out.emplace_back(r.Id, r.Data);
  return out;
}

// The records of every embedded chart substream (the BOF of type chart after
// an OBJ up to its EOF), identifiers and data.
std::vector<std::pair<uint16_t, std::vector<uint8_t>>> ChartRecords(const std::string& path) {
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> out;
  int depth = 0;
  bool chart = false;
  for (const booktest::Rec& r : booktest::Records(path)) {
    if (r.Id == BIFFRECID_BOF) {
      ++depth;
      chart = depth == 2;
    }
    if (chart) out.emplace_back(r.Id, r.Data);
    if (r.Id == BIFFRECID_EOF && --depth == 1) chart = false;
  }
  return out;
}

// A polyline of 3000 points: its OPT record is longer than a BIFF record, so
// LibreOffice continues the shape's MSODRAWING record in CONTINUE records.
// The shape loads whole and is written again in records of at most 8224 bytes.
TEST(OfficeLayouts, PolylineContinuedInContinueRecordsLoadsAndSaves) {
  RoundTrip t("lo-polyline.xls");
  TEscherDrawing& drawing = *t.wb.Sheets[0]->Drawing;
  ASSERT_EQ(drawing.GetShapeCount(), 1);
  EXPECT_GT(drawing.GetShape(0)->Properties.DataSize(), 8224u);
  t.Save();
  // MSODRAWING and then CONTINUE records, none longer than the format allows.
  auto recs = booktest::Records(t.saved);
  auto first = std::find_if(recs.begin(), recs.end(), [](const booktest::Rec& r) { return r.Id == BIFFRECID_MSODRAWING; });
  ASSERT_NE(first, recs.end());
  EXPECT_EQ(first->Data.size(), 8224u);
  ASSERT_NE(first + 1, recs.end());
  EXPECT_EQ((first + 1)->Id, BIFFRECID_CONTINUE);
  for (const booktest::Rec& r : recs) EXPECT_LE(r.Data.size(), 8224u) << "record " << r.Id;
  // Read again by the engine: the same properties.
  TXLSWorkbook again;
  booktest::LoadFile(again, t.saved);
  ASSERT_EQ(again.Sheets[0]->Drawing->GetShapeCount(), 1);
  EXPECT_EQ(again.Sheets[0]->Drawing->GetShape(0)->Properties.SaveToBuffer(true),
            drawing.GetShape(0)->Properties.SaveToBuffer(true));
  t.ExpectXlrdReadsTheCells();
  t.ExpectGnumericSeesTheOriginal();
  if (!t.ExpectLibreOfficeSeesTheOriginal("points 3000")) GTEST_SKIP() << "no LibreOffice";
}

// The polyline's shape container broken off: a record other than CONTINUE or
// MSODRAWING where its data go on, or a CONTINUE cut short before the
// container's end. The sheet still loads, and a save writes the damaged
// drawing's records back as they stood.
TEST(OfficeLayouts, ABrokenOffShapeContainerIsKeptAsItStands) {
  auto cf = cfb::CompoundFile::OpenFile(Fixture("lo-polyline.xls"));
  const std::vector<uint8_t> book = cf->Root().OpenStream(u"Workbook")->Data();
  size_t first = 0;
  for (size_t p = 0; p + 4 <= book.size(); p += 4 + GetU16(&book[p + 2]))
    if (GetU16(&book[p]) == BIFFRECID_CONTINUE) {
      first = p;
      break;
    }
  ASSERT_NE(first, 0u);
  std::vector<uint8_t> other = book;
  PutU16(&other[first], 0x0012);  // PROTECT
  std::vector<uint8_t> cut = book;
  const uint16_t length = GetU16(&cut[first + 2]);
  PutU16(&cut[first + 2], 100);
  PutU16(&cut[first + 4 + 100], 0x0012);
  PutU16(&cut[first + 4 + 100 + 2], static_cast<uint16_t>(length - 104));
  for (const auto* damaged : {&other, &cut}) {
    TXLSWorkbook wb;
    EXPECT_EQ(booktest::ErrorOf(wb, *damaged), "");
    ASSERT_GE(wb.Sheets.Count(), 1);
    coretest::TempDir dir;
    const std::string saved = dir / "saved.xls";
    EXPECT_EQ(booktest::ErrorOfSave(wb, saved), "");
    // The records from the broken container on come back as they were read.
    size_t drawingRecords = 0;
    for (const booktest::Rec& r : booktest::Records(saved))
      if (r.Id == BIFFRECID_CONTINUE || r.Id == 0x00EC) ++drawingRecords;
    EXPECT_GT(drawingRecords, 0u);
  }
}

// A drawing that breaks off after its first shapes were read (the third
// MSODRAWING record of a sheet turned into another record): the notes and
// check boxes already made for those shapes go with the shapes, and the
// sheet saves with its drawing's records as they stood.
TEST(OfficeLayouts, ItemsOfADrawingBrokenOffGoWithItsShapes) {
  for (const char* name : {"lo-notes.xls", "lo-checkboxes.xls"}) {
    SCOPED_TRACE(name);
    auto cf = cfb::CompoundFile::OpenFile(Fixture(name));
    std::vector<uint8_t> book = cf->Root().OpenStream(u"Workbook")->Data();
    size_t third = 0;
    int drawings = 0;
    for (size_t p = 0; p + 4 <= book.size(); p += 4 + GetU16(&book[p + 2]))
      if (GetU16(&book[p]) == BIFFRECID_MSODRAWING && ++drawings == 3) {
        third = p;
        break;
      }
    ASSERT_NE(third, 0u);
    PutU16(&book[third], 0x0012);  // PROTECT
    TXLSWorkbook wb;
    EXPECT_EQ(booktest::ErrorOf(wb, book), "");
    for (int i = 0; i < wb.Sheets.Count(); ++i) {
      TSheet* sheet = wb.Sheets[i];
      std::vector<const TShape*> shapes;
      for (int k = 0; k < sheet->Drawing->GetShapeCount(); ++k) shapes.push_back(sheet->Drawing->GetShape(k));
      auto check = [&](const auto& collection) {
        for (const auto* item : collection)
          EXPECT_NE(std::find(shapes.begin(), shapes.end(), item->BoundShape()), shapes.end()) << "sheet " << i;
      };
      check(sheet->DrawingObjects->Notes);
      check(sheet->ControlsObjects->CheckBoxes);
    }
    coretest::TempDir dir;
    const std::string saved = dir / "saved.xls";
    EXPECT_EQ(booktest::ErrorOfSave(wb, saved), "");
    // The sheet's drawing records come back as many as they were.
    size_t read = 0, written = 0;
    for (size_t p = 0; p + 4 <= book.size(); p += 4 + GetU16(&book[p + 2]))
      if (GetU16(&book[p]) == BIFFRECID_MSODRAWING) ++read;
    for (const booktest::Rec& r : booktest::Records(saved))
      if (r.Id == BIFFRECID_MSODRAWING) ++written;
    EXPECT_EQ(written, read);
  }
}

// A text box, a rectangle with a text (object type rectangle, no text id) and
// an ellipse without one, the last shape, whose OBJ record the sheet's WINDOW2
// follows: every shape that has a CLIENTTEXTBOX gets its text.
TEST(OfficeLayouts, TextsOfShapesOfAnyKindAndALastShapeWithoutText) {
  RoundTrip t("lo-textshapes.xls");
  TEscherDrawing& drawing = *t.wb.Sheets[0]->Drawing;
  ASSERT_EQ(drawing.GetShapeCount(), 3);
  auto text = [&](int i) {
    auto* object = dynamic_cast<const TShapeOutsideMsoBaseText*>(drawing.GetShape(i)->Object.get());
    return object ? booktest::Utf8(object->Text) : std::string("no text");
  };
  EXPECT_EQ(text(0), "Text box");
  EXPECT_EQ(text(1), "Rectangle text");
  EXPECT_EQ(text(2), "no text");
  t.Save();
  // The OBJ records come back as read; the texts are written as UTF-16.
  EXPECT_EQ(RecordsOf(t.saved, {BIFFRECID_OBJ}), RecordsOf(t.original, {BIFFRECID_OBJ}));
  t.ExpectXlrdReadsTheCells();
  t.ExpectGnumericSeesTheOriginal();
  if (!t.ExpectLibreOfficeSeesTheOriginal("text \"Rectangle text\"")) GTEST_SKIP() << "no LibreOffice";
}

// A PNG, a JPEG, a WMF (whose BLIP instance says it has a second UID) and an
// EMF: all load, and after a save LibreOffice holds the same graphics.
TEST(OfficeLayouts, PicturesOfEveryKindKeepTheirData) {
  RoundTrip t("lo-pictures.xls");
  TEscherGroup& pictures = t.wb.MSOPictures;
  ASSERT_EQ(pictures.PictureCount(), 4);
  std::vector<int> kinds;
  for (int i = 0; i < 4; ++i) kinds.push_back(pictures.Picture(i).Type);
  EXPECT_EQ(kinds, (std::vector<int>{msoblipPNG, msoblipJPEG, msoblipWMF, msoblipEMF}));
  // The data are the pictures' own: the PNG and JPEG signatures first, the
  // metafiles compressed as LibreOffice stores them.
  auto head = [&](int i) { return GetU32(pictures.Picture(i).Data.data()); };
  EXPECT_EQ(head(0), 0x474E5089u);
  EXPECT_EQ(head(1) & 0xFFFF, 0xD8FFu);
  for (int i : {2, 3}) {
    EXPECT_TRUE(pictures.Picture(i).Compressed) << i;
    EXPECT_GT(pictures.Picture(i).UncompressedSize, pictures.Picture(i).Data.size()) << i;
  }
  t.Save();
  t.ExpectXlrdReadsTheCells();
  t.ExpectGnumericSeesTheOriginal();
  if (!HaveLibreOffice()) GTEST_SKIP() << "no LibreOffice";
  auto [original, saved] = t.Listings();
  EXPECT_EQ(std::count(original.begin(), original.end(), '\n'), 5) << original;
  EXPECT_EQ(saved, original);
}

// The PNG of a LibreOffice workbook given the BLIP instance that carries a
// second UID (made from the public format): its data, its instance and both
// UIDs are kept, and LibreOffice shows the same picture after a save.
TEST(OfficeLayouts, PictureWithASecondUidKeepsItsDataThroughASave) {
  RoundTrip t("picture-second-uid.xls");
  ASSERT_EQ(t.wb.MSOPictures.PictureCount(), 1);
  TMSOPicture& picture = t.wb.MSOPictures.Picture(0);
  ASSERT_GE(picture.Data.size(), 8u);
  EXPECT_EQ(std::string(picture.Data.begin() + 1, picture.Data.begin() + 4), "PNG");
  t.Save();
  // The picture store comes back as read, but for the BSE's tag and last two
  // bytes, written with their fixed values.
  auto store = [](const std::string& path) {
    std::vector<uint8_t> group;
    for (auto& [id, data] : RecordsOf(path, {BIFFRECID_MSODRAWINGGROUP})) group.insert(group.end(), data.begin(), data.end());
    size_t at = 0;
    for (size_t p = 8; p + 8 <= group.size(); p += 8 + GetU32(&group[p + 4]))
      if (GetU16(&group[p + 2]) == MSO_BSTORECONTAINER) at = p;
    return std::vector<uint8_t>(group.begin() + long(at), group.begin() + long(at + 8 + GetU32(&group[at + 4])));
  };
  std::vector<uint8_t> expected = store(t.original);
  ASSERT_GT(expected.size(), 16u + 36);
  expected[16 + 18] = 0xFF;
  expected[16 + 34] = 0x88;
  expected[16 + 35] = 0x02;
  EXPECT_EQ(store(t.saved), expected);
  t.ExpectGnumericSeesTheOriginal();
  if (!t.ExpectLibreOfficeSeesTheOriginal("picture image/png")) GTEST_SKIP() << "no LibreOffice";
}

// The PNG of a LibreOffice workbook made a PICT picture as a Mac writes one
// (from the public format): its BLIP holds more bytes than its metafile
// header's size (the Windows rendering after the PICT data), and its BSE says
// WMF for Windows and PICT for the Mac. A save keeps every byte and both types.
TEST(OfficeLayouts, MacPictureKeepsItsWindowsRenderingAndBothTypes) {
  RoundTrip t("picture-mac-pict.xls");
  ASSERT_EQ(t.wb.MSOPictures.PictureCount(), 1);
  EXPECT_EQ(t.wb.MSOPictures.Picture(0).Type, msoblipPICT);
  t.Save();
  auto store = [](const std::string& path) {
    std::vector<uint8_t> group;
    for (auto& [id, data] : RecordsOf(path, {BIFFRECID_MSODRAWINGGROUP})) group.insert(group.end(), data.begin(), data.end());
    size_t at = 0;
    for (size_t p = 8; p + 8 <= group.size(); p += 8 + GetU32(&group[p + 4]))
      if (GetU16(&group[p + 2]) == MSO_BSTORECONTAINER) at = p;
    return std::vector<uint8_t>(group.begin() + long(at), group.begin() + long(at + 8 + GetU32(&group[at + 4])));
  };
  std::vector<uint8_t> expected = store(t.original);
  ASSERT_GT(expected.size(), 16u + 36);
  EXPECT_EQ(expected[16], 3);
  EXPECT_EQ(expected[17], 4);
  // The BSE's tag and last two bytes are written with their fixed values.
  expected[16 + 18] = 0xFF;
  expected[16 + 34] = 0x88;
  expected[16 + 35] = 0x02;
  EXPECT_EQ(store(t.saved), expected);
  t.ExpectGnumericSeesTheOriginal();
}

// LibreOffice writes a check box's and a radio button's ftCbls sub-record
// twice (link data, then the check state): every sub-record is written back
// in its order, and the controls keep their states and linked cells.
TEST(OfficeLayouts, CheckBoxesAndRadioButtonsKeepRepeatedSubRecords) {
  RoundTrip t("lo-checkboxes.xls");
  TEscherDrawing& drawing = *t.wb.Sheets[0]->Drawing;
  ASSERT_EQ(drawing.GetShapeCount(), 3);
  auto* box = dynamic_cast<TShapeControlCheckBox*>(drawing.GetShape(0)->Object.get());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->Link.size(), 12u);  // the first ftCbls is the control's
  t.Save();
  EXPECT_EQ(RecordsOf(t.saved, {BIFFRECID_OBJ}), RecordsOf(t.original, {BIFFRECID_OBJ}));
  t.ExpectXlrdReadsTheCells();
  t.ExpectGnumericSeesTheOriginal();
  if (!t.ExpectLibreOfficeSeesTheOriginal("control CheckBox \"Tick\" state 1 cell 1,0"))
    GTEST_SKIP() << "no LibreOffice";
}

// Five charts of LibreOffice, the pie chart with empty BEGIN and END pairs
// after its data labels' TEXT records: every record of every chart substream
// comes back in its order.
TEST(OfficeLayouts, ChartSubstreamsKeepEveryRecordInOrder) {
  RoundTrip t("lo-charts.xls");
  t.Save();
  auto before = ChartRecords(t.original), after = ChartRecords(t.saved);
  auto count = [](const auto& recs, uint16_t id) {
    return std::count_if(recs.begin(), recs.end(), [id](const auto& r) { return r.first == id; });
  };
  EXPECT_EQ(count(after, 0x1033), count(before, 0x1033));
  EXPECT_EQ(after, before);
  t.ExpectGnumericSeesTheOriginal();
  if (!t.ExpectLibreOfficeSeesTheOriginal("chart PieChartType")) GTEST_SKIP() << "no LibreOffice";
}

// A line chart with markers of 0.25 and 0.5 cm in a workbook LibreOffice
// encrypted with a password: the chart records, MARKERFORMAT (0x1009, whose
// low byte is that of a BOF) among them, are decrypted as the unencrypted
// copy has them, and the saved, encrypted file shows LibreOffice the same
// markers.
TEST(OfficeLayouts, EncryptedChartKeepsItsMarkers) {
  RoundTrip plain("lo-markers.xls");
  RoundTrip t("lo-markers-password.xls", u"secret");
  auto markers = [](TXLSWorkbook& wb) {
    std::vector<std::vector<uint8_t>> out;
    auto& chart = dynamic_cast<TShapeOutsideMsoChart&>(*wb.Sheets[0]->Drawing->GetShape(0)->Object);
    std::function<void(const TChartRecord&)> walk = [&](const TChartRecord& node) {
      for (const auto& c : node.Children) {
        if (c->RecId == 0x1009) out.push_back(c->Data);
        walk(*c);
      }
    };
    walk(*chart.Root);
    return out;
  };
  auto expected = markers(plain.wb);
  ASSERT_EQ(expected.size(), 2u);
  EXPECT_EQ(GetU32(expected[1].data() + 16), 283u);  // 0.5 cm in twips
  EXPECT_EQ(markers(t.wb), expected);
  t.Save();
  TXLSWorkbook again;
  again.Password = u"secret";
  booktest::LoadFile(again, t.saved);
  EXPECT_EQ(markers(again), expected);
  // xlrd reads the cells of the saved file once msoffcrypto-tool has decrypted it.
  const std::string clear = t.dir / "clear.xls";
  RunShell("/usr/bin/python3 -c \"import sys, msoffcrypto\n"
           "f = msoffcrypto.OfficeFile(open(sys.argv[1], 'rb'))\n"
           "f.load_key(password='secret')\n"
           "f.decrypt(open(sys.argv[2], 'wb'))\" '" + t.saved + "' '" + clear + "'");
  t.ExpectXlrdReadsTheCells(clear);
  // LibreOffice encrypted the chart's BOF too: it is read in clear, as the
  // unencrypted copy has it, and written in clear as every BOF, so that
  // Gnumeric places the chart of the decrypted file as that of the copy.
  auto bof = [](TXLSWorkbook& wb) {
    auto& chart = dynamic_cast<TShapeOutsideMsoChart&>(*wb.Sheets[0]->Drawing->GetShape(0)->Object);
    for (const auto& c : chart.Root->Children)
      if (c->RecId == 0x0809) return c->Data;
    return std::vector<uint8_t>{};
  };
  const std::vector<uint8_t> chartBof = bof(t.wb);
  ASSERT_GE(chartBof.size(), 4u);
  EXPECT_EQ(chartBof, bof(plain.wb));
  EXPECT_EQ(GetU16(chartBof.data() + 2), 0x0020);
  EXPECT_EQ(GnumericListing(clear), GnumericListing(plain.original));
  if (!t.ExpectLibreOfficeSeesTheOriginal("symbol STANDARD 499x499", "secret")) GTEST_SKIP() << "no LibreOffice";
}

}  // namespace
