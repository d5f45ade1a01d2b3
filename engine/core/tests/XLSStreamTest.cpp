// Tests of the record stream: version detection on files of independent
// writers, the record sequence against xlrd's dump, CONTINUE joining and
// splitting, string writes, and saves into files and caller streams.
#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>

#include "engine/core/BIFFRecs.h"
#include "engine/core/XLSStream.h"
#include "engine/core/tests/CoreTestSupport.h"

using namespace xls;
using namespace coretest;

namespace {

std::u16string W(const std::string& s) { return vcl::Utf8ToWide(s); }

// Every record of the stream as "offset id length" lines, like XlrdRecords.
std::string OurRecords(TXLSStream& s) {
  std::ostringstream out;
  TBIFFHeader h;
  for (;;) {
    int32_t pos = s.GetPos();
    if (s.ReadHeader(h) < 4) break;
    if (h.RecID == 0 && h.Length == 0) break;  // zero padding after the last EOF, which xlrd skips too
    char id[8];
    std::snprintf(id, sizeof id, "%04x", h.RecID);
    out << pos << " " << id << " " << h.Length << "\n";
    s.Seek(h.Length, 1);
  }
  return out.str();
}

std::string ExpectError(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

// A compound file holding one record stream with the given records.
std::vector<uint8_t> CompoundWith(const std::u16string& streamName, const std::vector<uint8_t>& records) {
  cfb::CompoundFile file;
  file.Root().CreateStream(streamName).Data() = records;
  return file.Save();
}

void AppendRecord(std::vector<uint8_t>& out, uint16_t id, const std::vector<uint8_t>& data) {
  out.push_back(static_cast<uint8_t>(id));
  out.push_back(static_cast<uint8_t>(id >> 8));
  out.push_back(static_cast<uint8_t>(data.size()));
  out.push_back(static_cast<uint8_t>(data.size() >> 8));
  out.insert(out.end(), data.begin(), data.end());
}

}  // namespace

TEST(XLSStreamOpen, PlainFileVersions) {
  struct Case {
    std::vector<uint8_t> head;
    TExcelVersion version;
  } cases[] = {
      {{0x09, 0x00, 0x04, 0x00}, xvExcel21}, {{0x09, 0x02, 0x06, 0x00}, xvExcel30},
      {{0x09, 0x04, 0x06, 0x00}, xvExcel40}, {{0x09, 0x08, 0x10, 0x00}, xvNone},
      {{'P', 'K', 3, 4}, xvNone},            {{}, xvNone},
      {{0x09}, xvNone},
  };
  TempDir dir;
  for (const Case& c : cases) {
    EXPECT_EQ(TXLSStream::PlainFileVersion(c.head.data(), c.head.size()), c.version);
    WriteFile(dir / "plain.xls", c.head);
    TXLSStream s;
    if (c.version == xvNone) {
      // An unknown plain file is refused instead of being read as an empty workbook.
      EXPECT_EQ(ExpectError([&] { s.OpenRead(W(dir / "plain.xls")); }), "The file is not an Excel workbook");
      EXPECT_FALSE(s.IsOpen());
    } else {
      EXPECT_EQ(s.OpenRead(W(dir / "plain.xls")), c.version);
      EXPECT_EQ(s.StreamSize(), 4);
      EXPECT_EQ(s.GetPos(), 0);
    }
  }
  TXLSStream s;
  EXPECT_NE(ExpectError([&] { s.OpenRead(W(dir / "missing.xls")); }).find("Cannot open file"), std::string::npos);
}

TEST(XLSStreamOpen, CompoundFileStreamNames) {
  std::string modules = NodeModules();
  TempDir dir;
  // Made by the npm cfb writer: "book" together with "WORKBOOK", "Book" alone, neither.
  std::ostringstream js;
  js << "const CFB = require('" << modules << "/cfb');\n"
     << "function make(file, entries) { const c = CFB.utils.cfb_new();\n"
     << "  for (const [n, len] of entries) CFB.utils.cfb_add(c, '/' + n, Buffer.alloc(len, 9));\n"
     << "  CFB.writeFile(c, process.argv[2] + '/' + file); }\n"
     << "make('both.xls', [['book', 100], ['WORKBOOK', 5000]]);\n"
     << "make('book.xls', [['Book', 300]]);\n"
     << "make('neither.xls', [['Other', 10]]);\n"
     << "make('storage.xls', [['Workbook/inner', 10]]);\n";
  WriteText(dir / "make.js", js.str());
  ASSERT_EQ(RunShell("node " + (dir / "make.js") + " " + dir.path), "");
  TXLSStream s;
  EXPECT_EQ(s.OpenRead(W(dir / "both.xls")), xvExcel97);
  EXPECT_EQ(s.StreamSize(), 5000);
  EXPECT_EQ(s.OpenRead(W(dir / "book.xls")), xvExcel50);
  EXPECT_EQ(s.StreamSize(), 300);
  EXPECT_EQ(ExpectError([&] { s.OpenRead(W(dir / "neither.xls")); }), "The file is not an Excel workbook");
  // "Workbook" that is a storage gives no record stream: refused, not version 0.
  EXPECT_EQ(ExpectError([&] { s.OpenRead(W(dir / "storage.xls")); }), "The file is not an Excel workbook");
}

// Files of four independent writers, read header by header, give the record
// sequence xlrd shows.
TEST(XLSStreamRead, RecordSequenceMatchesXlrd) {
  TempDir dir;
  std::ostringstream js;
  js << "const X = require('" << NodeModules() << "/xlsx');\n"
     << "const ws = X.utils.aoa_to_sheet([['hello', 1.5], [true, 'text']]);\n"
     << "const wb = X.utils.book_new(); X.utils.book_append_sheet(wb, ws, 'S1');\n"
     << "for (const t of ['biff2', 'biff3', 'biff4', 'biff5', 'biff8'])\n"
     << "  X.writeFile(wb, process.argv[2] + '/npm-' + t + '.xls', {bookType: t});\n";
  WriteText(dir / "make.js", js.str());
  ASSERT_EQ(RunShell("node " + (dir / "make.js") + " " + dir.path), "");
  ASSERT_EQ(RunShell("/usr/bin/python3 -c \"import xlwt; wb = xlwt.Workbook(); ws = wb.add_sheet('A');\n"
                     "for r in range(300): ws.write(r, 0, 'row %d' % r); ws.write(r, 1, r * 1.5)\n"
                     "wb.save('" + (dir / "xlwt.xls") + "')\""),
            "");
  ASSERT_EQ(RunShell("ssconvert -T Gnumeric_Excel:excel_biff7 " + (dir / "xlwt.xls") + " " + (dir / "ss-biff5.xls") +
                     " >/dev/null && ssconvert -T Gnumeric_Excel:excel_biff8 " + (dir / "xlwt.xls") + " " +
                     (dir / "ss-biff8.xls") + " > /dev/null && echo ok"),
            "ok\n");
  struct Case {
    std::string file;
    TExcelVersion version;
  } cases[] = {
      {dir / "npm-biff2.xls", xvExcel21}, {dir / "npm-biff3.xls", xvExcel30}, {dir / "npm-biff4.xls", xvExcel40},
      {dir / "npm-biff5.xls", xvExcel50}, {dir / "npm-biff8.xls", xvExcel97}, {dir / "xlwt.xls", xvExcel97},
      {dir / "ss-biff5.xls", xvExcel50},  {dir / "ss-biff8.xls", xvExcel97},  {DataFile("libreoffice-biff8.xls"), xvExcel97},
  };
  for (const Case& c : cases) {
    TXLSStream s;
    ASSERT_EQ(s.OpenRead(W(c.file)), c.version) << c.file;
    std::string ours = OurRecords(s);
    EXPECT_GT(ours.size(), 20u) << c.file;
    EXPECT_EQ(ours, XlrdRecords(c.file)) << c.file;
    // Read where it lies in the file: reading never made the stream copy its bytes.
    if (!s.IsCompound()) continue;
    const cfb::Stream* book = s.RootStorage()->OpenStream(c.version == xvExcel97 ? u"Workbook" : u"Book");
    ASSERT_NE(book, nullptr) << c.file;
    if (book->Size() >= 4096) {
      EXPECT_TRUE(book->IsView()) << c.file;
    }
  }
}

// A record stream of a file larger than the piece read at a time: records and
// headers that straddle two pieces, reads in parts, looks ahead and seeks back
// over pieces give the bytes written, at the positions written.
TEST(XLSStreamRead, LargeFilesReadInPiecesGiveEveryRecord) {
  TempDir dir;
  std::string file = dir / "large.xls";
  struct Rec {
    int32_t pos;
    uint16_t id, length;
  };
  std::vector<Rec> recs;
  auto body = [](size_t i, uint16_t n) {
    std::vector<uint8_t> b(n);
    for (size_t k = 0; k < n; ++k) b[k] = static_cast<uint8_t>(i * 31 + k * 7);
    return b;
  };
  {
    TXLSStream w;
    w.OpenWrite(W(file), xvExcel97);
    const uint16_t lengths[] = {8224, 1, 4093, 0, 777, 8220, 65, 3};
    for (size_t i = 0; i < 400; ++i) {
      uint16_t n = lengths[i % 8];
      recs.push_back({w.GetPos(), static_cast<uint16_t>(0x0100 + i % 200), n});
      w.WriteRecord(body(i, n).data(), recs.back().id, n);
    }
    w.Close();
  }
  ASSERT_GT(recs.back().pos, 1 << 20);
  TXLSStream s;
  ASSERT_EQ(s.OpenRead(W(file)), xvExcel97);
  EXPECT_EQ(OurRecords(s), XlrdRecords(file));
  s.Seek(0, 0);
  TBIFFHeader h;
  for (size_t i = 0; i < recs.size(); ++i) {
    ASSERT_EQ(s.GetPos(), recs[i].pos) << i;
    if (i % 9 == 4) {
      EXPECT_EQ(s.PeekRecId(), recs[i].id) << i;
    }
    ASSERT_EQ(s.ReadHeader(h), 4) << i;
    ASSERT_EQ(h.RecID, recs[i].id) << i;
    ASSERT_EQ(h.Length, recs[i].length) << i;
    std::vector<uint8_t> got(h.Length);
    if (i % 3 == 0) {
      if (const uint8_t* p = s.Peek(h.Length)) {
        got.assign(p, p + h.Length);
        s.Skip(h.Length);
      } else {
        ASSERT_EQ(s.Read(got.data(), h.Length), h.Length) << i;
      }
    } else {
      int32_t half = h.Length / 2;
      ASSERT_EQ(s.Read(got.data(), half), half) << i;
      ASSERT_EQ(s.Read(got.data() + half, h.Length - half), h.Length - half) << i;
    }
    ASSERT_EQ(got, body(i, h.Length)) << i;
    if (i % 50 == 49) {
      // Back over several pieces, and forward again to where the walk was.
      int32_t here = s.GetPos();
      s.Seek(recs[i - 40].pos, 0);
      ASSERT_EQ(s.ReadHeader(h), 4);
      EXPECT_EQ(h.RecID, recs[i - 40].id) << i;
      s.Seek(here, 0);
    }
  }
  EXPECT_EQ(s.ReadHeader(h), 0);
  EXPECT_EQ(s.Seek(0, 2), s.StreamSize());

  // Cut short by another program during the read: the records before the cut
  // read, then the read fails rather than end as if the stream ended there.
  TXLSStream cut;
  ASSERT_EQ(cut.OpenRead(W(file)), xvExcel97);
  ASSERT_EQ(::truncate(file.c_str(), recs[200].pos), 0);
  std::vector<uint8_t> got(8224);
  size_t whole = 0;
  EXPECT_EQ(ExpectError([&] {
              while (cut.ReadHeader(h) == 4 && cut.Read(got.data(), h.Length) == h.Length) ++whole;
            }),
            "The file was cut short while it was read");
  EXPECT_GT(whole, 100u);
  EXPECT_LT(whole, 200u);
}

// A source stream is read whole from its start, wherever the caller left it.
TEST(XLSStreamRead, SourceStreamFromAnyPosition) {
  std::vector<uint8_t> recs;
  AppendRecord(recs, BIFFRECID_BOF, std::vector<uint8_t>(16, 1));
  AppendRecord(recs, BIFFRECID_EOF, {});
  vcl::TMemoryStream source(CompoundWith(u"Workbook", recs));
  source.Seek(0, vcl::soEnd);
  TXLSStream s;
  s.SetSourceStream(&source);
  EXPECT_EQ(s.OpenRead(u""), xvExcel97);
  EXPECT_EQ(source.Position(), 0);
  TBIFFHeader h;
  ASSERT_EQ(s.ReadHeader(h), 4);
  EXPECT_EQ(h.RecID, BIFFRECID_BOF);
  // PeekRecId keeps the position, also at the end of the stream.
  s.Seek(16, 1);
  EXPECT_EQ(s.PeekRecId(), BIFFRECID_EOF);
  EXPECT_EQ(s.GetPos(), 20);
  s.Seek(2, 1);
  EXPECT_EQ(s.PeekRecId(), 0);
  EXPECT_EQ(s.GetPos(), 22);
  s.Seek(2, 1);
  EXPECT_EQ(s.PeekRecId(), 0);
  EXPECT_EQ(s.GetPos(), 24);

  // A record whose length runs past the end of the stream.
  std::vector<uint8_t> cut;
  AppendRecord(cut, BIFFRECID_BOF, std::vector<uint8_t>(16, 1));
  cut.resize(12);
  vcl::TMemoryStream cutSource(CompoundWith(u"Workbook", cut));
  TXLSStream c;
  c.SetSourceStream(&cutSource);
  c.OpenRead(u"");
  ASSERT_EQ(c.ReadHeader(h), 4);
  std::vector<uint8_t> data(h.Length);
  EXPECT_EQ(ExpectError([&] { c.ReadData(data.data(), h.Length); }), "The record runs past the end of the stream");

  vcl::TMemoryStream notCompound(std::vector<uint8_t>{0x09, 0x04, 0, 0});
  TXLSStream t;
  t.SetSourceStream(&notCompound);
  EXPECT_NE(ExpectError([&] { t.OpenRead(u""); }).find("Compound file: truncated header"), std::string::npos);
}

// A drawing group stored as parts: read in one call, in calls that end exactly
// at a part's end, and with parts of other lengths than the usual 8224.
TEST(XLSStreamRead, ContinueModeJoinsParts) {
  std::vector<uint8_t> payload = Pattern(20000, 3);
  for (std::vector<int> parts : {std::vector<int>{8224, 8224, 3552}, std::vector<int>{100, 9000 - 100 - 776, 776, 11000}}) {
    std::vector<uint8_t> recs;
    size_t at = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
      std::vector<uint8_t> part(payload.begin() + at, payload.begin() + at + parts[i]);
      AppendRecord(recs, i == 0 ? BIFFRECID_MSODRAWINGGROUP : BIFFRECID_CONTINUE, part);
      at += parts[i];
    }
    ASSERT_EQ(at, payload.size());
    AppendRecord(recs, BIFFRECID_EOF, {});
    vcl::TMemoryStream source(CompoundWith(u"Workbook", recs));
    for (std::vector<int> calls : {std::vector<int>{20000}, std::vector<int>{8224, 8224, 3552},
                                   std::vector<int>{parts[0], 5, 19995 - parts[0]}}) {
      TXLSStream s;
      s.SetSourceStream(&source);
      s.OpenRead(u"");
      TBIFFHeader h;
      s.ReadHeader(h);
      s.BeginContinue();
      std::vector<uint8_t> got;
      for (int n : calls) {
        std::vector<uint8_t> buf(n);
        ASSERT_EQ(s.Read(buf.data(), n), n);
        got.insert(got.end(), buf.begin(), buf.end());
      }
      s.EndContinue();
      EXPECT_EQ(got, payload);
      ASSERT_EQ(s.ReadHeader(h), 4);
      EXPECT_EQ(h.RecID, BIFFRECID_EOF);
    }
  }

  std::vector<uint8_t> recs;
  AppendRecord(recs, BIFFRECID_MSODRAWINGGROUP, Pattern(8224, 1));
  AppendRecord(recs, BIFFRECID_PANE, Pattern(100, 1));
  vcl::TMemoryStream source(CompoundWith(u"Workbook", recs));
  TXLSStream s;
  s.SetSourceStream(&source);
  s.OpenRead(u"");
  TBIFFHeader h;
  s.ReadHeader(h);
  s.BeginContinue();
  std::vector<uint8_t> buf(9000);
  EXPECT_EQ(ExpectError([&] { s.Read(buf.data(), 9000); }), "CONTINUE record is missing");
}

TEST(XLSStreamWrite, SplitRecordsAndStringsCheckedByXlrd) {
  TempDir dir;
  std::string file = dir / "split.xls";
  std::vector<uint8_t> payload = Pattern(20000, 5);
  {
    TXLSStream s;
    s.OpenWrite(W(file), xvExcel97);
    std::vector<uint8_t> bof = {0x00, 0x06, 0x05, 0x00, 0xAF, 0x18, 0xCD, 0x07, 0xC9, 0x80, 0, 0, 0x06, 0x01, 0, 0};
    s.WriteRecord(bof.data(), BIFFRECID_BOF, 16);
    // Several writes through the splitter, crossing part ends mid-write.
    s.BeginSplitRecord(8224);
    s.WriteHeader(BIFFRECID_MSODRAWINGGROUP, 0);
    EXPECT_EQ(s.Write(payload.data(), 5000), 0);
    s.Write(payload.data() + 5000, 10000);
    s.Write(payload.data() + 15000, 5000);
    s.EndSplitRecord();
    // Exactly one part's worth needs no CONTINUE.
    s.BeginSplitRecord(8224);
    s.WriteHeader(BIFFRECID_MSODRAWINGGROUP, 0);
    s.Write(payload.data(), 8224);
    s.EndSplitRecord();
    s.WriteSplitRecord(BIFFRECID_MSODRAWINGGROUP, payload.data(), 16448);
    s.WriteSplitRecord(BIFFRECID_MSODRAWINGGROUP, nullptr, 0);
    s.WriteWordRecord(BIFFRECID_CODEPAGE, 1200);
    s.WriteRecord(nullptr, BIFFRECID_EOF, 0);
    s.Close();
  }
  EXPECT_EQ(XlrdRecords(file),
            "0 0809 16\n20 00eb 8224\n8248 003c 8224\n16476 003c 3552\n20032 00eb 8224\n28260 00eb 8224\n"
            "36488 003c 8224\n44716 00eb 0\n44720 0042 2\n44726 000a 0\n");
  TXLSStream r;
  ASSERT_EQ(r.OpenRead(W(file)), xvExcel97);
  r.Seek(20, 0);
  TBIFFHeader h;
  r.ReadHeader(h);
  r.BeginContinue();
  std::vector<uint8_t> back(20000);
  EXPECT_EQ(r.Read(back.data(), 20000), 20000);
  EXPECT_EQ(back, payload);
}

TEST(XLSStreamWrite, StringBodies) {
  vcl::TMemoryStream target;
  TXLSStream s;
  s.SetTargetStream(&target);
  s.OpenWrite(u"", xvExcel40);
  s.WriteWideStr16(u"");
  s.WriteWideStr16(u"h\u20ac");
  s.WriteBIFF8Str16(std::string("\x01" "a\0b\0c\0", 7));
  s.WriteBIFF8Str16(std::string("\0xy", 3));
  s.WriteBIFF8Str8(std::string("\0xy", 3));
  s.WriteBIFF8Str16("");
  s.WriteMSOHeader(0x0F, 0x002, 0xF000, 0x12345678);
  s.WriteRef8("\x01\x00\x02\x00\x03\x00\x04\x00");
  s.Close();
  std::vector<uint8_t> expect = {0, 0,                                 // empty: count only
                                 2, 0, 1, 'h', 0, 0xAC, 0x20,          // count, option 1, UTF-16
                                 3, 0, 1, 'a', 0, 'b', 0, 'c', 0,      // 6 bytes of UTF-16: count 3
                                 2, 0, 0, 'x', 'y', 2, 0, 'x', 'y',    // 8-bit, 16- and 8-bit counts
                                 0, 0,                                 // empty body
                                 0x2F, 0x00, 0x00, 0xF0, 0x78, 0x56, 0x34, 0x12, 1, 0, 2, 0, 3, 0, 4, 0};
  EXPECT_EQ(target.Bytes(), expect);
  // The caller's stream stays usable after the save.
  target.Write("z", 1);
  EXPECT_EQ(target.Size(), static_cast<int64_t>(expect.size() + 1));

  // ReadBIFF8Str: option 1 is UTF-16, any other option 8-bit characters.
  std::vector<uint8_t> plain = {0x09, 0x04, 0, 0, 0x05, 'a', 0xE9, 0x01, 'b', 0, 0x20, 0x4E};
  TempDir dir;
  WriteFile(dir / "p.xls", plain);
  TXLSStream r;
  r.OpenRead(W(dir / "p.xls"));
  r.Seek(4, 0);
  std::u16string text;
  EXPECT_EQ(r.ReadBIFF8Str(2, text), 3);
  EXPECT_EQ(text, u"a\u00e9");
  EXPECT_EQ(r.ReadBIFF8Str(2, text), 5);
  EXPECT_EQ(text, u"b\u4e20");
}

TEST(XLSStreamWrite, SavesIntoFilesAndStreams) {
  TempDir dir;
  // No name and no target stream: refused before anything is created.
  TXLSStream s;
  EXPECT_EQ(ExpectError([&] { s.OpenWrite(u"", xvExcel97); }), "Filename is missing");
  EXPECT_EQ(RunShell("ls " + dir.path), "");

  // A save into a memory stream holds exactly the compound-file image.
  vcl::TMemoryStream target;
  s.SetTargetStream(&target);
  s.OpenWrite(u"", xvExcel50);
  s.WriteRecord("abcd", 0x0809, 4);
  ASSERT_NE(s.RootStorage(), nullptr);
  std::vector<uint8_t> image = cfb::CompoundFile().Save();
  {
    cfb::CompoundFile expect;
    expect.Root().CreateStream(u"Book").Data() = {0x09, 0x08, 4, 0, 'a', 'b', 'c', 'd'};
    image = expect.Save();
  }
  s.Close();
  EXPECT_EQ(target.Bytes(), image);

  // An abandoned save leaves the old file; a closed one replaces it whole.
  std::string file = dir / "book.xls";
  WriteFile(file, {1, 2, 3});
  s.SetTargetStream(nullptr);
  s.OpenWrite(W(file), xvExcel97);
  s.WriteRecord("x", 0x0042, 1);
  s.Abandon();
  EXPECT_EQ(ReadFile(file), (std::vector<uint8_t>{1, 2, 3}));
  s.OpenWrite(W(file), xvExcel40);
  s.WriteRecord("\x00\x00\x10\x00", 0x0409, 4);
  s.Close();
  EXPECT_EQ(ReadFile(file), (std::vector<uint8_t>{0x09, 0x04, 4, 0, 0, 0, 0x10, 0}));
  EXPECT_EQ(RunShell("stat -c %a " + file), "644\n");  // the old file's permissions, not the temporary's
  EXPECT_EQ(RunShell("ls " + dir.path), "book.xls\n");
  // A save that cannot be finished reports it.
  s.OpenWrite(W(dir / "no-such-dir/x.xls"), xvExcel97);
  EXPECT_NE(ExpectError([&] { s.Close(); }), "no error");
  EXPECT_FALSE(s.IsOpen());
}

// Loading with extra objects and saving again keeps every other stream and
// storage byte for byte; the record stream is written anew.
TEST(XLSStreamWrite, OtherStreamsSurviveLoadAndSave) {
  TempDir dir;
  std::string in = DataFile("libreoffice-biff8.xls");
  std::string out = dir / "saved.xls";
  TExtraObjects extra;
  std::vector<uint8_t> records;
  {
    TXLSStream r;
    r.SetExtraObjects(&extra);
    ASSERT_EQ(r.OpenRead(W(in)), xvExcel97);
    records.resize(r.StreamSize());
    ASSERT_EQ(r.Read(records.data(), r.StreamSize()), r.StreamSize());
    r.Close();
  }
  ASSERT_TRUE(extra.HasStorage());
  EXPECT_EQ(extra.SavedStorage->Root().Find(u"Workbook"), nullptr);
  {
    TXLSStream w;
    w.SetExtraObjects(&extra);
    w.OpenWrite(W(out), xvExcel97);
    w.Write(records.data(), static_cast<int32_t>(records.size()));
    w.Close();
  }
  std::string check = RunShell(
      "/usr/bin/python3 -c \"import olefile, sys\n"
      "a = olefile.OleFileIO(sys.argv[1]); b = olefile.OleFileIO(sys.argv[2], raise_defects=olefile.DEFECT_INCORRECT)\n"
      "assert sorted(a.listdir()) == sorted(b.listdir()), (a.listdir(), b.listdir())\n"
      "for p in a.listdir(): print(repr(p[-1]), a.openstream(p).read() == b.openstream(p).read())\n\" '" +
      in + "' '" + out + "'");
  EXPECT_EQ(check,
            "'\\x01CompObj' True\n'\\x01Ole' True\n'\\x05DocumentSummaryInformation' True\n"
            "'\\x05SummaryInformation' True\n'Workbook' True\n");
  EXPECT_EQ(XlrdRecords(out), XlrdRecords(in));
  // And Gnumeric reads the saved file as it reads the original.
  std::string csv = RunShell("ssconvert " + out + " " + (dir / "saved.csv") + " >/dev/null && ssconvert '" + in + "' " +
                             (dir / "orig.csv") + " > /dev/null && cat " + (dir / "saved.csv") + " && cmp " +
                             (dir / "saved.csv") + " " + (dir / "orig.csv") + " && echo same");
  EXPECT_NE(csv.find("alpha,1"), std::string::npos) << csv;
  EXPECT_NE(csv.find("same"), std::string::npos) << csv;
}

// The VBA storage goes to the project store only when macros are kept, and only
// under its exact name; the extra objects never keep it.
TEST(XLSStreamOpen, VBAStorageHandOver) {
  struct Store : IXLSVBAStorage {
    int reads = 0;
    bool content = false;
    void ReadStorage(const cfb::Storage& s) override {
      ++reads;
      EXPECT_NE(s.OpenStream(u"dir"), nullptr);
    }
    bool HasContent() const override { return content; }
    void WriteStorage(cfb::Storage& s) override { s.CreateStream(u"dir").Data() = {7}; }
  } store;
  std::vector<uint8_t> recs;
  AppendRecord(recs, BIFFRECID_EOF, {});
  for (std::u16string name : {u"_VBA_PROJECT_CUR", u"_vba_project_cur"}) {
    cfb::CompoundFile file;
    file.Root().CreateStream(u"Workbook").Data() = recs;
    file.Root().CreateStorage(name).CreateStream(u"dir").Data() = {1};
    vcl::TMemoryStream source(file.Save());
    for (bool preserve : {false, true}) {
      store.reads = 0;
      TExtraObjects extra;
      TXLSStream s(&store);
      s.SetPreserveMacros(preserve);
      s.SetExtraObjects(&extra);
      s.SetSourceStream(&source);
      s.OpenRead(u"");
      bool exact = name == u"_VBA_PROJECT_CUR";
      EXPECT_EQ(store.reads, preserve && exact ? 1 : 0);
      EXPECT_EQ(extra.SavedStorage->Root().Find(name) != nullptr, !exact);
    }
  }
  vcl::TMemoryStream target;
  TXLSStream w(&store);
  w.SetTargetStream(&target);
  w.OpenWrite(u"", xvExcel97);
  w.WriteVBAStorage();  // nothing to write: no storage
  EXPECT_EQ(w.RootStorage()->Find(u"_VBA_PROJECT_CUR"), nullptr);
  store.content = true;
  w.WriteVBAStorage();
  w.Close();
  auto back = cfb::CompoundFile::Open(target.Bytes());
  ASSERT_NE(back->Root().OpenStorage(u"_VBA_PROJECT_CUR"), nullptr);
  EXPECT_EQ(back->Root().OpenStorage(u"_VBA_PROJECT_CUR")->OpenStream(u"dir")->Data(), std::vector<uint8_t>{7});
}
