// Files that other writers lay out in their own way, or that carry damage in
// records no cell is built from: they load, their cells are those xlrd reads,
// and a save keeps what they hold for the other readers. The files are made
// here, record by record, from the public record and compound-file formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/book/XLSWorkbook.h"
#include "engine/book/tests/BookTestSupport.h"
#include "platform/win/CodePage.h"

using namespace xls;
using namespace booktest;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Record(uint16_t id, const Bytes& data) {
  Bytes r{uint8_t(id), uint8_t(id >> 8), uint8_t(data.size()), uint8_t(data.size() >> 8)};
  r.insert(r.end(), data.begin(), data.end());
  return r;
}

void Add(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

Bytes U16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
Bytes U32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) Add(out, p);
  return out;
}

// A LABEL of 8-bit text (the BIFF5 layout: row, column, XF, length, bytes).
Bytes Label5(uint16_t row, uint16_t col, const std::string& text) {
  return Record(0x0204, Cat({U16(row), U16(col), U16(15), U16(uint16_t(text.size())), Bytes(text.begin(), text.end())}));
}

// A BIFF8 LABEL of 8-bit text.
Bytes Label8(uint16_t row, uint16_t col, const std::string& text) {
  return Record(0x0204,
             Cat({U16(row), U16(col), U16(15), U16(uint16_t(text.size())), {0}, Bytes(text.begin(), text.end())}));
}

Bytes Number(uint16_t row, uint16_t col, double v) {
  Bytes d(8);
  std::memcpy(d.data(), &v, 8);
  return Record(0x0203, Cat({U16(row), U16(col), U16(15), d}));
}

// A workbook stream of one sheet "Sx": globals with 16 XFs, the extra globals
// and records given, then the sheet with its records. biff8 picks the BIFF8
// or the BIFF5 layouts of BOF, XF and BOUNDSHEET.
Bytes Stream(bool biff8, const std::vector<Bytes>& globals, const std::vector<Bytes>& sheet) {
  auto bof = [biff8](uint16_t type) {
    return biff8 ? Record(0x0809, Cat({U16(0x0600), U16(type), U16(0x0DBB), U16(0x07CC), U32(0), U32(6)}))
                 : Record(0x0809, Cat({U16(0x0500), U16(type), U16(0x0DBB), U16(0x07CC)}));
  };
  Bytes s = bof(0x0005);
  for (const Bytes& g : globals) Add(s, g);
  for (int i = 0; i < 16; ++i) Add(s, Record(0x00E0, Bytes(biff8 ? 20 : 16, 0)));
  Add(s, Record(0x0085, biff8 ? Bytes{0, 0, 0, 0, 0, 0, 2, 0, 'S', 'x'} : Bytes{0, 0, 0, 0, 0, 0, 2, 'S', 'x'}));
  Add(s, Record(0x000A, {}));
  Add(s, bof(0x0010));
  for (const Bytes& r : sheet) Add(s, r);
  Add(s, Record(0x000A, {}));
  return s;
}

// A compound file holding the stream under a name.
Bytes Compound(const std::u16string& name, const Bytes& stream) {
  cfb::CompoundFile file;
  file.Root().CreateStream(name).Data() = stream;
  return file.Save();
}

void Load(TXLSWorkbook& wb, const Bytes& image) {
  vcl::TMemoryStream ms(image);
  wb.LoadFromStream(&ms);
}

// Loaded, then saved: xlrd reads the copy's cells as the engine lists them.
std::string SavedCopyVerdict(TXLSWorkbook& wb, const std::string& path) {
  SaveFile(wb, path);
  return XlrdVerdict(path, Listing(wb));
}

// Python's reading of each (bytes, codec) pair, one UTF-8 line each.
std::vector<std::string> PythonDecoded(const std::vector<std::pair<std::string, std::string>>& texts) {
  std::string args;
  char b[4];
  for (const auto& [bytes, codec] : texts) {
    args += " ";
    for (unsigned char c : bytes) {
      std::snprintf(b, sizeof b, "%02x", c);
      args += b;
    }
    args += ":" + codec;
  }
  std::istringstream out(coretest::RunShell(
      "/usr/bin/python3 -c 'import sys\nfor a in sys.argv[1:]:\n h, c = a.split(\":\")\n "
      "print(bytes.fromhex(h).decode(c))'" + args));
  std::vector<std::string> lines;
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  return lines;
}

}  // namespace

// Some writers put BIFF8 records in a stream named "Book": the BOF's version
// decides how they are read.
TEST(OddFiles, Biff8RecordsInABookStream) {
  const Bytes stream = Stream(true, {}, {Label8(0, 0, "caf\xE9"), Number(1, 0, 2.5)});
  TXLSWorkbook wb;
  Load(wb, Compound(u"Book", stream));
  EXPECT_EQ(wb.Version(), xvExcel97);
  EXPECT_EQ(wb.Sheets[0]->GetName(), u"Sx");
  EXPECT_EQ(wb.Sheets[0]->GetCellString(0, 0), u"caf\u00e9");
  EXPECT_EQ(wb.Sheets[0]->GetCellFloat(0, 1), 2.5);
  coretest::TempDir dir;
  std::string verdict = SavedCopyVerdict(wb, dir / "copy.xls");
  EXPECT_EQ(verdict.substr(0, 3), "OK ") << verdict;
}

// Excel 5.0 files in every code page their CODEPAGE record may name: the
// text reads as Python's codec reads it, and the saved copy gives xlrd the
// same text.
TEST(OddFiles, CodePagesOfExcel5Files) {
  struct Page {
    uint16_t Record;  // as CODEPAGE holds it
    const char* Codec;
    std::string Text;  // in the code page
  };
  const Page pages[] = {
      {874, "cp874", "\xCA\xC7\xD1\xCA\xB4\xD5 \x80"},
      {932, "cp932", "\x93\xfa\x96\x7b\x8c\xea \xb1"},
      {936, "cp936", "\xd6\xd0\xce\xc4"},
      {949, "cp949", "\xc7\xd1\xb1\xb9\xbe\xee"},
      {950, "cp950", "\xa4\xa4\xa4\xe5"},
      {1250, "cp1250", "\x8a\x9e\xb9\xe6 \xf8"},
      {1251, "cp1251", "\xcf\xf0\xe8\xe2\xe5\xf2 \x80"},
      {1252, "cp1252", "caf\xe9 \x80"},
      {1253, "cp1253", "\xc1\xe8\xde\xed\xe1"},
      {1254, "cp1254", "\xdd\xfe\xf0\xfd"},
      {1255, "cp1255", "\xf9\xec\xe5\xed"},
      {1256, "cp1256", "\xe3\xd1\xcd\xc8\xc7"},
      {1257, "cp1257", "\xc0\xe8\xeb\xfe"},
      {1258, "cp1258", "Vi\xd2\xeat Nam \xf2"},
      {0x8000, "mac_roman", "caf\x8e \x80\xa5"},
      {10000, "mac_roman", "na\x8cve"},
      {10007, "mac_cyrillic", "\x8f\xf0\xe8\xe2\xe5\xf2"},
      {10029, "mac_latin2", "\x8a\xe1\xfe"},
  };
  std::vector<std::pair<std::string, std::string>> texts;
  for (const Page& p : pages) texts.emplace_back(p.Text, p.Codec);
  const std::vector<std::string> expect = PythonDecoded(texts);
  ASSERT_EQ(expect.size(), std::size(pages));
  coretest::TempDir dir;
  std::string files;
  for (size_t i = 0; i < std::size(pages); ++i) {
    const Page& p = pages[i];
    SCOPED_TRACE(p.Codec);
    TXLSWorkbook wb;
    Load(wb, Compound(u"Book", Stream(false, {Record(0x0042, U16(p.Record))}, {Label5(0, 0, p.Text)})));
    ASSERT_EQ(wb.Version(), xvExcel50);
    EXPECT_EQ(Utf8(wb.Sheets[0]->GetCellString(0, 0)), expect[i]);
    std::string path = dir / ("cp" + std::to_string(p.Record) + ".xls");
    SaveFile(wb, path);
    files += " " + path;
  }
  // xlrd reads the same text from every copy.
  std::istringstream theirs(coretest::RunShell(
      "/usr/bin/python3 -c 'import sys, xlrd\nfor f in sys.argv[1:]: print(xlrd.open_workbook(f).sheet_by_index(0)"
      ".cell_value(0, 0))'" + files + " 2>&1"));
  for (size_t i = 0; i < std::size(pages); ++i) {
    std::string line;
    std::getline(theirs, line);
    EXPECT_EQ(line, expect[i]) << pages[i].Codec;
  }
}

namespace {

Bytes Hex(const char* hex) {
  Bytes out;
  for (const char* p = hex; p[0] && p[1]; p += 2) out.push_back(uint8_t(std::stoi(std::string(p, 2), nullptr, 16)));
  return out;
}

// A BIFF8 CF record: cell value equal to the integer n, no formatting blocks.
Bytes CF(uint8_t n) { return Record(0x01B1, {1, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x1E, n, 0}); }
// A CONDFMT record over A1 that counts cfs CF records.
Bytes CondFmt(uint16_t cfs) { return Record(0x01B0, Cat({U16(cfs), U16(1), U16(0), U16(0), U16(0), U16(0), U16(1), U16(0), U16(0), U16(0), U16(0)})); }

// The compound file of the stream as our writer lays it out (sector 0 FAT,
// 1 directory, 2 mini FAT, 3 mini stream, then the stream), with the mini
// stream's chain going on into the stream's sectors, as some writers leave it.
Bytes MiniChainRunsOn(Bytes stream) {
  stream.resize(std::max<size_t>(stream.size(), 5000), 0);
  cfb::CompoundFile file;
  file.Root().CreateStream(u"Workbook").Data() = stream;
  file.Root().CreateStream(u"\x05SummaryInformation").Data() = Bytes(100, 0);
  Bytes image = file.Save();
  const size_t fatEntry3 = 512 + 4 * 3;
  image[fatEntry3] = 4;
  image[fatEntry3 + 1] = image[fatEntry3 + 2] = image[fatEntry3 + 3] = 0;
  return image;
}

// An Office drawing record header.
Bytes Mso(uint8_t version, uint16_t instance, uint16_t type, uint32_t length) {
  return Cat({U16(uint16_t(version | instance << 4)), U16(type), U32(length)});
}

// The drawing group of one drawing (id 1) with two shapes.
Bytes DrawingGroup() {
  Bytes dgg = Cat({Mso(0, 0, 0xF006, 24), U32(1026), U32(2), U32(2), U32(1), U32(1), U32(2)});
  return Record(0x00EB, Cat({Mso(0xF, 0, 0xF000, uint32_t(dgg.size())), dgg}));
}

// A sheet drawing whose text box's shape container claims more than the
// record holds, then the text box's OBJ: some writers' damage.
std::vector<Bytes> CutOffDrawing() {
  Bytes root = Cat({Mso(0xF, 0, 0xF004, 40), Mso(1, 0, 0xF009, 16), Bytes(16, 0), Mso(2, 0, 0xF00A, 8), U32(1024),
                    U32(5)});
  Bytes box = Cat({Mso(0xF, 0, 0xF004, 500), Mso(2, 202, 0xF00A, 8), U32(1025), U32(0xA00)});
  Bytes group = Cat({Mso(0xF, 0, 0xF003, uint32_t(root.size() + box.size() + 460)), root, box});
  Bytes dg = Cat({Mso(0, 1, 0xF008, 8), U32(2), U32(1025)});
  Bytes container = Cat({Mso(0xF, 0, 0xF002, uint32_t(dg.size() + group.size() + 460)), dg, group});
  Bytes obj = Cat({U16(0x15), U16(18), U16(6), U16(1), U16(0x6011), Bytes(12, 0), U16(0), U16(0)});
  return {Record(0x00EC, container), Record(0x005D, obj)};
}

// A workbook with a project whose dir stream cannot be read.
Bytes WithDamagedProject(const Bytes& stream) {
  cfb::CompoundFile file;
  file.Root().CreateStream(u"Workbook").Data() = stream;
  cfb::Storage& project = file.Root().CreateStorage(u"_VBA_PROJECT_CUR");
  const std::string text = "ID=\"{00000000-0000-0000-0000-000000000000}\"\r\n";
  project.CreateStream(u"PROJECT").Data().assign(text.begin(), text.end());
  cfb::Storage& vba = project.CreateStorage(u"VBA");
  vba.CreateStream(u"_VBA_PROJECT").Data() = {0xCC, 0x61, 0xFF, 0xFF, 0, 0};
  vba.CreateStream(u"dir").Data() = {0x01, 0x19, 0xB0, 0x00, 0x01, 0xFF, 0xFF};
  vba.CreateStream(u"Module1").Data() = Bytes(40, 0x20);
  return file.Save();
}

}  // namespace

// Records that hold no cell, damaged or laid out as some writers lay them
// out, and an SST without its last CONTINUE: the workbook loads, and the saved
// copy gives xlrd and LibreOffice the same cells.
TEST(OddFiles, RecordsOfOtherWritersLoadAndSave) {
  struct Case {
    const char* Name;
    Bytes Image;
    std::function<void(TXLSWorkbook&)> Check;
    std::vector<Bytes> Kept = {};  // records the copy holds as they stand
  };
  const Bytes one = Number(0, 0, 1.5);
  const std::vector<Case> cases = {
      {"empty_header_footer", Compound(u"Workbook", Stream(true, {}, {Record(0x0014, {0, 0}), Record(0x0015, {0, 0}), one})),
       [](TXLSWorkbook& wb) { EXPECT_EQ(wb.Sheets[0]->PrintSettings.Header, u""); }},
      {"second_protect", Compound(u"Workbook", Stream(true, {}, {Record(0x0012, {1, 0}), Record(0x0012, {1, 0, 0, 0}), one})),
       nullptr},
      // The sheet's skeleton records in the order of a Quattro Pro file: a
      // 4-byte PROTECT after WINDOW2 and SELECTION.
      {"protect_after_selection",
       Compound(u"Book", Stream(false, {},
                                {Record(0x000D, Hex("0100")), Record(0x0081, Hex("c104")),
                                 Record(0x023E, Hex("b6060000000000000000")), Record(0x0041, Hex("00000000000000000300")),
                                 Record(0x001D, Hex("030400000000000100040004000000")), Record(0x0012, Hex("00000000")),
                                 Record(0x0016, Hex("0000")), Record(0x0055, Hex("0700")), one})),
       nullptr},
      {"short_format",
       Compound(u"Workbook", Stream(true, {Record(0x041E, Cat({U16(0xA4), U16(10), {0}, Bytes{'0', '.', '0', '0'}}))},
                                    {one})),
       nullptr},
      {"cf_count_above", Compound(u"Workbook", Stream(true, {}, {one, CondFmt(3), CF(1)})),
       [](TXLSWorkbook& wb) {
         ASSERT_EQ(wb.Sheets[0]->ConditionalFormats.Count(), 1);
         EXPECT_EQ(wb.Sheets[0]->ConditionalFormats.GetItem(0)->ConditionCount(), 1);
       }},
      {"cf_count_zero", Compound(u"Workbook", Stream(true, {}, {one, CondFmt(0), CF(1), CF(2)})),
       [](TXLSWorkbook& wb) {
         ASSERT_EQ(wb.Sheets[0]->ConditionalFormats.Count(), 1);
         EXPECT_EQ(wb.Sheets[0]->ConditionalFormats.GetItem(0)->ConditionCount(), 2);
       }},
      {"sst_cut_short",
       Compound(u"Workbook",
                Stream(true, {Record(0x00FC, Cat({U32(3), U32(3), {1, 0, 0, 'a'}, {2, 0, 0, 'b', 'c'}}))},
                       {Record(0x00FD, Cat({U16(0), U16(0), U16(15), U32(0)})),
                        Record(0x00FD, Cat({U16(1), U16(0), U16(15), U32(1)}))})),
       [](TXLSWorkbook& wb) { EXPECT_EQ(wb.Sheets[0]->GetCellString(0, 1), u"bc"); }},
      {"mini_chain_runs_on", MiniChainRunsOn(Stream(true, {}, {one, Label8(1, 0, "x")})), nullptr},
      {"drawing_cut_off",
       Compound(u"Workbook", Stream(true, {DrawingGroup()}, {one, CutOffDrawing()[0], CutOffDrawing()[1],
                                                            Record(0x001C, Cat({U16(0), U16(0), U16(0), U16(1), U16(1), {0, 'A', 0}}))})),
       nullptr, CutOffDrawing()},
      {"project_damaged", WithDamagedProject(Stream(true, {}, {one})), nullptr},
  };
  coretest::TempDir dir;
  std::string copies;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TXLSWorkbook wb;
    ASSERT_EQ(testsupport::ErrorOf([&] { Load(wb, c.Image); }), "");
    if (c.Check) c.Check(wb);
    std::string path = dir / (std::string(c.Name) + ".xls");
    std::string verdict = SavedCopyVerdict(wb, path);
    EXPECT_EQ(verdict.substr(0, 3), "OK ") << verdict;
    copies += " " + path;
    for (const Bytes& kept : c.Kept) {
      bool found = false;
      for (const booktest::Rec& r : Records(path))
        found = found || (r.Id == GetU16(kept.data()) && r.Data == Bytes(kept.begin() + 4, kept.end()));
      EXPECT_TRUE(found) << "record " << std::hex << GetU16(kept.data()) << " kept";
    }
  }
  // The project's streams come back as they were.
  const std::string listing = coretest::SourceDir() + "/engine/core/tests/VBAProjectListing.py ";
  const std::string original = dir / "project.xls";
  coretest::WriteFile(original, cases.back().Image);
  EXPECT_EQ(coretest::RunShell("/usr/bin/python3 " + listing + (dir / "project_damaged.xls")),
            coretest::RunShell("/usr/bin/python3 " + listing + original));
  // LibreOffice shows the first cell of every copy.
  std::string out = dir / "csv";
  coretest::RunShell("cd " + dir.path + " && soffice -env:UserInstallation=file://" + dir.path +
                     "/lo --headless --convert-to csv --outdir " + out + copies + " >/dev/null 2>&1");
  for (const Case& c : cases) {
    std::string csv = testsupport::ReadText(out + "/" + c.Name + ".csv");
    EXPECT_EQ(csv.substr(0, csv.find_first_of(",\n")), std::string(c.Name).rfind("sst", 0) == 0 ? "a" : "1.5")
        << c.Name;
  }
}

// Compound files whose headers carry what some writers leave (written by
// make-compound-headers.py from the public format): the record stream in
// the mini stream with the root's size at its end, FAT and mini FAT sector
// counts larger than their lists, a damaged byte-order mark. Each loads
// with the cells LibreOffice shows in it (and xlrd, where xlrd opens it),
// and the copy reads alike in xlrd, LibreOffice and Gnumeric.
TEST(OddFiles, CompoundHeadersOtherReadersAccept) {
  coretest::TempDir dir;
  const std::string gen = "/usr/bin/python3 " + coretest::DataFile("make-compound-headers.py") + " ";
  struct Variant {
    const char* Name;
    bool XlrdOpens;  // the original
  };
  const Variant variants[] = {{"mini-end", true}, {"fat-count", true}, {"minifat-count", false}, {"byte-order", false}};
  std::string files;
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.Name);
    const std::string src = dir / (std::string(v.Name) + ".xls"), out = dir / (std::string(v.Name) + "-copy.xls");
    coretest::RunShell(gen + v.Name + " " + src);
    TXLSWorkbook wb;
    ASSERT_EQ(testsupport::ErrorOf([&] { LoadFile(wb, src); }), "");
    EXPECT_EQ(wb.Sheets[0]->GetCellString(0, 0), u"mini stream");
    EXPECT_EQ(wb.Sheets[0]->GetCellFloat(0, 1), 2.5);
    EXPECT_EQ(wb.Sheets[0]->GetCellString(1, 2), u"caf\u00e9");
    if (v.XlrdOpens) {
      std::string verdict = XlrdVerdict(src, Listing(wb));
      EXPECT_EQ(verdict.substr(0, 3), "OK ") << verdict;
    }
    std::string verdict = SavedCopyVerdict(wb, out);
    EXPECT_EQ(verdict.substr(0, 3), "OK ") << verdict;
    EXPECT_EQ(coretest::RunShell("ssconvert -T Gnumeric_stf:stf_csv '" + out + "' fd://1 2>/dev/null"),
              "\"mini stream\",\n2.5,\n,caf\u00e9\n");
    files += " " + src + " " + out;
  }
  coretest::RunShell("cd " + dir.path + " && soffice -env:UserInstallation=file://" + dir.path +
                     "/lo --headless --convert-to csv --outdir " + (dir / "csv") + files + " >/dev/null 2>&1");
  for (const Variant& v : variants) {
    const std::string original = testsupport::ReadText(dir / ("csv/" + std::string(v.Name) + ".csv"));
    EXPECT_EQ(original.substr(0, 16), "mini stream,\n2.5") << v.Name;
    EXPECT_EQ(testsupport::ReadText(dir / ("csv/" + std::string(v.Name) + "-copy.csv")), original) << v.Name;
  }
}

// Cells whose XFs name number formats by id without a FORMAT record (the
// East Asian built-ins among them, as files of those locales hold them):
// a save in Excel 97 and in Excel 5.0 writes no FORMAT record for those
// ids either, so that LibreOffice and Gnumeric show the copy's cells as
// they show the original's (a date where they know the id, not 326.5).
TEST(OddFiles, FormatIdsWithoutRecordsStayBuiltIn) {
  coretest::TempDir dir;
  const std::string src = dir / "ids.xls";
  const std::vector<int> ids = {14, 27, 31, 36, 50, 55, 57, 58, 100};
  std::string args;
  for (int id : ids) args += " " + std::to_string(id);
  coretest::RunShell("/usr/bin/python3 " + coretest::DataFile("make-builtin-format-ids.py") + " " + src + args);
  std::string files = " " + src;
  for (TExcelVersion v : {xvExcel97, xvExcel50}) {
    SCOPED_TRACE(v);
    TXLSWorkbook wb;
    LoadFile(wb, src);
    ASSERT_EQ(wb.Sheets[0]->GetCellFloat(0, 8), 326.5);
    const std::string out = dir / ("copy" + std::to_string(v) + ".xls");
    wb.SetVersion(v);
    SaveFile(wb, out);
    files += " " + out;
    for (const booktest::Rec& r : Records(out))
      if (r.Id == 0x041E) {
        const int id = GetU16(r.Data.data());
        EXPECT_TRUE(std::find(ids.begin(), ids.end(), id) == ids.end()) << "FORMAT record for id " << id;
      }
    EXPECT_EQ(coretest::RunShell("ssconvert -T Gnumeric_stf:stf_csv '" + out + "' fd://1 2>/dev/null"),
              coretest::RunShell("ssconvert -T Gnumeric_stf:stf_csv '" + src + "' fd://1 2>/dev/null"));
  }
  coretest::RunShell("cd " + dir.path + " && soffice -env:UserInstallation=file://" + dir.path +
                     "/lo --headless --convert-to csv --outdir " + (dir / "csv") + files + " >/dev/null 2>&1");
  const std::string original = testsupport::ReadText(dir / "csv/ids.csv");
  EXPECT_EQ(original.substr(0, 20), "11/21/1900 12:00:00\n");
  EXPECT_EQ(testsupport::ReadText(dir / ("csv/copy" + std::to_string(xvExcel97) + ".csv")), original);
  EXPECT_EQ(testsupport::ReadText(dir / ("csv/copy" + std::to_string(xvExcel50) + ".csv")), original);
}

// Error codes outside the seven that formulas give (0x2B, which newer
// writers store for data still being fetched, and 0x2C): a BOOLERR cell and
// a formula's cached result load as errors with those codes and save as
// they came, in Excel 97 and Excel 5.0; xlrd reads the codes back.
TEST(OddFiles, ErrorCodesOutsideTheSevenSaveAsTheyCame) {
  auto boolErr = [](uint16_t row, uint8_t code) {
    return Record(0x0205, Cat({U16(row), U16(0), U16(15), {code, 1}}));
  };
  // =1, whose cached result is the error 0x2B.
  const Bytes formula =
      Record(0x0006, Cat({U16(2), U16(0), U16(15), {2, 0, 0x2B, 0, 0, 0}, U16(0xFFFF), U16(0), U32(0), U16(3), {0x1E, 1, 0}}));
  const Bytes stream = Stream(true, {}, {boolErr(0, 0x2B), boolErr(1, 0x2C), formula, Number(3, 0, 1.5)});
  coretest::TempDir dir;
  std::string copies;
  for (TExcelVersion v : {xvExcel97, xvExcel50}) {
    SCOPED_TRACE(v);
    TXLSWorkbook wb;
    Load(wb, Compound(u"Workbook", stream));
    TSheet* sh = wb.Sheets[0];
    sh->RecalcFormulas = false;
    EXPECT_EQ(sh->GetCellText(0, 0), u"#???");
    EXPECT_EQ(sh->GetCellText(0, 2), u"#???");
    wb.SetVersion(v);
    const std::string out = dir / ("copy" + std::to_string(v) + ".xls");
    ASSERT_EQ(ErrorOfSave(wb, out), "");
    copies += " " + out;
    std::vector<uint8_t> codes;
    for (const booktest::Rec& r : Records(out))
      if (r.Id == 0x0205 && r.Data.size() >= 8 && r.Data[7] == 1) codes.push_back(r.Data[6]);
      else if (r.Id == 0x0006 && r.Data.size() >= 14 && r.Data[6] == 2) codes.push_back(r.Data[8]);
    EXPECT_EQ(codes, (std::vector<uint8_t>{0x2B, 0x2C, 0x2B}));
  }
  EXPECT_EQ(coretest::RunShell("/usr/bin/python3 -c \"import sys, xlrd\n"
                               "for f in sys.argv[1:]:\n"
                               "    s = xlrd.open_workbook(f).sheet_by_index(0)\n"
                               "    print([(s.cell_type(r, 0), s.cell_value(r, 0)) for r in range(4)])\"" + copies),
            "[(5, 43), (5, 44), (5, 43), (2, 1.5)]\n[(5, 43), (5, 44), (5, 43), (2, 1.5)]\n");
}

// Some writers give WINDOW1 20 bytes, two more than the record's 18 (an
// xlwt file whose record is lengthened so): the window's place and size and
// the active sheet are the file's, and the copy keeps them.
TEST(OddFiles, Window1OfTwentyBytes) {
  coretest::TempDir dir;
  const std::string src = dir / "window1.xls";
  coretest::RunShell("/usr/bin/python3 " + coretest::DataFile("make-window1-20.py") + " " + src);
  TXLSWorkbook wb;
  LoadFile(wb, src);
  EXPECT_EQ(wb.Workbook.Left(), 0x0123);
  EXPECT_EQ(wb.Workbook.Top(), 0x0234);
  EXPECT_EQ(wb.Workbook.Width(), 12345);
  EXPECT_EQ(wb.Workbook.Height(), 6789);
  EXPECT_EQ(wb.Workbook.SelectedTab(), 1);
  const std::string out = dir / "copy.xls";
  std::string verdict = SavedCopyVerdict(wb, out);
  EXPECT_EQ(verdict.substr(0, 3), "OK ") << verdict;
  const std::vector<booktest::Rec> records = Records(out);
  const booktest::Rec* w = First(records, 0x003D);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->Data.size(), 18u);
  EXPECT_EQ(Bytes(w->Data.begin(), w->Data.begin() + 12),
            Cat({U16(0x0123), U16(0x0234), U16(12345), U16(6789), U16(0x0038), U16(1)}));
}

// notes-picture-lo.xls (LibreOffice: notes on A1 and D3 and a picture), with
// the first NOTE's object id made 75, naming no shape, or the picture's blip
// id made 64, past the picture store: the workbook loads; the NOTE is kept as
// the record it is, the picture frame is kept without a picture and the loss
// is listed; xlrd reads the notes of the copies as of the damaged files, and
// LibreOffice their shapes.
TEST(OddFiles, ADamagedNoteOrPictureIdRefusesOnlyWhatItDamages) {
  coretest::TempDir dir;
  const char* kPatch =
      "/usr/bin/python3 -c \"import sys, struct, olefile\n"
      "f = olefile.OleFileIO(sys.argv[1], write_mode=True); d = bytearray(f.openstream('Workbook').read())\n"
      "p = 0; done = False\n"
      "while p + 4 <= len(d) and not done:\n"
      "  rid, n = struct.unpack_from('<HH', d, p)\n"
      "  if sys.argv[2] == 'note' and rid == 0x1C: struct.pack_into('<H', d, p + 10, 75); done = True\n"
      "  i = d.find(bytes.fromhex('044101000000'), p + 4, p + 4 + n) if rid == 0xEC else -1\n"
      "  if sys.argv[2] == 'blip' and i >= 0: struct.pack_into('<I', d, i + 2, 64); done = True\n"
      "  p += 4 + n\n"
      "assert done\n"
      "f.write_stream('Workbook', bytes(d)); f.close()\" ";
  const char* kNotes = "/usr/bin/python3 -c \"import sys, xlrd\n"
                       "for f in sys.argv[1:]:\n"
                       "  s = xlrd.open_workbook(f, formatting_info=True).sheet_by_index(0)\n"
                       "  print(sorted((k, n.text) for k, n in s.cell_note_map.items()))\" ";
  std::string files;
  for (const std::string kind : {"note", "blip"}) {
    const std::string src = dir / (kind + ".xls"), copy = dir / (kind + "-copy.xls");
    coretest::RunShell("cp '" + coretest::DataFile("notes-picture-lo.xls") + "' '" + src + "'");
    coretest::RunShell(kPatch + ("'" + src + "' " + kind));
    TXLSWorkbook wb;
    LoadFile(wb, src);
    TSheet& sheet = *wb.Sheets[0];
    EXPECT_EQ(sheet.GetCellString(0, 0), u"noted") << kind;
    ASSERT_EQ(sheet.Drawing->GetShapeCount(), 3) << kind;
    if (kind == "note") {
      EXPECT_TRUE(wb.LoadLosses().empty());
      int kept = 0;
      for (int i = 0; i < sheet.Records.Count(); ++i)
        if (const TRecordBlock* r = sheet.Records.GetRec(i)) kept += r->RecID() == 0x001C && r->GetWord(6) == 75;
      EXPECT_EQ(kept, 1);
    } else {
      ASSERT_EQ(wb.LoadLosses().size(), 1u);
      EXPECT_NE(wb.LoadLosses()[0].find("Sheet Sheet1: shape "), std::string::npos) << wb.LoadLosses()[0];
      EXPECT_NE(wb.LoadLosses()[0].find(" names picture #64, which the file does not hold; the shape is kept "
                                        "without a picture"),
                std::string::npos)
          << wb.LoadLosses()[0];
    }
    SaveFile(wb, copy);
    const std::string notes = coretest::RunShell(kNotes + ("'" + src + "' '" + copy + "'"));
    const size_t cut = notes.find('\n');
    ASSERT_NE(cut, std::string::npos) << notes;
    EXPECT_EQ(notes.substr(cut + 1), notes.substr(0, cut + 1)) << kind;
    EXPECT_NE(notes.find("a note on D3"), std::string::npos) << notes;
    files += " '" + src + "' '" + copy + "'";
  }
  const std::string shapes = coretest::RunShell("timeout 300 /usr/bin/python3 " + coretest::SourceDir() +
                                      "/engine/drawing/tests/DrawingListing.py" + files);
  for (const std::string kind : {"note", "blip"}) {
    const std::string original = ListingOf(shapes, kind + ".xls");
    EXPECT_NE(original.find("shape GraphicObjectShape"), std::string::npos) << shapes;
    EXPECT_EQ(ListingOf(shapes, kind + "-copy.xls"), original) << kind;
  }
  EXPECT_NE(ListingOf(shapes, "blip.xls").find("picture none"), std::string::npos) << shapes;
}
