// Tests of the shared string table: deduplication and use counts, font runs,
// reading SSTs of xlwt, Gnumeric and hand-made files as xlrd reads them, and
// writing SSTs that xlrd reads back, with the CONTINUE and EXTSST layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <sstream>

#include "engine/core/BIFFRecs.h"
#include "engine/core/SST.h"
#include "engine/core/XLSStream.h"
#include "engine/core/tests/CoreTestSupport.h"

using namespace xls;
using namespace coretest;

namespace {

std::u16string W(const std::string& s) { return vcl::Utf8ToWide(s); }

std::string ExpectError(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

// Font table of the tests: font i has id 100 + i; use counts are recorded.
class FakeFonts : public ISSTFontTable {
public:
  int count = 6;
  std::map<uint32_t, int> uses;
  uint32_t FontIdOfIndex(int index) override {
    return index >= 0 && index < count ? 100u + static_cast<uint32_t>(index) : InvalidFontId;
  }
  int FontIndexOfId(uint32_t id) override { return static_cast<int>(id) - 100; }
  void AddFontUse(uint32_t id) override { ++uses[id]; }
  void ReleaseFontUse(uint32_t id) override { --uses[id]; }
};

// Strings as UTF-8 lines with \n and \\ escaped, for comparing with Python.
std::string Escape(const std::u16string& s) {
  std::string u = vcl::WideToUtf8(s), out;
  for (char c : u) {
    if (c == '\n') out += "\\n";
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}

const char* kPrintCells =
    "import sys, xlrd\n"
    "bk = xlrd.open_workbook(sys.argv[1])\n"
    "sh = bk.sheet_by_index(0)\n"
    "for r in range(sh.nrows):\n"
    "    sys.stdout.buffer.write(sh.cell_value(r, 0).replace('\\\\', '\\\\\\\\').replace('\\n', '\\\\n').encode('utf-8') + b'\\n')\n";

std::string XlrdCells(const TempDir& dir, const std::string& file) {
  WriteText(dir / "cells.py", kPrintCells);
  return RunShell("/usr/bin/python3 " + (dir / "cells.py") + " '" + file + "'");
}

// A one-sheet workbook: globals with BOUNDSHEET and the table's SST, and a
// sheet whose row i holds the string of entries[i].
void WriteMiniWorkbook(const std::string& file, TSST2& sst, const std::vector<TSSTEntry*>& entries) {
  TXLSStream s;
  s.OpenWrite(W(file), xvExcel97);
  uint8_t bof[16] = {0x00, 0x06, 0x05, 0x00, 0xAF, 0x18, 0xCD, 0x07, 0xC9, 0x80, 0, 0, 0x06, 0x01, 0, 0};
  s.WriteRecord(bof, BIFFRECID_BOF, 16);
  s.WriteWordRecord(BIFFRECID_CODEPAGE, 1200);
  int32_t boundsheet = s.GetPos();
  uint8_t bs[] = {0, 0, 0, 0, 0, 0, 1, 0, 'S'};
  s.WriteRecord(bs, BIFFRECID_BOUNDSHEET, sizeof bs);
  sst.WriteSST(s);
  s.WriteRecord(nullptr, BIFFRECID_EOF, 0);
  int32_t sheetPos = s.GetPos();
  s.Seek(boundsheet + 4, 0);
  s.WriteDWord(static_cast<uint32_t>(sheetPos));
  s.Seek(sheetPos, 0);
  bof[2] = 0x10;
  s.WriteRecord(bof, BIFFRECID_BOF, 16);
  s.WriteHeader(BIFFRECID_DIMENSIONS, 14);
  s.WriteDWord(0);
  s.WriteDWord(static_cast<uint32_t>(entries.size()));
  s.WriteWord(0);
  s.WriteWord(1);
  s.WriteWord(0);
  for (size_t r = 0; r < entries.size(); ++r) {
    s.WriteHeader(BIFFRECID_LABELSST, 10);
    s.WriteWord(static_cast<uint16_t>(r));
    s.WriteWord(0);
    s.WriteWord(0);
    s.WriteDWord(entries[r]->Index);
  }
  s.WriteRecord(nullptr, BIFFRECID_EOF, 0);
  s.Close();
}

// Opens a workbook and reads its SST into sst; returns the stream position after it.
void ReadSSTOf(const std::string& file, TSST2& sst) {
  TXLSStream s;
  ASSERT_GE(s.OpenRead(W(file)), xvExcel97);
  TBIFFHeader h;
  while (s.ReadHeader(h) == 4) {
    if (h.RecID == BIFFRECID_SST) {
      sst.ReadSST(s, h.Length);
      return;
    }
    s.Seek(h.Length, 1);
  }
  FAIL() << "no SST in " << file;
}

// Reads into sst the table given as record bodies: the SST, then CONTINUE records.
// Reads the SST from its records, followed by an EOF; gives the identifier of
// the record the stream stands at afterwards.
uint16_t ReadSSTRecords(const std::vector<std::vector<uint8_t>>& records, TSST2& sst) {
  vcl::TMemoryStream target;
  {
    TXLSStream w;
    w.SetTargetStream(&target);
    w.OpenWrite(u"", xvExcel97);
    for (size_t i = 0; i < records.size(); ++i)
      w.WriteRecord(records[i].data(), i ? BIFFRECID_CONTINUE : BIFFRECID_SST, static_cast<int32_t>(records[i].size()));
    w.WriteRecord(nullptr, BIFFRECID_EOF, 0);
    w.Close();
  }
  TXLSStream r;
  r.SetSourceStream(&target);
  r.OpenRead(u"");
  TBIFFHeader h;
  r.ReadHeader(h);
  sst.ReadSST(r, h.Length);
  return r.PeekRecId();
}

std::vector<uint8_t> WorkbookStream(const std::string& file) {
  auto cf = cfb::CompoundFile::OpenFile(file);
  return cf->Root().OpenStream(u"Workbook")->Data();
}

}  // namespace

TEST(SST, AddReleaseAndTotals) {
  FakeFonts fonts;
  TSST2 sst(&fonts);
  TSSTEntry* a = sst.AddString("abc");
  TSSTEntry* b = sst.AddText(u"abc");
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->References, 2);
  EXPECT_EQ(sst.Total(), 2);
  EXPECT_EQ(sst.Count(), 1);
  EXPECT_EQ(a->Index, 0xFFFFu);
  EXPECT_FALSE(sst.Release(a));
  EXPECT_TRUE(sst.Release(a));
  EXPECT_EQ(sst.Count(), 0);
  EXPECT_EQ(sst.Total(), 1);  // the total drifts by one, as it always has

  // 8-bit storage for characters up to U+00FF, 16-bit beyond.
  TSSTEntry* e = sst.AddText(u"caf\u00e9");
  EXPECT_EQ(e->Kind, 0);
  EXPECT_EQ(e->Content()[e->ContentSize() - 1], 0xE9);
  EXPECT_EQ(sst.GetText(e), u"caf\u00e9");
  TSSTEntry* w = sst.AddText(u"\u4e2d\u00e9");
  EXPECT_EQ(w->Kind, 1);
  EXPECT_EQ(sst.GetText(w), u"\u4e2d\u00e9");
  EXPECT_NE(sst.AddWideString(u"caf\u00e9"), e);  // same text, other width: another entry

  // The same text with runs is another entry; runs take font uses once.
  std::vector<TSSTRun> runs = {{0, 101}, {2, 103}};
  TSSTEntry* r1 = sst.AddText(u"caf\u00e9", &runs);
  EXPECT_NE(r1, e);
  EXPECT_TRUE(sst.IsFormatted(r1));
  EXPECT_FALSE(sst.IsFormatted(e));
  EXPECT_EQ(sst.RunCount(r1), 2);
  EXPECT_EQ(sst.GetRun(r1, 1).Position, 2u);
  EXPECT_EQ(sst.GetRun(r1, 1).FontId, 103u);
  EXPECT_EQ(fonts.uses[101], 1);
  TSSTEntry* r2 = sst.AddText(u"caf\u00e9", &runs);
  EXPECT_EQ(r2, r1);
  EXPECT_EQ(fonts.uses[101], 1);  // found, not added: no second use
  EXPECT_EQ(ExpectError([&] { sst.GetRun(e, 0); }), "String is not formatted");
  EXPECT_EQ(ExpectError([&] { sst.GetRun(r1, 2); }), "FormatIndedx out of range");
  sst.Release(r1);
  sst.Release(r1);
  EXPECT_EQ(fonts.uses[101], 0);
  EXPECT_EQ(fonts.uses[103], 0);
  EXPECT_EQ(ExpectError([&] { sst.GetEntry(0); }), "String index 0 is out of range in SST");
}

// 8-bit texts of every length up to a few words come back whole into a buffer
// that held a longer or shorter one, characters above 0x7F included.
TEST(SST, TextsOfEveryShortLengthComeBackWhole) {
  FakeFonts fonts;
  TSST2 sst(&fonts);
  std::u16string out = u"a much longer text that was there before";
  for (size_t n : {0, 1, 7, 8, 9, 15, 16, 17, 23, 40, 41, 3, 12}) {
    std::u16string text;
    for (size_t i = 0; i < n; ++i) text += static_cast<char16_t>(i % 3 == 0 ? 0xC0 + i % 64 : 'a' + i % 26);
    TSSTEntry* e = sst.AddText(text);
    ASSERT_EQ(e->Kind, 0);
    sst.GetText(e, out);
    EXPECT_EQ(out, text) << n << " characters";
  }
}

// One character above 0xFF anywhere in a text, at every place the eight-at-a-
// time steps and the last overlapping step reach, makes the entry 16-bit; the
// same text without it stays 8-bit, and each comes back whole.
TEST(SST, OneWideCharacterAnywhereMakesTheEntryWide) {
  FakeFonts fonts;
  TSST2 sst(&fonts);
  std::u16string out;
  for (size_t n : {1, 2, 7, 8, 9, 15, 16, 17, 24, 33}) {
    std::u16string narrow;
    for (size_t i = 0; i < n; ++i) narrow += static_cast<char16_t>(i % 2 ? 0xFF : 'a' + i % 26);
    TSSTEntry* e = sst.AddText(narrow);
    EXPECT_EQ(e->Kind, 0) << n;
    for (size_t at : {size_t(0), n / 2, n - 1})
      for (char16_t wide : {u'\u0100', u'\uFF00', u'\u4e2d'}) {
        std::u16string text = narrow;
        text[at] = wide;
        e = sst.AddText(text);
        EXPECT_EQ(e->Kind, 1) << n << " characters, " << int(wide) << " at " << at;
        sst.GetText(e, out);
        EXPECT_EQ(out, text) << n << " characters, " << int(wide) << " at " << at;
      }
  }
}

// The entries' hash is the CRC-32 of the content without the final inversion,
// at every length and alignment the table steps cross: checked against the
// known value and against a bit-by-bit computation.
TEST(SST, HashIsTheCrcOfTheContentAtEveryLength) {
  const std::string digits = "123456789";
  EXPECT_EQ(TSSTHashTrie::Crc(reinterpret_cast<const uint8_t*>(digits.data()), digits.size()), 0x340BC6D9u);
  EXPECT_EQ(TSSTHashTrie::Crc(nullptr, 0), 0xFFFFFFFFu);
  auto bitwise = [](const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
      c ^= p[i];
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c;
  };
  std::vector<uint8_t> bytes(80);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  for (size_t start = 0; start < 3; ++start)
    for (size_t n = 0; n + start <= bytes.size(); ++n)
      ASSERT_EQ(TSSTHashTrie::Crc(bytes.data() + start, n), bitwise(bytes.data() + start, n))
          << n << " bytes from " << start;
}

// Files whose SST crosses several CONTINUE records read as xlrd reads them,
// and written again read back the same in xlrd.
TEST(SST, ReadsIndependentWritersAndWritesBack) {
  TempDir dir;
  // Unique strings in row order, so SST position i is row i; long ones cross
  // records, some are 16-bit, some end exactly at a record end.
  std::string make =
      "import xlwt, sys\n"
      "wb = xlwt.Workbook(encoding='utf-8'); ws = wb.add_sheet('S')\n"
      "for r in range(3000):\n"
      "    if r % 500 == 7: s = ('long %d ' % r) + 'x' * (9000 + r)\n"
      "    elif r % 3 == 0: s = 'wide \\u4e2d\\u6587 %d' % r\n"
      "    elif r % 7 == 0: s = 'caf\\u00e9 line\\nbreak %d' % r\n"
      "    else: s = 'text %d' % r + 'y' * (r % 40)\n"
      "    ws.write(r, 0, s)\n"
      "wb.save(sys.argv[1])\n";
  WriteText(dir / "make.py", make);
  ASSERT_EQ(RunShell("/usr/bin/python3 " + (dir / "make.py") + " " + (dir / "xlwt.xls")), "");
  ASSERT_EQ(RunShell("ssconvert -T Gnumeric_Excel:excel_biff8 " + (dir / "xlwt.xls") + " " + (dir / "ss.xls") +
                     " >/dev/null && echo ok"),
            "ok\n");
  for (std::string file : {dir / "xlwt.xls", dir / "ss.xls"}) {
    std::string theirs = XlrdCells(dir, file);
    ASSERT_GT(theirs.size(), 50000u);
    FakeFonts fonts;
    TSST2 sst(&fonts);
    ReadSSTOf(file, sst);
    std::vector<TSSTEntry*> entries;
    std::string ours;
    for (int i = 0; i < sst.EntryCount(); ++i) {
      entries.push_back(sst.GetEntry(i));
      ours += Escape(sst.GetText(entries.back())) + "\n";
    }
    EXPECT_EQ(ours, theirs) << file;
    std::string out = dir / "again.xls";
    WriteMiniWorkbook(out, sst, entries);
    EXPECT_EQ(XlrdCells(dir, out), theirs) << file;
  }
}

// A string whose header ends its record: the characters follow in the next
// CONTINUE after their own option byte. Also an 8-bit piece continued 16-bit.
TEST(SST, SplitAfterTheOptionByte) {
  std::vector<uint8_t> wb;
  auto rec = [&](uint16_t id, const std::vector<uint8_t>& d) {
    wb.insert(wb.end(), {uint8_t(id), uint8_t(id >> 8), uint8_t(d.size()), uint8_t(d.size() >> 8)});
    wb.insert(wb.end(), d.begin(), d.end());
  };
  std::vector<uint8_t> bof = {0x00, 0x06, 0x05, 0x00, 0xAF, 0x18, 0xCD, 0x07, 0xC9, 0x80, 0, 0, 0x06, 0x01, 0, 0};
  rec(BIFFRECID_BOF, bof);
  rec(BIFFRECID_CODEPAGE, {0xB0, 0x04});
  size_t bsAt = wb.size();
  rec(BIFFRECID_BOUNDSHEET, {0, 0, 0, 0, 0, 0, 1, 0, 'S'});
  // SST: 3 strings. "ab" whole; "hello" with its header at the record's end;
  // "xyz\u4e2d" as 8-bit "xy", then a 16-bit piece "z\u4e2d".
  rec(BIFFRECID_SST, {3, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 'a', 'b', 5, 0, 0});
  rec(BIFFRECID_CONTINUE, {0, 'h', 'e', 'l', 'l', 'o', 4, 0, 0, 'x', 'y'});
  rec(BIFFRECID_CONTINUE, {1, 'z', 0, 0x2D, 0x4E});
  rec(BIFFRECID_EOF, {});
  uint32_t sheet = static_cast<uint32_t>(wb.size());
  for (int i = 0; i < 4; ++i) wb[bsAt + 4 + i] = uint8_t(sheet >> (8 * i));
  bof[2] = 0x10;
  rec(BIFFRECID_BOF, bof);
  rec(BIFFRECID_DIMENSIONS, {0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 1, 0, 0, 0});
  for (uint8_t r = 0; r < 3; ++r) rec(BIFFRECID_LABELSST, {r, 0, 0, 0, 0, 0, r, 0, 0, 0});
  rec(BIFFRECID_EOF, {});
  TempDir dir;
  cfb::CompoundFile cf;
  cf.Root().CreateStream(u"Workbook").Data() = wb;
  cf.SaveToFile(dir / "sst-split-after-option-byte.xls");

  std::string theirs = XlrdCells(dir, dir / "sst-split-after-option-byte.xls");
  EXPECT_EQ(theirs, "ab\nhello\nxyz\xe4\xb8\xad\n");
  FakeFonts fonts;
  TSST2 sst(&fonts);
  ReadSSTOf(dir / "sst-split-after-option-byte.xls", sst);
  ASSERT_EQ(sst.EntryCount(), 3);
  EXPECT_EQ(sst.GetText(sst.GetEntry(0)), u"ab");
  EXPECT_EQ(sst.GetText(sst.GetEntry(1)), u"hello");
  EXPECT_EQ(sst.GetText(sst.GetEntry(2)), u"xyz\u4e2d");
  EXPECT_EQ(sst.GetEntry(2)->Kind & 1, 1);
  EXPECT_EQ(sst.Total(), 3);
}

// Copies a workbook record by record with its SST read into sst and written
// anew: LABELSST indexes follow the new order, BOUNDSHEET offsets the new positions.
void RewriteWithOurSST(const std::string& in, const std::string& out, TSST2& sst) {
  TXLSStream r;
  TExtraObjects extra;
  r.SetExtraObjects(&extra);
  ASSERT_EQ(r.OpenRead(W(in)), xvExcel97);
  TXLSStream w;
  w.SetExtraObjects(&extra);
  w.OpenWrite(W(out), xvExcel97);
  std::vector<int32_t> boundsheets, sheetBofs;
  bool inGlobals = true, skipContinue = false;
  TBIFFHeader h;
  while (r.ReadHeader(h) == 4) {
    if (h.RecID == BIFFRECID_SST) {
      sst.ReadSST(r, h.Length);
      sst.WriteSST(w);
      skipContinue = true;
      continue;
    }
    std::vector<uint8_t> data(h.Length);
    ASSERT_EQ(r.Read(data.data(), h.Length), h.Length);
    if (h.RecID == BIFFRECID_CONTINUE && skipContinue) continue;
    skipContinue = false;
    if (h.RecID == BIFFRECID_EXTSST) continue;
    if (h.RecID == BIFFRECID_BOUNDSHEET) boundsheets.push_back(w.GetPos());
    if (h.RecID == BIFFRECID_BOF && !inGlobals) sheetBofs.push_back(w.GetPos());
    if (h.RecID == BIFFRECID_EOF) inGlobals = false;
    if (h.RecID == BIFFRECID_LABELSST) {
      uint32_t old = data[6] | (data[7] << 8) | (data[8] << 16) | (uint32_t(data[9]) << 24);
      uint32_t now = sst.GetEntry(static_cast<int>(old))->Index;
      for (int i = 0; i < 4; ++i) data[6 + i] = static_cast<uint8_t>(now >> (8 * i));
    }
    w.WriteRecord(data.data(), h.RecID, h.Length);
  }
  ASSERT_EQ(boundsheets.size(), sheetBofs.size());
  for (size_t i = 0; i < boundsheets.size(); ++i) {
    w.Seek(boundsheets[i] + 4, 0);
    w.WriteDWord(static_cast<uint32_t>(sheetBofs[i]));
  }
  w.Close();
}

// Rich text made by xlwt, read and written again: xlrd sees the same runs.
TEST(SST, RunsSurviveAsXlrdSeesThem) {
  TempDir dir;
  std::string make =
      "import xlwt, sys\n"
      "wb = xlwt.Workbook(encoding='utf-8'); ws = wb.add_sheet('S')\n"
      "fonts = []\n"
      "for i in range(4):\n"
      "    f = xlwt.Font(); f.name = 'Font%d' % i; f.bold = i % 2 == 1; f.height = 200 + 40 * i; fonts.append(f)\n"
      "for r in range(400):\n"
      "    parts = [('row %d ' % r, fonts[r % 4]), ('x' * (r % 50), fonts[(r + 1) % 4]), ('\\u00e9nd', fonts[(r + 2) % 4])]\n"
      "    if r % 100 == 5: parts.append(('long ' * 2000, fonts[3]))\n"
      "    ws.write_rich_text(r, 0, parts)\n"
      "    ws.write(r, 1, 'plain %d' % (r % 10))\n"
      "wb.save(sys.argv[1])\n";
  WriteText(dir / "make.py", make);
  ASSERT_EQ(RunShell("/usr/bin/python3 " + (dir / "make.py") + " " + (dir / "rich.xls")), "");
  FakeFonts fonts;
  fonts.count = 64;
  TSST2 sst(&fonts);
  RewriteWithOurSST(dir / "rich.xls", dir / "again.xls", sst);
  EXPECT_GT(fonts.uses.size(), 2u);
  std::string show =
      "import sys, xlrd\n"
      "bk = xlrd.open_workbook(sys.argv[1], formatting_info=True)\n"
      "sh = bk.sheet_by_index(0)\n"
      "for r in range(sh.nrows):\n"
      "    print(r, len(sh.cell_value(r, 0)), sh.cell_value(r, 1), sh.rich_text_runlist_map.get((r, 0)))\n";
  WriteText(dir / "show.py", show);
  std::string theirs = RunShell("/usr/bin/python3 " + (dir / "show.py") + " " + (dir / "rich.xls"));
  std::string ours = RunShell("/usr/bin/python3 " + (dir / "show.py") + " " + (dir / "again.xls"));
  EXPECT_NE(theirs.find("[(0, "), std::string::npos) << theirs.substr(0, 300);
  EXPECT_EQ(ours, theirs);
  EXPECT_EQ(XlrdCells(dir, dir / "again.xls"), XlrdCells(dir, dir / "rich.xls"));
}

TEST(SST, ManyRunsAndFontFallback) {
  TempDir dir;
  FakeFonts fonts;
  TSST2 sst(&fonts);
  std::vector<TSSTRun> runs;
  for (uint32_t i = 0; i < 3000; ++i) runs.push_back({i * 3, 100 + i % 6});  // 12000 bytes of runs
  std::vector<TSSTEntry*> entries = {sst.AddText(std::u16string(5000, u'r'), &runs), sst.AddText(u"plain")};
  std::string out = dir / "runs.xls";
  WriteMiniWorkbook(out, sst, entries);
  EXPECT_EQ(XlrdCells(dir, out), std::string(5000, 'r') + "\nplain\n");
  FakeFonts fonts2;
  TSST2 back(&fonts2);
  ReadSSTOf(out, back);
  ASSERT_EQ(back.EntryCount(), 2);
  TSSTEntry* r = back.GetEntry(static_cast<int>(entries[0]->Index));
  ASSERT_EQ(back.RunCount(r), 3000);
  EXPECT_EQ(back.GetRun(r, 2999).Position, 2999u * 3);
  EXPECT_EQ(back.GetRun(r, 2999).FontId, 100u + 2999 % 6);
  EXPECT_EQ(fonts2.uses[100], 500);

  // Runs whose font index the table lacks fall back to font 0.
  fonts2.count = 2;
  TSST2 clipped(&fonts2);
  ReadSSTOf(out, clipped);
  EXPECT_EQ(clipped.GetRun(clipped.GetEntry(static_cast<int>(entries[0]->Index)), 5).FontId, 100u);
}

// Twenty thousand mixed strings: 8-bit and 16-bit, with runs, longer than a
// record, all read back by xlrd from the table we write.
TEST(SST, TwentyThousandMixedStrings) {
  TempDir dir;
  FakeFonts fonts;
  TSST2 sst(&fonts);
  std::vector<TSSTEntry*> entries;
  std::string expect;
  std::vector<TSSTRun> runs = {{0, 101}, {3, 102}, {5, 100}};
  for (int i = 0; i < 20000; ++i) {
    std::u16string t = vcl::Utf8ToWide("s" + std::to_string(i));
    if (i % 5 == 0) t += u" \u4e2d\u6587";
    if (i % 3 == 0) t += u" caf\u00e9";
    if (i % 1000 == 3) t += std::u16string(9000 + i % 7, u'L');
    t += std::u16string(i % 23, u'x');
    entries.push_back(sst.AddText(t, i % 7 == 0 ? &runs : nullptr));
    expect += Escape(t) + "\n";
  }
  ASSERT_EQ(sst.Count(), 20000);
  std::string out = dir / "mixed.xls";
  WriteMiniWorkbook(out, sst, entries);
  EXPECT_EQ(XlrdCells(dir, out), expect);
  EXPECT_EQ(sst.ExtSST().BucketSize, 20);  // 20000 / 1027 + 1
}

// A read table enters the trie only when something needs it; it must then be
// the trie that adding the strings in reading order gives: the same write
// order, the same lookups and removals.
TEST(SST, ReadTableBehavesAsIfAddedInReadingOrder) {
  TempDir dir;
  FakeFonts fonts;
  TSST2 source(&fonts);
  std::vector<TSSTEntry*> written;
  // Enough strings for chains to split into deeper nodes.
  for (int i = 0; i < 6000; ++i) written.push_back(source.AddText(vcl::Utf8ToWide("k" + std::to_string(i * 7))));
  WriteMiniWorkbook(dir / "a.xls", source, written);

  TSST2 read(&fonts);
  ReadSSTOf(dir / "a.xls", read);
  ASSERT_EQ(read.Count(), 6000);
  TSST2 added(&fonts);
  std::vector<TSSTEntry*> readEntries, addedEntries;
  for (int i = 0; i < read.EntryCount(); ++i) {
    readEntries.push_back(read.GetEntry(i));
    addedEntries.push_back(added.AddText(read.GetText(readEntries.back())));
  }
  WriteMiniWorkbook(dir / "read.xls", read, readEntries);
  WriteMiniWorkbook(dir / "added.xls", added, addedEntries);
  for (size_t i = 0; i < readEntries.size(); ++i) ASSERT_EQ(readEntries[i]->Index, addedEntries[i]->Index) << i;

  // Lookups and removals on a freshly read table.
  TSST2 again(&fonts);
  ReadSSTOf(dir / "a.xls", again);
  TSSTEntry* k7 = again.AddText(u"k7");
  EXPECT_EQ(k7, again.GetEntry(static_cast<int>(written[1]->Index)));
  EXPECT_EQ(k7->References, 1);
  EXPECT_TRUE(again.Release(k7));
  EXPECT_EQ(again.Count(), 5999);
  EXPECT_NE(again.AddText(u"k7"), nullptr);
  EXPECT_EQ(again.Count(), 6000);
}

// Record layout of a written SST: 15 free bytes start a new CONTINUE, a 16-bit
// string cut at an odd byte count leaves its record one byte short and goes on
// after option byte 1; EXTSST buckets point at the strings.
TEST(SST, WriteLayout) {
  TempDir dir;
  struct Case {
    std::u16string text;  // all strings of a case have this length and width
    int count;
    uint16_t firstLength;
    uint8_t continueStart;
  } cases[] = {
      // 8 + 59 * (3 + 136) = 8209: then 15 bytes are free and the next string moves on.
      {std::u16string(136, u'a'), 70, 8209, 136},
      // 8 + 40 * 203 = 8128, the 41st header leaves 93 bytes: 46 characters, 1 byte unused.
      {std::u16string(100, u'\u4e2d'), 60, 8223, 1},
      // Long strings whole in the record, then 8 + 8 * 1003 = 8032: the 9th takes
      // the 192 bytes left, header and 189 characters, and goes on after an option byte.
      {std::u16string(1000, u'b'), 12, 8224, 0},
  };
  for (const Case& c : cases) {
    FakeFonts fonts;
    TSST2 sst(&fonts);
    std::vector<TSSTEntry*> entries;
    std::string expect;
    for (int i = 0; i < c.count; ++i) {
      std::u16string t = c.text;
      t[0] = static_cast<char16_t>(t[0] + i);  // distinct, same width
      entries.push_back(sst.AddText(t));
      expect += vcl::WideToUtf8(t) + "\n";
    }
    std::string out = dir / "layout.xls";
    WriteMiniWorkbook(out, sst, entries);
    EXPECT_EQ(XlrdCells(dir, out), expect);
    std::vector<uint8_t> wb = WorkbookStream(out);
    size_t sstAt = 20 + 6 + 13;  // BOF, CODEPAGE, BOUNDSHEET
    ASSERT_EQ(wb[sstAt], 0xFC);
    uint16_t first = static_cast<uint16_t>(wb[sstAt + 2] | (wb[sstAt + 3] << 8));
    EXPECT_EQ(first, c.firstLength);
    size_t cont = sstAt + 4 + first;
    EXPECT_EQ(wb[cont], 0x3C);
    EXPECT_EQ(wb[cont + 4], c.continueStart);
    // EXTSST: bucket size 8, one bucket per 8 strings, the first at the first string.
    size_t at = cont;
    while (wb[at] != 0xFF || wb[at + 1] != 0x00) at += 4 + (wb[at + 2] | (wb[at + 3] << 8));
    uint16_t extLength = static_cast<uint16_t>(wb[at + 2] | (wb[at + 3] << 8));
    int buckets = (c.count + 7) / 8;
    EXPECT_EQ(extLength, 2 + 8 * buckets);
    EXPECT_EQ(wb[at + 4], 8);
    uint32_t pos = wb[at + 6] | (wb[at + 7] << 8) | (wb[at + 8] << 16) | (uint32_t(wb[at + 9]) << 24);
    EXPECT_EQ(pos, sstAt + 12);
    EXPECT_EQ(wb[at + 10], 12);  // offset from the record header
    // Every bucket, in the SST or a CONTINUE record, names where its string
    // starts (the length of an 8-bit or wide string of the case's length) by
    // its place in the stream and its distance from its record's header.
    std::vector<size_t> headers;
    for (size_t r = sstAt; r < at; r += 4 + (wb[r + 2] | (wb[r + 3] << 8))) headers.push_back(r);
    for (int b = 0; b < buckets; ++b) {
      const uint8_t* e = &wb[at + 6 + 8 * b];
      const size_t bucketPos = e[0] | (e[1] << 8) | (e[2] << 16) | (size_t(e[3]) << 24);
      const size_t record = *std::prev(std::upper_bound(headers.begin(), headers.end(), bucketPos));
      EXPECT_EQ(e[4] | (e[5] << 8), bucketPos - record) << b;
      EXPECT_EQ(wb[bucketPos] | (wb[bucketPos + 1] << 8), c.text.size()) << b;
    }
  }
  EXPECT_EQ(TSST2::BucketSizeFor(7188), 8);
  EXPECT_EQ(TSST2::BucketSizeFor(7189), 8);
  EXPECT_EQ(TSST2::BucketSizeFor(8216), 9);
  EXPECT_EQ(TSST2::BucketSizeFor(10270), 11);
}

TEST(SST, DamagedTablesGiveClearErrors) {
  struct Case {
    const char* name;
    std::vector<uint8_t> sst;
    std::vector<uint8_t> next;  // record after the SST (id 0x000A when empty)
    const char* message;
  } cases[] = {
      {"unknown kind", {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 'a'}, {}, "STT: Unhandled string type in Read (02)"},
      // Equal strings were merged before the damage: the table must still
      // free each entry once (the address sanitizer build watches it).
      {"damage after equal strings", {3, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 'a', 1, 0, 0, 'a', 1, 0, 2, 'b'}, {},
       "STT: Unhandled string type in Read (02)"},
  };
  for (const Case& c : cases) {
    FakeFonts fonts;
    TSST2 sst(&fonts);
    EXPECT_EQ(ExpectError([&] { ReadSSTRecords({c.sst}, sst); }), c.message) << c.name;
  }
  TSST2 noFonts;
  noFonts.AddText(u"x");
  vcl::TMemoryStream target;
  TXLSStream w;
  w.SetTargetStream(&target);
  w.OpenWrite(u"", xvExcel97);
  EXPECT_EQ(ExpectError([&] { noFonts.WriteSST(w); }), "Can not write SST when FFonts = Nil");
}

// A table whose strings go on where the record stream has no CONTINUE record
// (some writers leave out the last one): the strings before hold their
// places, and the stream stands at the record that follows the table.
TEST(SST, TablesCutShortKeepTheStringsBefore) {
  struct Case {
    const char* name;
    std::vector<uint8_t> sst;
    std::vector<std::u16string> strings;
  } cases[] = {
      {"last string missing", {2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 'a'}, {u"a"}},
      {"count beyond the data", {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}, {}},
      {"characters cut", {1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 'a', 5, 0, 0, 'b', 'c'}, {u"a"}},
      {"phonetic size beyond the data", {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 4, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}, {}},
      {"runs beyond the data", {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 8, 0xFF, 0xFF, 'a', 0, 0, 0, 0}, {}},
      {"equal strings before", {3, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 'a', 1, 0, 0, 'a'}, {u"a", u"a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFonts fonts;
    TSST2 sst(&fonts);
    EXPECT_EQ(ReadSSTRecords({c.sst}, sst), BIFFRECID_EOF);
    for (size_t i = 0; i < c.strings.size(); ++i) EXPECT_EQ(sst.GetText(sst.GetEntry(int(i))), c.strings[i]);
    EXPECT_THROW(sst.GetEntry(int(c.strings.size())), EXLSError);
  }
}

// A file's table that names equal strings more than once: every position
// gives the entry of the first position with the same kind and content, each
// entry counts its later positions as references, and the fonts of a rich
// entry are counted once. Strings differ in kind, length (empty to long),
// runs and phonetic data; a run whose font index the font table lacks falls
// back to font 0 and so equals a run of font 0; a string cut by a CONTINUE
// record is held 16-bit and so differs from its whole 8-bit twin. Thousands
// of them, in a mixed order, so that unequal strings also share hash bits.
TEST(SST, EqualStringsOfAFileMergeIntoTheFirst) {
  using B = std::vector<uint8_t>;
  std::mt19937 rng(50);
  struct Str {
    B bytes;             // as the file has it
    std::u16string text;
  };
  std::vector<Str> distinct;
  std::vector<std::pair<size_t, size_t>> twins;  // strings whose runs differ only by fonts 9 and 0
  const B phonetic = {1, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 9000; ++i) {
    std::u16string t;
    const size_t length = i % 997 == 5 ? 300 + i % 50 : i % 41;
    for (size_t k = 0; k < length; ++k) t += static_cast<char16_t>(u'a' + (i * 7 + k * 3) % 26);
    if (length > 2) t += vcl::Utf8ToWide(std::to_string(i));
    const bool wide = i % 9 == 4;
    if (wide) t += u"\u4e2d";
    uint8_t kind = wide ? 1 : 0;
    if (i % 11 == 3) kind |= 8;
    if (i % 13 == 6) kind |= 4;
    B b = {static_cast<uint8_t>(t.size()), static_cast<uint8_t>(t.size() >> 8), kind};
    if (kind & 8) b.insert(b.end(), {2, 0});
    if (kind & 4) b.insert(b.end(), {static_cast<uint8_t>(phonetic.size()), 0, 0, 0});
    for (char16_t c : t) {
      b.push_back(static_cast<uint8_t>(c));
      if (wide) b.push_back(static_cast<uint8_t>(c >> 8));
    }
    // Font 9 is beyond the table's six: it reads as font 0.
    if (kind & 8) b.insert(b.end(), {0, 0, static_cast<uint8_t>(i % 3 == 0 ? 9 : i % 3), 0, 1, 0, 5, 0});
    if (kind & 4) b.insert(b.end(), phonetic.begin(), phonetic.end());
    distinct.push_back({b, t});
    if ((kind & 8) && i % 3 == 0) {
      // The same string with its run in font 0.
      b[b.size() - (kind & 4 ? phonetic.size() : 0) - 6] = 0;
      twins.emplace_back(distinct.size() - 1, distinct.size());
      distinct.push_back({b, t});
    }
  }
  std::vector<size_t> order;
  for (size_t i = 0; i < distinct.size(); ++i)
    for (size_t k = 0; k <= i % 3; ++k) order.push_back(i);
  std::shuffle(order.begin(), order.end(), rng);
  // Records of at most 8224 bytes; every 50th string is cut by a CONTINUE
  // record after its first character (rich ones stay whole).
  std::vector<B> records(1);
  std::vector<bool> cut(order.size());
  const uint32_t count = static_cast<uint32_t>(order.size());
  records[0] = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count >> 16), 0,
                static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count >> 16), 0};
  for (size_t i = 0; i < order.size(); ++i) {
    const Str& str = distinct[order[i]];
    const uint8_t kind = str.bytes[2];
    const size_t head = 3 + (kind & 8 ? 2 : 0) + (kind & 4 ? 4 : 0);
    if (records.back().size() + str.bytes.size() > 8224) records.emplace_back();
    if (i % 50 == 17 && str.text.size() > 1 && !(kind & 9)) {
      cut[i] = true;
      records.back().insert(records.back().end(), str.bytes.begin(), str.bytes.begin() + head + 1);
      records.push_back({0});  // the option byte: 8-bit characters go on
      records.back().insert(records.back().end(), str.bytes.begin() + head + 1, str.bytes.end());
    } else {
      records.back().insert(records.back().end(), str.bytes.begin(), str.bytes.end());
    }
  }
  FakeFonts fonts;
  TSST2 sst(&fonts);
  ReadSSTRecords(records, sst);
  ASSERT_EQ(sst.EntryCount(), static_cast<int>(order.size()));

  // The merge as a model: the first position of each kind and content.
  std::map<std::pair<uint8_t, B>, int> first;
  std::map<const TSSTEntry*, int> positions;
  std::map<uint32_t, int> fontUses;
  int heldWide = 0;
  for (int i = 0; i < sst.EntryCount(); ++i) {
    const TSSTEntry* e = sst.GetEntry(i);
    ASSERT_EQ(sst.GetText(e), distinct[order[i]].text) << i;
    if ((e->Kind & 1) && !(distinct[order[i]].bytes[2] & 1)) ++heldWide;
    B content(e->Content(), e->Content() + e->ContentSize());
    auto [at, added] = first.try_emplace({e->Kind, content}, i);
    ASSERT_EQ(e, sst.GetEntry(at->second)) << i << " is not merged with " << at->second;
    if (added) {
      ASSERT_EQ(e->Index, static_cast<uint32_t>(i));
      for (int r = 0; r < sst.RunCount(e); ++r) ++fontUses[sst.GetRun(e, r).FontId];
    }
    ++positions[e];
  }
  EXPECT_EQ(sst.Count(), static_cast<int>(first.size()));
  EXPECT_EQ(positions.size(), first.size());
  for (const auto& [e, n] : positions) ASSERT_EQ(e->References, n - 1) << Escape(sst.GetText(e));
  EXPECT_EQ(fonts.uses, fontUses);
  EXPECT_GT(heldWide, 0);
  // Twins whose runs name fonts 9 and 0 are one entry.
  std::map<size_t, const TSSTEntry*> whole;
  for (size_t i = 0; i < order.size(); ++i)
    if (!cut[i]) whole[order[i]] = sst.GetEntry(static_cast<int>(i));
  ASSERT_FALSE(twins.empty());
  for (auto [a, b] : twins) EXPECT_EQ(whole.at(a), whole.at(b)) << Escape(distinct[a].text);

  // In one record, rich strings after a plain one: their fonts are counted too.
  FakeFonts few;
  TSST2 small(&few);
  const B rich = {1, 0, 8, 1, 0, 'r', 0, 0, 2, 0};
  B one = {4, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 'p'};
  for (int k = 0; k < 3; ++k) one.insert(one.end(), rich.begin(), rich.end());
  ReadSSTRecords({one}, small);
  EXPECT_EQ(small.Count(), 2);
  EXPECT_EQ(small.GetEntry(1)->References, 2);
  EXPECT_EQ(few.uses, (std::map<uint32_t, int>{{102, 1}}));

  // Long strings, one in a block of the pool and one too long for its
  // blocks, twice each among short ones: merged as well, and once freed no
  // position gives them any more.
  for (size_t length : {size_t(3000), size_t(9000)}) {
    SCOPED_TRACE(length);
    const std::u16string longText(length, u'L');
    std::vector<B> parts(1, {5, 0, 0, 0, 5, 0, 0, 0});
    auto add = [&parts](const std::u16string& t) {
      B str = {static_cast<uint8_t>(t.size()), static_cast<uint8_t>(t.size() >> 8), 1};
      for (char16_t c : t) str.insert(str.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8)});
      // Whole strings in records of at most 8224 bytes; a longer one is cut
      // at an even byte, its next piece after option byte 1.
      if (parts.back().size() + 5 > 8224) parts.emplace_back();
      for (size_t at = 0; at < str.size();) {
        if (parts.back().size() + 2 > 8224) parts.push_back({1});
        // The header and first character, then characters up to an even byte count.
        const size_t room = at ? (8224 - parts.back().size()) & ~size_t(1) : 3 + ((8224 - parts.back().size() - 3) & ~size_t(1));
        const size_t take = std::min(str.size() - at, room);
        parts.back().insert(parts.back().end(), str.begin() + at, str.begin() + at + take);
        at += take;
      }
    };
    for (const std::u16string& t : {longText, std::u16string(u"s"), longText, std::u16string(u"t"), std::u16string(u"s")})
      add(t);
    FakeFonts f;
    TSST2 table(&f);
    ReadSSTRecords(parts, table);
    ASSERT_EQ(table.EntryCount(), 5);
    EXPECT_EQ(table.Count(), 3);
    EXPECT_EQ(table.GetText(table.GetEntry(2)), longText);
    EXPECT_EQ(table.GetEntry(0), table.GetEntry(2));
    EXPECT_EQ(table.GetEntry(1), table.GetEntry(4));
    TSSTEntry* found = table.AddWideString(longText);
    EXPECT_EQ(found, table.GetEntry(0));
    EXPECT_FALSE(table.Release(found));
    EXPECT_TRUE(table.Release(found));
    EXPECT_THROW(table.GetEntry(0), EXLSError);
    EXPECT_THROW(table.GetEntry(2), EXLSError);
    EXPECT_EQ(table.GetText(table.GetEntry(3)), u"t");
    EXPECT_EQ(table.Count(), 2);
  }
}

// Strings with phonetic data (8-bit, 16-bit, with runs, and one twice) keep
// their characters, runs and phonetic bytes through a read, a write and a
// second read, also when a CONTINUE record cuts the first one's phonetic
// data; xlrd reads the written table.
TEST(SST, PhoneticDataReadsAndWritesBack) {
  for (size_t cut : {size_t(0), size_t(8 + 3 + 4 + 3 + 7)}) {
    SCOPED_TRACE(cut);
    // A minimal phonetic block: reserved 1, 10 bytes follow, no runs, empty text.
    const std::vector<uint8_t> phonetic = {1, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    auto str = [&](std::vector<uint8_t> head, std::vector<uint8_t> body, bool withPhonetic) {
      std::vector<uint8_t> s = std::move(head);
      if (withPhonetic) s.insert(s.end(), {static_cast<uint8_t>(phonetic.size()), 0, 0, 0});
      s.insert(s.end(), body.begin(), body.end());
      if (withPhonetic) s.insert(s.end(), phonetic.begin(), phonetic.end());
      return s;
    };
    std::vector<uint8_t> sst = {5, 0, 0, 0, 5, 0, 0, 0};
    for (const auto& s : {str({3, 0, 4}, {'a', 'b', 'c'}, true),
                          str({2, 0, 5}, {0x2D, 0x4E, 'x', 0}, true),
                          str({4, 0, 12, 1, 0}, {'r', 'u', 'n', 's', 1, 0, 2, 0}, true),
                          str({3, 0, 4}, {'a', 'b', 'c'}, true),
                          str({5, 0, 0}, {'p', 'l', 'a', 'i', 'n'}, false)})
      sst.insert(sst.end(), s.begin(), s.end());
    FakeFonts fonts;
    TSST2 first(&fonts);
    if (cut)
      ReadSSTRecords({{sst.begin(), sst.begin() + cut}, {sst.begin() + cut, sst.end()}}, first);
    else
      ReadSSTRecords({sst}, first);
    ASSERT_EQ(first.EntryCount(), 5);
    EXPECT_EQ(first.Count(), 4);
    EXPECT_EQ(first.GetEntry(0), first.GetEntry(3));
    const std::u16string texts[] = {u"abc", u"\u4e2dx", u"runs", u"abc", u"plain"};
    std::vector<TSSTEntry*> entries;
    for (int i = 0; i < 5; ++i) {
      TSSTEntry* e = first.GetEntry(i);
      entries.push_back(e);
      EXPECT_EQ(first.GetText(e), texts[i]) << i;
      EXPECT_EQ(e->PhoneticSize(), i == 4 ? 0u : phonetic.size()) << i;
      if (i != 4) {
        EXPECT_TRUE(std::equal(phonetic.begin(), phonetic.end(), e->Content() + e->ContentSize() - phonetic.size()))
            << i;
      }
    }
    ASSERT_EQ(first.RunCount(entries[2]), 1);
    EXPECT_EQ(first.GetRun(entries[2], 0).Position, 1u);
    EXPECT_EQ(first.GetRun(entries[2], 0).FontId, 102u);

    TempDir dir;
    std::string file = dir / "phonetic.xls";
    WriteMiniWorkbook(file, first, entries);
    EXPECT_EQ(XlrdCells(dir, file), "abc\n\xe4\xb8\xadx\nruns\nabc\nplain\n");
    TSST2 second(&fonts);
    ReadSSTOf(file, second);
    ASSERT_EQ(second.Count(), 4);
    for (int i = 0; i < 5; ++i) {
      const TSSTEntry* a = entries[i];
      const TSSTEntry* b = second.GetEntry(static_cast<int>(a->Index));
      EXPECT_EQ(b->Kind, a->Kind) << i;
      ASSERT_EQ(b->ContentSize(), a->ContentSize()) << i;
      EXPECT_EQ(std::memcmp(b->Content(), a->Content(), a->ContentSize()), 0) << i;
    }
  }
}

// CONTINUE records that hold none of a string's characters: one holding only
// the option byte, after some characters or right after the string's header;
// one holding only a string's runs or its phonetic data; a 16-bit piece with
// an odd byte left. Each string reads whole, as xlrd reads it.
TEST(SST, ContinueRecordsWithoutCharacters) {
  using B = std::vector<uint8_t>;
  const B head = {2, 0, 0, 0, 2, 0, 0, 0};
  const B last = {2, 0, 0, 'a', 'b'};
  auto cat = [](std::initializer_list<B> parts) {
    B out;
    for (const B& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  struct Case {
    const char* Name;
    std::vector<B> Records;  // the SST, then its CONTINUE records
    const char* Expect;      // xlrd's lines
  } cases[] = {
      {"option-only", {cat({head, {5, 0, 0, 'h', 'e'}}), {0}, cat({{0, 'l', 'l', 'o'}, last})}, "hello\nab\n"},
      {"header-then-option-only", {cat({head, {5, 0, 0}}), {0}, cat({{0, 'h', 'e', 'l', 'l', 'o'}, last})}, "hello\nab\n"},
      {"runs-only", {cat({head, {5, 0, 8, 1, 0, 'h', 'e', 'l', 'l', 'o'}}), cat({{1, 0, 0, 0}, last})}, "hello\nab\n"},
      {"phonetic-only", {cat({head, {5, 0, 4, 4, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'}}), cat({{1, 2, 3, 4}, last})},
       "hello\nab\n"},
      {"wide-odd-byte", {cat({head, {3, 0, 1, 'h', 0}}), {1, 'e'}, cat({{1, 'e', 0, 'y', 0}, last})}, "hey\nab\n"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    B wb;
    auto rec = [&](uint16_t id, const B& d) {
      wb.insert(wb.end(), {uint8_t(id), uint8_t(id >> 8), uint8_t(d.size()), uint8_t(d.size() >> 8)});
      wb.insert(wb.end(), d.begin(), d.end());
    };
    B bof = {0x00, 0x06, 0x05, 0x00, 0xAF, 0x18, 0xCD, 0x07, 0xC9, 0x80, 0, 0, 0x06, 0x01, 0, 0};
    rec(BIFFRECID_BOF, bof);
    rec(BIFFRECID_CODEPAGE, {0xB0, 0x04});
    size_t bsAt = wb.size();
    rec(BIFFRECID_BOUNDSHEET, {0, 0, 0, 0, 0, 0, 1, 0, 'S'});
    for (size_t i = 0; i < c.Records.size(); ++i) rec(i ? BIFFRECID_CONTINUE : BIFFRECID_SST, c.Records[i]);
    rec(BIFFRECID_EOF, {});
    uint32_t sheet = static_cast<uint32_t>(wb.size());
    for (int i = 0; i < 4; ++i) wb[bsAt + 4 + i] = uint8_t(sheet >> (8 * i));
    bof[2] = 0x10;
    rec(BIFFRECID_BOF, bof);
    rec(BIFFRECID_DIMENSIONS, {0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 1, 0, 0, 0});
    for (uint8_t r = 0; r < 2; ++r) rec(BIFFRECID_LABELSST, {r, 0, 0, 0, 0, 0, r, 0, 0, 0});
    rec(BIFFRECID_EOF, {});
    cfb::CompoundFile cf;
    cf.Root().CreateStream(u"Workbook").Data() = wb;
    const std::string path = dir / (std::string(c.Name) + ".xls");
    cf.SaveToFile(path);
    ASSERT_EQ(XlrdCells(dir, path), c.Expect);
    FakeFonts fonts;
    TSST2 sst(&fonts);
    ReadSSTOf(path, sst);
    ASSERT_EQ(sst.EntryCount(), 2);
    EXPECT_EQ(Escape(sst.GetText(sst.GetEntry(0))) + "\n" + Escape(sst.GetText(sst.GetEntry(1))) + "\n", c.Expect);
  }
}
