// Files that other writers lay out in their own way, or that carry damage in
// records no cell is built from: they load, their cells are those xlrd reads,
// and a save keeps what they hold for the other readers. The files are made
// here, record by record, from the public record and compound-file formats.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/XLSWorkbook.h"
#include "engine/tests/BookTestSupport.h"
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
