// VBA project store: a workbook's "_VBA_PROJECT_CUR" storage kept byte for
// byte through a load and save (checked with olefile), the modules learnt
// from the dir stream, and damaged or missing project streams.
#include "engine/core/VBAStorage.h"

#include <gtest/gtest.h>

#include "engine/core/tests/SheetPartsTestSupport.h"

using namespace xls;
using namespace sptest;

namespace {

// A compressed container of one chunk of literals only (flag byte 0 before
// every 8 bytes); the chunk header holds its size.
std::vector<uint8_t> Literals(const std::string& text) {
  std::vector<uint8_t> out = {0x01, 0x00, 0xB0};
  for (size_t i = 0; i < text.size(); ++i) {
    if (i % 8 == 0) out.push_back(0);
    out.push_back(static_cast<uint8_t>(text[i]));
  }
  const size_t chunkSize = out.size() - 1 - 3;
  out[1] = static_cast<uint8_t>(chunkSize & 0xFF);
  out[2] = static_cast<uint8_t>(0xB0 | chunkSize >> 8);
  return out;
}

void Record(std::string& dir, uint16_t id, const std::string& data, uint32_t size = UINT32_MAX) {
  if (size == UINT32_MAX) size = static_cast<uint32_t>(data.size());
  dir += static_cast<char>(id & 0xFF);
  dir += static_cast<char>(id >> 8);
  for (int i = 0; i < 4; ++i) dir += static_cast<char>((size >> (8 * i)) & 0xFF);
  dir += data;
}

std::string Word(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string DWord(uint32_t v) { return Word(v & 0xFFFF) + Word(v >> 16); }

std::string ProjectRecords(uint16_t modules) {
  std::string d;
  Record(d, 0x0001, DWord(1));                    // system kind
  Record(d, 0x0004, "VBAProject");                // project name
  Record(d, 0x0009, DWord(0x5D2) + Word(3), 4);   // version: 6 bytes behind a size of 4
  Record(d, 0x000F, Word(modules));
  Record(d, 0x0013, Word(0xFFFF));
  return d;
}

std::string ModuleRecords(const std::string& name, uint16_t kind, uint32_t offset) {
  std::string d;
  Record(d, 0x0019, name);
  Record(d, 0x001A, name);
  Record(d, 0x0031, DWord(offset));
  Record(d, kind, "");
  Record(d, 0x002B, "");
  return d;
}

struct VBA : ::testing::Test {
  coretest::TempDir Tmp;

  // A workbook with a project of the given dir stream and two module streams.
  std::string MakeBook(const std::string& dirText, bool withDir = true) {
    cfb::CompoundFile book;
    auto& wb = book.Root().CreateStream(u"Workbook");
    wb.Data() = Bytes("0908 1000 0006 0500 0000 0000 0000 0000 0000 0000" "0a00 0000");
    cfb::Storage& project = book.Root().CreateStorage(u"_VBA_PROJECT_CUR");
    project.clsid[0] = 0x42;
    auto& p = project.CreateStream(u"PROJECT");
    std::string text = "ID=\"{00000000-0000-0000-0000-000000000000}\"\r\nDocument=ThisWorkbook/&H00000000\r\n";
    p.Data().assign(text.begin(), text.end());
    cfb::Storage& vba = project.CreateStorage(u"VBA");
    vba.CreateStream(u"_VBA_PROJECT").Data() = Bytes("cc61 ffff 0000");
    if (withDir) {
      std::vector<uint8_t> dir = Literals(dirText);
      vba.CreateStream(u"dir").Data() = dir;
    }
    // Four bytes of cache before the compressed source; "abcabcabc" from a copy token.
    // An attribute line without a value is kept whole, as any line without a space.
    std::vector<uint8_t> m = Bytes("deadbeef");
    for (uint8_t b : Literals("Attribute VB_Name = \"Module1\"\r\nattribute VB_Exposed = False\r\nATTRIBUTE\r\nSub Hi()\r\nEnd Sub\r\n' x"))
      m.push_back(b);
    vba.CreateStream(u"Module1").Data() = m;
    std::vector<uint8_t> t = {0x01, 0x07, 0xB0, 0x08, 'a', 'b', 'c', 0x03, 0x20, '\r', '\n'};
    vba.CreateStream(u"ThisWorkbook").Data() = t;
    std::string path = Tmp / "macros.xls";
    book.SaveToFile(path);
    return path;
  }

  std::string Load(TXLSVBA& vba, const std::string& path, bool preserve) {
    TXLSStream s(&vba);
    s.SetPreserveMacros(preserve);
    try {
      s.OpenRead(std::u16string(path.begin(), path.end()));
    } catch (const std::exception& e) {
      return e.what();
    }
    s.Close();
    return "";
  }

  std::string Save(TXLSVBA& vba, bool preserve) {
    std::string path = Tmp / "saved.xls";
    TXLSStream s(&vba);
    s.SetPreserveMacros(preserve);
    s.OpenWrite(std::u16string(path.begin(), path.end()), xvExcel97);
    s.WriteRecord(Bytes("0006 0500 0000 0000 0000 0000 0000 0000").data(), 0x0809, 16);
    s.WriteRecord(nullptr, 0x000A, 0);
    if (s.PreserveMacros()) s.WriteVBAStorage();
    s.Close();
    return path;
  }

  // Every stream below "_VBA_PROJECT_CUR" with its bytes, as olefile reads them.
  std::string OleProject(const std::string& path) {
    return coretest::RunShell("/usr/bin/python3 " + coretest::SourceDir() + "/engine/core/tests/VBAProjectListing.py '" +
                              path + "'");
  }
};

TEST_F(VBA, ProjectKeptThroughLoadAndSave) {
  std::string dir = ProjectRecords(2) + ModuleRecords("Module1", 0x0021, 4) +
                    ModuleRecords("ThisWorkbook", 0x0022, 0);
  Record(dir, 0x0010, "");
  std::string book = MakeBook(dir);
  TXLSVBA vba;
  ASSERT_EQ(Load(vba, book, true), "");
  EXPECT_TRUE(vba.VBARead());
  ASSERT_EQ(vba.ModuleCount(), 2);
  const TVBAModuleSource& m = *vba.Modules[0];
  EXPECT_EQ(m.Name, u"Module1");
  EXPECT_EQ(m.Kind, 0);
  EXPECT_EQ(m.Attributes.GetText(), u"VB_Name = \"Module1\"\r\nVB_Exposed = False\r\nATTRIBUTE\r\n");
  EXPECT_EQ(m.Source, (std::vector<std::u16string>{u"Sub Hi()", u"End Sub"}));
  EXPECT_EQ(m.DirRecords.size(), 5u);
  EXPECT_EQ(vba.Modules[1]->Kind, 1);
  EXPECT_EQ(vba.Modules[1]->Source, (std::vector<std::u16string>{u"abcabcabc"}));
  EXPECT_EQ(vba.DirRecords.size(), 5u);
  EXPECT_EQ(vba.DirRecords[2].Data.size(), 6u);

  std::string before = OleProject(book);
  EXPECT_NE(before.find("_VBA_PROJECT_CUR/VBA/dir"), std::string::npos);
  EXPECT_EQ(OleProject(Save(vba, true)), before);
  // Kept until cleared, also for a second save.
  EXPECT_EQ(OleProject(Save(vba, true)), before);
  EXPECT_EQ(OleProject(Save(vba, false)), "");
  vba.Clear();
  EXPECT_FALSE(vba.HasProject());
  EXPECT_EQ(OleProject(Save(vba, true)), "");
}

TEST_F(VBA, NotKeptWithoutPreserveMacrosOrDirStream) {
  std::string dir = ProjectRecords(0);
  Record(dir, 0x0010, "");
  TXLSVBA off;
  ASSERT_EQ(Load(off, MakeBook(dir), false), "");
  EXPECT_FALSE(off.HasProject());
  TXLSVBA noDir;
  ASSERT_EQ(Load(noDir, MakeBook(dir, false), true), "");
  EXPECT_FALSE(noDir.HasProject());
  EXPECT_FALSE(noDir.VBARead());

  // The end record before any module: no modules, the storage is still kept.
  TXLSVBA empty;
  ASSERT_EQ(Load(empty, MakeBook(dir), true), "");
  EXPECT_EQ(empty.ModuleCount(), 0);
  EXPECT_TRUE(empty.HasProject());
  EXPECT_EQ(OleProject(Save(empty, true)), OleProject(Tmp / "macros.xls"));
}

// A project whose dir stream cannot be walked: the project store names the
// damage, and the workbook still opens, with the project kept as its streams
// stand and written back unchanged.
TEST_F(VBA, DamagedProjectsAreKeptAsTheyStand) {
  std::string noEnd = ProjectRecords(1) + ModuleRecords("Module1", 0x0021, 4);
  Record(noEnd, 0x0013, Word(1));
  std::string truncated = ProjectRecords(1) + ModuleRecords("Module1", 0x0021, 4).substr(0, 9);
  std::string missing = ProjectRecords(1) + ModuleRecords("Nowhere", 0x0021, 0);
  Record(missing, 0x0010, "");
  std::string badOffset = ProjectRecords(1) + ModuleRecords("Module1", 0x0021, 0);  // reads the cache bytes
  Record(badOffset, 0x0010, "");
  struct Case {
    std::string dir, message;
  } cases[] = {
      {noEnd, "EOF missing in VBA dir stream"},
      {truncated, "VBA dir stream is damaged"},
      {missing, "VBA module stream Nowhere is missing"},
  };
  for (const Case& c : cases) {
    const std::string book = MakeBook(c.dir);
    auto file = cfb::CompoundFile::OpenFile(book);
    TXLSVBA project;
    EXPECT_EQ(testsupport::ErrorOf([&] { project.ReadProject(*file->Root().OpenStorage(u"_VBA_PROJECT_CUR")); }),
              c.message);
    EXPECT_FALSE(project.HasProject());
    TXLSVBA vba;
    EXPECT_EQ(Load(vba, book, true), "") << c.message;
    EXPECT_TRUE(vba.HasProject()) << c.message;
    EXPECT_EQ(vba.ModuleCount(), 0) << c.message;
    EXPECT_EQ(OleProject(Save(vba, true)), OleProject(book)) << c.message;
  }
  TXLSVBA vba;
  std::string message = Load(vba, MakeBook(badOffset), true);
  EXPECT_TRUE(message.empty() || message == "VBA stream is damaged") << message;
}

TEST(VBADecompress, CopyTokensAndEdges) {
  EXPECT_TRUE(TXLSVBA::Decompress(nullptr, 0, 0).empty());
  const uint8_t t[] = {0x01, 0x05, 0xB0, 0x08, 'a', 'b', 'c', 0x03, 0x20};
  auto out = TXLSVBA::Decompress(t, sizeof t, 0);
  EXPECT_EQ(std::string(out.begin(), out.end()), "abcabcabc");
  // A copy token reaching before the chunk's start is refused.
  const uint8_t bad[] = {0x01, 0x03, 0xB0, 0x02, 'a', 0x03, 0x20};
  EXPECT_THROW(TXLSVBA::Decompress(bad, sizeof bad, 0), EXLSError);
  // A long run from one copy token ends with its chunk's 4096 bytes; an
  // offset past the end gives nothing.
  const uint8_t run[] = {0x01, 0x03, 0xB0, 0x02, 'x', 0xFF, 0x0F};
  EXPECT_EQ(TXLSVBA::Decompress(run, sizeof run, 0).size(), 4096u);
  const uint8_t shortRun[] = {0x01, 0x03, 0xB0, 0x02, 'x', 0x10, 0x00};
  EXPECT_EQ(TXLSVBA::Decompress(shortRun, sizeof shortRun, 0), std::vector<uint8_t>(20, 'x'));
  EXPECT_TRUE(TXLSVBA::Decompress(run, sizeof run, 100).empty());
}

TEST(VBADecompress, ChunksAsTheirHeadersGiveThem) {
  // A chunk stored as it stands (flag bit clear, 4096 bytes), then a compressed one.
  std::vector<uint8_t> c = {0x01, 0xFF, 0x3F};
  std::string expected;
  for (int i = 0; i < 4096; ++i) expected += static_cast<char>('a' + i % 26);
  c.insert(c.end(), expected.begin(), expected.end());
  c.insert(c.end(), {0x03, 0xB0, 0x00, 'y', 'z', '!'});
  auto out = TXLSVBA::Decompress(c.data(), c.size(), 0);
  EXPECT_EQ(std::string(out.begin(), out.end()), expected + "yz!");
  // A compressed chunk ends where its header says, even short of 4096 bytes
  // of output; the bytes after it start the next chunk.
  const uint8_t two[] = {0x01, 0x01, 0xB0, 0x00, 'a', 0x01, 0xB0, 0x00, 'b'};
  out = TXLSVBA::Decompress(two, sizeof two, 0);
  EXPECT_EQ(std::string(out.begin(), out.end()), "ab");
  // A stored chunk cut short by the end of the stream gives what is there.
  const uint8_t cut[] = {0x01, 0xFF, 0x3F, 'q', 'r'};
  out = TXLSVBA::Decompress(cut, sizeof cut, 0);
  EXPECT_EQ(std::string(out.begin(), out.end()), "qr");
}

}  // namespace
