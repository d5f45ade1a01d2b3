// Tests of the compound-file layer: our images checked byte for byte by olefile
// in strict mode, images of the npm cfb writer and a hand-made version 4 file
// read by us, and damaged images refused with a clear error.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

#include "platform/cfb/CompoundFile.h"
#include "platform/testsupport/TestSupport.h"

using namespace cfb;

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;
using TempDir = testsupport::ScratchDir;

// Standard output and error of a command, for the outside checkers.
std::string RunShell(const std::string& cmd) { return testsupport::Run(cmd + " 2>&1"); }

std::vector<uint8_t> Pattern(size_t n, unsigned seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 7 + seed) & 0xFF);
  return v;
}

uint32_t Get32(const std::vector<uint8_t>& v, size_t at) {
  return v[at] | (v[at + 1] << 8) | (v[at + 2] << 16) | (uint32_t(v[at + 3]) << 24);
}
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

std::string SourceDir() {
  const char* s = std::getenv("SOURCE_DIR");
  return s && *s ? s : TEST_SOURCE_DIR;
}

}  // namespace

// Sizes around the mini-stream cutoff, one stream needing DIFAT sectors, an
// empty stream, a sub-storage, and a name with the 0x05 prefix.
TEST(CompoundFileWrite, OlefileStrictReadsEveryStreamByteForByte) {
  TempDir dir;
  CompoundFile file;
  struct Item {
    std::u16string name;
    std::string path;  // olefile's path
    size_t size;
  } items[] = {
      {u"s4095", "s4095", 4095}, {u"s4096", "s4096", 4096}, {u"s4097", "s4097", 4097},
      {u"empty", "empty", 0},    {u"tiny", "tiny", 1},       {u"\x05SummaryInformation", "\\x05SummaryInformation", 300},
      {u"big", "big", 7 * 1024 * 1024},
  };
  std::ostringstream script;
  script << "import olefile, sys\n"
            "o = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)\n"
            "def check(path, expect):\n"
            "    data = o.openstream(path).read()\n"
            "    print(path[-1], len(data), data == open(expect, 'rb').read())\n";
  unsigned seed = 0;
  for (const Item& it : items) {
    auto data = Pattern(it.size, ++seed);
    file.Root().CreateStream(it.name).Data() = data;
    WriteFile(dir / ("expect" + std::to_string(seed)), data);
    script << "check(['" << it.path << "'], '" << (dir / ("expect" + std::to_string(seed))) << "')\n";
  }
  Storage& sub = file.Root().CreateStorage(u"Sub");
  sub.clsid[0] = 0x42;
  sub.CreateStream(u"inner").Data() = Pattern(5000, 99);
  WriteFile(dir / "expect-inner", Pattern(5000, 99));
  script << "check(['Sub', 'inner'], '" << (dir / "expect-inner") << "')\n"
         << "print(len(o.listdir(streams=True, storages=False)), o.getclsid('Sub')[:8])\n"
         // xlrd's reader is strict about the allocation tables and reports to its log.
         << "import io, xlrd.compdoc\n"
         << "log = io.StringIO()\n"
         << "cd = xlrd.compdoc.CompDoc(open(sys.argv[1], 'rb').read(), logfile=log)\n"
         << "print(len(cd.get_named_stream('s4097')), repr(log.getvalue()))\n";

  std::vector<uint8_t> image = file.Save();
  EXPECT_EQ((image.size() - 512) % 512, 0u);
  EXPECT_GT(Get32(image, 72), 0u) << "a 7 MB image needs DIFAT sectors";
  file.SaveToFile(dir / "out.cfb");
  EXPECT_EQ(ReadFile(dir / "out.cfb"), image);
  std::ofstream(dir / "check.py") << script.str();

  std::string out = RunShell("/usr/bin/python3 " + (dir / "check.py") + " " + (dir / "out.cfb"));
  EXPECT_EQ(out,
            "s4095 4095 True\ns4096 4096 True\ns4097 4097 True\nempty 0 True\ntiny 1 True\n"
            "\x05SummaryInformation 300 True\nbig 7340032 True\ninner 5000 True\n8 00000042\n4097 ''\n");

  // And our reader gives back the same tree.
  auto back = CompoundFile::Open(image);
  EXPECT_EQ(back->Root().OpenStream(u"s4096")->Data(), Pattern(4096, 2));
  EXPECT_EQ(back->Root().OpenStream(u"big")->Data(), Pattern(7 * 1024 * 1024, 7));
  EXPECT_EQ(back->Root().OpenStorage(u"SUB")->clsid[0], 0x42);
  EXPECT_EQ(back->Root().OpenStorage(u"sub")->OpenStream(u"INNER")->Data(), Pattern(5000, 99));
}

// Mini-stream cutoff: 4095 bytes go to the mini stream, 4096 to normal sectors.
TEST(CompoundFileWrite, CutoffAt4096) {
  for (size_t size : {4095u, 4096u}) {
    CompoundFile file;
    file.Root().CreateStream(u"x").Data() = Pattern(size, 1);
    auto image = file.Save();
    uint32_t miniFatSectors = Get32(image, 64);
    EXPECT_EQ(miniFatSectors, size == 4095 ? 1u : 0u) << size;
  }
}

// A file made by the npm cfb writer, with the record stream's name in capitals.
TEST(CompoundFileRead, ReadsNpmCfbFile) {
  std::string modules = SourceDir() + "/tools/npm/node_modules";
  if (RunShell("test -d " + modules + "/cfb && echo yes") != "yes\n") GTEST_SKIP() << "npm cfb missing";
  TempDir dir;
  std::ostringstream js;
  js << "const CFB = require('" << modules << "/cfb');\n"
     << "const pat = (n, s) => { const b = Buffer.alloc(n); for (let i = 0; i < n; i++) b[i] = (i * 7 + s) & 255; "
        "return b; };\n"
     << "const c = CFB.utils.cfb_new();\n"
     << "CFB.utils.cfb_add(c, '/WORKBOOK', pat(4097, 1));\n"
     << "CFB.utils.cfb_add(c, '/s4095', pat(4095, 2));\n"
     << "CFB.utils.cfb_add(c, '/s4096', pat(4096, 3));\n"
     << "CFB.utils.cfb_add(c, '/Dir/inner', pat(10, 4));\n"
     << "CFB.utils.cfb_add(c, '/huge', pat(7 * 1024 * 1024, 5));\n"
     << "CFB.writeFile(c, process.argv[2]);\n";
  std::ofstream(dir / "make.js") << js.str();
  ASSERT_EQ(RunShell("node " + (dir / "make.js") + " " + (dir / "npm.cfb")), "");
  auto file = CompoundFile::OpenFile(dir / "npm.cfb");
  Stream* wb = file->Root().OpenStream(u"Workbook");
  ASSERT_NE(wb, nullptr);
  EXPECT_EQ(wb->Name(), u"WORKBOOK");
  EXPECT_EQ(wb->Data(), Pattern(4097, 1));
  EXPECT_EQ(file->Root().OpenStream(u"s4095")->Data(), Pattern(4095, 2));
  EXPECT_EQ(file->Root().OpenStream(u"s4096")->Data(), Pattern(4096, 3));
  EXPECT_EQ(file->Root().OpenStream(u"huge")->Data(), Pattern(7 * 1024 * 1024, 5));
  ASSERT_NE(file->Root().OpenStorage(u"dir"), nullptr);
  EXPECT_EQ(file->Root().OpenStorage(u"dir")->OpenStream(u"inner")->Data(), Pattern(10, 4));
}

TEST(CompoundFileRead, ReadsVersion4) {
  std::string path = SourceDir() + "/platform/cfb/tests/data/v4-4096-sectors.cfb";
  auto file = CompoundFile::OpenFile(path);
  EXPECT_EQ(file->Version(), 4);
  EXPECT_EQ(file->Root().OpenStream(u"workbook")->Data(), Pattern(5000, 1));
  EXPECT_EQ(file->Root().OpenStream(u"small")->Data(), Pattern(100, 2));
  EXPECT_EQ(file->Root().OpenStorage(u"Sub")->OpenStream(u"inner")->Data(), Pattern(10, 3));
  // Written back as version 3 with the same contents.
  auto again = CompoundFile::Open(file->Save());
  EXPECT_EQ(again->Version(), 3);
  EXPECT_EQ(again->Root().OpenStream(u"Workbook")->Data(), Pattern(5000, 1));
}

TEST(CompoundFileRead, DamagedImagesGiveClearErrors) {
  CompoundFile file;
  file.Root().CreateStream(u"Workbook").Data() = Pattern(5000, 1);
  file.Root().CreateStream(u"small").Data() = Pattern(100, 2);
  const std::vector<uint8_t> good = file.Save();
  // Layout of our writer: sector 0 FAT, 1 directory, 2 mini FAT, 3 mini stream, 4.. Workbook.
  ASSERT_EQ(Get32(good, 48), 1u);
  auto sectorAt = [](uint32_t s) { return 512 + 512 * size_t(s); };
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* message;
  } cases[] = {
      {"truncated header", [](auto& v) { v.resize(100); }, "truncated header"},
      {"bad signature", [](auto& v) { v[0] = 0; }, "bad signature"},
      {"FAT chain with a cycle", [&](auto& v) { Put32(v, sectorAt(0) + 4 * 6, 5); }, "cycle"},
      {"sector past the end", [&](auto& v) { Put32(v, sectorAt(0) + 4 * 5, 4000); }, "past the end"},
      {"directory start past the end", [](auto& v) { Put32(v, 48, 0x00FFFFFF); }, "past the end"},
      {"name length over 64", [&](auto& v) { v[sectorAt(1) + 128 + 64] = 70; }, "over 64"},
      {"sibling cycle", [&](auto& v) { Put32(v, sectorAt(1) + 128 + 68, 1); }, "reached twice"},
      {"no FAT sector listed", [](auto& v) { Put32(v, 76, 0xFFFFFFFF); }, "lists no FAT sector"},
      {"FAT sector listed past the end", [](auto& v) { Put32(v, 76, 4000); }, "past the end"},
      {"stream size past the end", [&](auto& v) { Put32(v, sectorAt(1) + 128 * 2 + 120, 900000); },
       "larger than the file"},
      {"body cut short", [&](auto& v) { v.resize(sectorAt(5)); }, "larger than the file"},
      {"chain ends early", [&](auto& v) { Put32(v, sectorAt(0) + 4 * 6, 0xFFFFFFFE); }, "shorter than the stream"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    c.damage(bad);
    try {
      CompoundFile::Open(bad);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const CompoundFileError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

// Header fields that other writers leave and other readers accept (olefile
// among them): a root size that ends inside the mini stream's last sector,
// FAT and mini FAT sector counts larger than their lists, a damaged
// byte-order mark. Each stream reads whole, as olefile reads it.
TEST(CompoundFileRead, HeadersOtherReadersAccept) {
  CompoundFile file;
  file.Root().CreateStream(u"Workbook").Data() = Pattern(5000, 1);
  file.Root().CreateStream(u"small").Data() = Pattern(100, 2);
  const std::vector<uint8_t> good = file.Save();
  // Layout of our writer: sector 0 FAT, 1 directory, 2 mini FAT, 3 mini stream, 4.. Workbook.
  const size_t rootSize = 512 + 512 + 120;
  ASSERT_EQ(Get32(good, rootSize), 128u);
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> patch;
  } cases[] = {
      {"mini-end", [&](auto& v) { Put32(v, rootSize, 100); }},
      {"fat-count", [](auto& v) { Put32(v, 44, 1000); }},
      {"minifat-count", [](auto& v) { Put32(v, 64, 1000); }},
      {"byte-order", [](auto& v) { v[28] = v[29] = 0xFF; }},
  };
  TempDir dir;
  std::string files;
  for (const Case& c : cases) {
    std::vector<uint8_t> image = good;
    c.patch(image);
    auto f = CompoundFile::Open(image);
    EXPECT_EQ(f->Root().OpenStream(u"Workbook")->Data(), Pattern(5000, 1)) << c.name;
    EXPECT_EQ(f->Root().OpenStream(u"small")->Data(), Pattern(100, 2)) << c.name;
    WriteFile(dir / c.name, image);
    files += " " + (dir / c.name);
  }
  WriteFile(dir / "workbook", Pattern(5000, 1));
  WriteFile(dir / "small", Pattern(100, 2));
  std::ofstream(dir / "check.py") << "import olefile, sys\n"
                                     "for f in sys.argv[2:]:\n"
                                     "    o = olefile.OleFileIO(f)\n"
                                     "    print(all(o.openstream(n).read() == open(sys.argv[1] + '/' + n, 'rb').read()\n"
                                     "              for n in ('workbook', 'small')))\n";
  EXPECT_EQ(RunShell("/usr/bin/python3 " + (dir / "check.py") + " " + dir.path() + files),
            "True\nTrue\nTrue\nTrue\n");
}

// Chains that list a sector twice: each stream is read along its own chain,
// as far as its size needs; a chain that runs into itself still fails.
TEST(CompoundFileRead, SectorsListedInTwoChains) {
  CompoundFile file;
  file.Root().CreateStream(u"Workbook").Data() = Pattern(5000, 1);
  file.Root().CreateStream(u"Second").Data() = Pattern(5000, 3);
  file.Root().CreateStream(u"small").Data() = Pattern(100, 2);
  const std::vector<uint8_t> good = file.Save();
  // Layout of our writer: sector 0 FAT, 1 directory, 2 mini FAT, 3 mini stream,
  // 4-13 "Second", 14-23 "Workbook" (in name order).
  auto sectorAt = [](uint32_t s) { return 512 + 512 * size_t(s); };
  auto fat = [&](std::vector<uint8_t>& v, uint32_t s, uint32_t next) { Put32(v, sectorAt(0) + 4 * s, next); };
  {
    // The mini stream's chain goes on into the next stream's sectors.
    std::vector<uint8_t> v = good;
    fat(v, 3, 4);
    auto f = CompoundFile::Open(v);
    EXPECT_EQ(f->Root().OpenStream(u"small")->Data(), Pattern(100, 2));
    EXPECT_EQ(f->Root().OpenStream(u"Second")->Data(), Pattern(5000, 3));
    EXPECT_EQ(f->Root().OpenStream(u"Workbook")->Data(), Pattern(5000, 1));
  }
  {
    // The second stream's chain joins the first one's after its first sector.
    std::vector<uint8_t> v = good;
    fat(v, 14, 5);
    auto f = CompoundFile::Open(v);
    std::vector<uint8_t> expect = Pattern(5000, 1);
    std::vector<uint8_t> second = Pattern(5000, 3);
    std::copy(second.begin() + 512, second.end(), expect.begin() + 512);
    EXPECT_EQ(f->Root().OpenStream(u"Workbook")->Data(), expect);
    EXPECT_EQ(f->Root().OpenStream(u"Second")->Data(), second);
  }
  {
    std::vector<uint8_t> v = good;
    fat(v, 16, 14);
    EXPECT_THROW(CompoundFile::Open(v), CompoundFileError) << "a cycle";
  }
}

TEST(CompoundFileTree, NamesCreateDestroyCopy) {
  CompoundFile file;
  Storage& root = file.Root();
  root.CreateStream(u"Workbook").Data() = {1, 2, 3};
  EXPECT_EQ(root.OpenStream(u"WORKBOOK")->Data().size(), 3u);
  EXPECT_EQ(root.OpenStorage(u"Workbook"), nullptr);  // right name, wrong kind
  root.CreateStream(u"\u00e9t\u00e9");
  EXPECT_NE(root.Find(u"\u00c9T\u00c9"), nullptr);
  root.CreateStream(u"WORKBOOK").Data() = {9};  // replaces
  EXPECT_EQ(root.Enumerate().size(), 2u);
  EXPECT_EQ(root.OpenStream(u"workbook")->Data(), std::vector<uint8_t>{9});
  EXPECT_THROW(root.CreateStream(std::u16string(32, u'a')), CompoundFileError);
  EXPECT_THROW(root.CreateStream(u"a/b"), CompoundFileError);
  EXPECT_NO_THROW(root.CreateStream(std::u16string(31, u'a')));

  // Merging copy: same-named streams replaced, storages merged, others kept.
  CompoundFile dest;
  dest.Root().CreateStream(u"keep").Data() = {7};
  Storage& d1 = dest.Root().CreateStorage(u"S");
  d1.CreateStream(u"old").Data() = {1};
  d1.CreateStream(u"x").Data() = {1};
  Storage& s1 = root.CreateStorage(u"s");
  s1.clsid[3] = 5;
  s1.stateBits = 0x11;
  s1.CreateStream(u"X").Data() = {2, 2};
  root.CopyTo(dest.Root());
  Storage* merged = dest.Root().OpenStorage(u"S");
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(merged->OpenStream(u"old")->Data(), std::vector<uint8_t>{1});
  EXPECT_EQ(merged->OpenStream(u"x")->Data(), (std::vector<uint8_t>{2, 2}));
  EXPECT_EQ(merged->clsid[3], 5);
  EXPECT_EQ(merged->stateBits, 0x11u);
  EXPECT_NE(dest.Root().OpenStream(u"keep"), nullptr);

  EXPECT_TRUE(root.Destroy(u"S"));
  EXPECT_FALSE(root.Destroy(u"S"));
  EXPECT_EQ(root.OpenStorage(u"s"), nullptr);

  EXPECT_LT(CompareNames(u"ZZ", u"aaa"), 0);  // shorter names first
  EXPECT_LT(CompareNames(u"abc", u"ABD"), 0);
}

// Many siblings: the written tree must be a valid red-black tree that both
// olefile and our reader walk completely.
TEST(CompoundFileWrite, ManySiblings) {
  TempDir dir;
  CompoundFile file;
  for (int i = 0; i < 300; ++i) file.Root().CreateStream(u"n" + std::u16string(i % 7 + 1, u'a' + i % 26) +
                                                          std::u16string(1, u'A' + i / 26)).Data() = {uint8_t(i)};
  size_t count = file.Root().Children().size();
  file.SaveToFile(dir / "many.cfb");
  auto back = CompoundFile::OpenFile(dir / "many.cfb");
  EXPECT_EQ(back->Root().Children().size(), count);
  std::string out = RunShell("/usr/bin/python3 -c \"import olefile; o = olefile.OleFileIO('" + (dir / "many.cfb") +
                        "', raise_defects=olefile.DEFECT_INCORRECT); print(len(o.listdir()))\"");
  EXPECT_EQ(out, std::to_string(count) + "\n");
}

TEST(CompoundFileWrite, FailedSaveLeavesFileAlone) {
  TempDir dir;
  WriteFile(dir / "old.cfb", {1, 2, 3});
  CompoundFile file;
  EXPECT_THROW(file.SaveToFile(dir / "missing-dir/x.cfb"), CompoundFileError);
  EXPECT_EQ(ReadFile(dir / "old.cfb"), (std::vector<uint8_t>{1, 2, 3}));
  file.SaveToFile(dir / "old.cfb");
  EXPECT_TRUE(CompoundFile::IsStorageFile(dir / "old.cfb"));
  EXPECT_EQ(RunShell("ls " + dir.path()), "old.cfb\n");  // no temporary left behind
}

namespace {

// Whether the process has the file mapped, by its path in /proc/self/maps.
bool IsMapped(const std::string& path) {
  std::string maps = RunShell("cat /proc/" + std::to_string(::getpid()) + "/maps");
  return maps.find(path) != std::string::npos;
}

// A file with a 20000-byte "Workbook" (the last stream of our writer's
// layout), a second large stream and a small one, from patterns of the seed.
std::vector<uint8_t> ThreeStreams(unsigned seed) {
  CompoundFile file;
  file.Root().CreateStream(u"Workbook").Data() = Pattern(20000, seed);
  file.Root().CreateStream(u"Other").Data() = Pattern(9000, seed + 1);
  file.Root().CreateStream(u"small").Data() = Pattern(100, seed + 2);
  return file.Save();
}

// The same file with the Workbook's second and third sectors swapped on disk
// and its chain relinked through them, so that its sectors no longer follow
// each other.
std::vector<uint8_t> Fragmented(std::vector<uint8_t> image) {
  auto sectorAt = [](uint32_t s) { return 512 + 512 * size_t(s); };
  uint32_t dir = Get32(image, 48), fat = Get32(image, 76);
  uint32_t first = 0;
  for (uint32_t e = 1; e < 4 && !first; ++e)
    if (image[sectorAt(dir) + 128 * e] == 'W') first = Get32(image, sectorAt(dir) + 128 * e + 116);
  uint32_t a = first + 1, b = first + 2;
  EXPECT_EQ(Get32(image, sectorAt(fat) + 4 * a), b);
  std::swap_ranges(image.begin() + sectorAt(a), image.begin() + sectorAt(a + 1), image.begin() + sectorAt(b));
  Put32(image, sectorAt(fat) + 4 * first, b);
  Put32(image, sectorAt(fat) + 4 * b, a);
  Put32(image, sectorAt(fat) + 4 * a, b + 1);
  return image;
}

}  // namespace

// Contiguous streams view the file or the kept image; a fragmented one views
// the runs of its sectors in a file and is gathered into a copy from an image;
// all read the same bytes, whichever way they opened and are read.
TEST(CompoundFileRead, ContiguousAndFragmentedStreamsReadAlike) {
  TempDir dir;
  const std::vector<uint8_t> contiguous = ThreeStreams(1), fragmented = Fragmented(contiguous);
  ASSERT_NE(fragmented, contiguous);
  WriteFile(dir / "contiguous.cfb", contiguous);
  WriteFile(dir / "fragmented.cfb", fragmented);
  // olefile agrees that the relinked file is sound and holds the same stream.
  WriteFile(dir / "expect", Pattern(20000, 1));
  EXPECT_EQ(RunShell("/usr/bin/python3 -c \"import olefile; o = olefile.OleFileIO('" + (dir / "fragmented.cfb") +
                     "', raise_defects=olefile.DEFECT_INCORRECT); print(o.openstream('Workbook').read() == "
                     "open('" + (dir / "expect") + "', 'rb').read())\""),
            "True\n");
  struct Case {
    const char* name;
    std::function<std::unique_ptr<CompoundFile>()> open;
    bool workbookViewed;
  } cases[] = {
      {"contiguous file", [&] { return CompoundFile::OpenFile(dir / "contiguous.cfb"); }, true},
      {"fragmented file", [&] { return CompoundFile::OpenFile(dir / "fragmented.cfb"); }, true},
      {"contiguous kept image", [&] { return CompoundFile::Open(std::vector<uint8_t>(contiguous)); }, true},
      {"fragmented kept image", [&] { return CompoundFile::Open(std::vector<uint8_t>(fragmented)); }, false},
      {"contiguous bytes", [&] { return CompoundFile::Open(contiguous.data(), contiguous.size()); }, false},
      {"fragmented bytes", [&] { return CompoundFile::Open(fragmented.data(), fragmented.size()); }, false},
  };
  for (const Case& c : cases) {
    auto file = c.open();
    const Stream* wb = file->Root().OpenStream(u"Workbook");
    const Stream* other = file->Root().OpenStream(u"Other");
    ASSERT_TRUE(wb && other) << c.name;
    EXPECT_EQ(wb->IsView(), c.workbookViewed) << c.name;
    // Read a piece at a time, as the record reader reads, across the runs.
    std::vector<uint8_t> read(20000);
    for (size_t at = 0; at < read.size(); at += 700)
      ASSERT_EQ(wb->ReadAt(at, read.data() + at, 700), std::min<size_t>(700, read.size() - at)) << c.name;
    EXPECT_EQ(read, Pattern(20000, 1)) << c.name;
    std::span<const uint8_t> bytes = wb->View();
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), Pattern(20000, 1)) << c.name;
    EXPECT_EQ(wb->Size(), 20000u) << c.name;
    bytes = other->View();
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), Pattern(9000, 2)) << c.name;
    EXPECT_EQ(file->Root().OpenStream(u"small")->Data(), Pattern(100, 3)) << c.name;
    // Saved again, the tree gives the contiguous file's image.
    EXPECT_EQ(file->Save(), contiguous) << c.name;
  }
}

// Data() of a viewed stream gives it a copy of its own: the file on disk, the
// other streams viewing the same mapping and a copy made before stay as they
// were, and the file is unmapped when no stream views it any more.
TEST(CompoundFileRead, WritingAViewedStreamCopiesItFirst) {
  TempDir dir;
  const std::vector<uint8_t> image = ThreeStreams(1);
  WriteFile(dir / "book.cfb", image);
  auto file = CompoundFile::OpenFile(dir / "book.cfb");
  Stream* wb = file->Root().OpenStream(u"Workbook");
  Stream* other = file->Root().OpenStream(u"Other");
  ASSERT_TRUE(wb->IsView() && other->IsView());
  EXPECT_TRUE(IsMapped(dir / "book.cfb"));
  CompoundFile copy;
  file->Root().CopyTo(copy.Root());
  std::span<const uint8_t> otherBytes = other->View();

  std::vector<uint8_t>& bytes = wb->Data();
  EXPECT_FALSE(wb->IsView());
  ASSERT_EQ(bytes, Pattern(20000, 1));
  for (uint8_t& b : bytes) b ^= 0xFF;
  bytes.push_back(7);
  EXPECT_EQ(wb->Size(), 20001u);
  EXPECT_EQ(ReadFile(dir / "book.cfb"), image);
  EXPECT_TRUE(other->IsView());
  EXPECT_EQ(other->View().data(), otherBytes.data());
  EXPECT_EQ(std::vector<uint8_t>(otherBytes.begin(), otherBytes.end()), Pattern(9000, 2));
  EXPECT_FALSE(copy.Root().OpenStream(u"Workbook")->IsView());
  EXPECT_EQ(copy.Root().OpenStream(u"Workbook")->Data(), Pattern(20000, 1));
  EXPECT_EQ(CompoundFile::OpenFile(dir / "book.cfb")->Root().OpenStream(u"Workbook")->Data(), Pattern(20000, 1));

  // The const form copies as well; with the last view gone the mapping goes.
  EXPECT_TRUE(IsMapped(dir / "book.cfb"));
  const Stream& readOnly = *other;
  EXPECT_EQ(readOnly.Data(), Pattern(9000, 2));
  EXPECT_FALSE(other->IsView());
  EXPECT_FALSE(IsMapped(dir / "book.cfb"));
  EXPECT_EQ(file->Save().size(), image.size());

  // Destroying the tree unmaps the file just as well.
  auto again = CompoundFile::OpenFile(dir / "book.cfb");
  EXPECT_TRUE(IsMapped(dir / "book.cfb"));
  again.reset();
  EXPECT_FALSE(IsMapped(dir / "book.cfb"));
}

// A save into a file writes the large streams from their own bytes: the file
// is byte for byte the image Save() gives, for streams that end inside a
// sector, on its end or are empty, beside mini streams and a sub-storage.
TEST(CompoundFileWrite, SaveToFileWritesTheImageOfSave) {
  TempDir dir;
  CompoundFile file;
  size_t sizes[] = {4096, 5000, 7 * 512, 70003, 100, 0, 4095};
  unsigned seed = 1;
  for (size_t n : sizes) {
    file.Root().CreateStream(u"s" + std::u16string(1, u'a' + char16_t(seed))).Data() = Pattern(n, seed);
    ++seed;
  }
  file.Root().CreateStorage(u"sub").CreateStream(u"inner").Data() = Pattern(9000, 40);
  file.SaveToFile(dir / "out.cfb");
  EXPECT_EQ(ReadFile(dir / "out.cfb"), file.Save());
  // Only mini streams: no large stream follows the rest.
  CompoundFile small;
  small.Root().CreateStream(u"tiny").Data() = Pattern(10, 3);
  small.SaveToFile(dir / "small.cfb");
  EXPECT_EQ(ReadFile(dir / "small.cfb"), small.Save());
}

// A stream read piece by piece gives the bytes of its view; a file's stream
// takes them from the file rather than through the mapping, and a file cut
// short since the open gives fewer bytes, not a crash.
TEST(CompoundFileRead, StreamsReadPieceByPieceGiveTheirBytes) {
  TempDir dir;
  CompoundFile made;
  const std::vector<uint8_t> big = Pattern(1 << 20, 5);
  made.Root().CreateStream(u"Workbook").Data() = big;
  made.Root().CreateStream(u"Other").Data() = Pattern(9000, 6);
  const std::vector<uint8_t> image = made.Save();
  WriteFile(dir / "big.cfb", image);
  struct Case {
    const char* name;
    std::function<std::unique_ptr<CompoundFile>()> open;
    bool mapped;
  } cases[] = {
      {"file", [&] { return CompoundFile::OpenFile(dir / "big.cfb"); }, true},
      {"kept image", [&] { return CompoundFile::Open(std::vector<uint8_t>(image)); }, false},
      {"bytes", [&] { return CompoundFile::Open(image.data(), image.size()); }, false},
  };
  for (const Case& c : cases) {
    auto file = c.open();
    const Stream* wb = file->Root().OpenStream(u"Workbook");
    const Stream* other = file->Root().OpenStream(u"Other");
    ASSERT_TRUE(wb && other) << c.name;
    EXPECT_EQ(wb->ReadsFromFile(), c.mapped) << c.name;
    // In odd pieces, the last one asking past the end.
    std::vector<uint8_t> read(big.size() + 5000);
    size_t at = 0;
    for (size_t piece : {size_t(1), size_t(4095), size_t(300000), size_t(1) << 20}) {
      size_t got = wb->ReadAt(at, read.data() + at, piece);
      EXPECT_EQ(got, std::min(piece, big.size() - at)) << c.name;
      at += got;
    }
    EXPECT_EQ(wb->ReadAt(big.size(), read.data(), 10), 0u) << c.name;
    read.resize(at);
    EXPECT_EQ(read, big) << c.name;
    std::span<const uint8_t> bytes = wb->View();
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), big) << c.name;
    std::span<const uint8_t> near = other->View();
    EXPECT_EQ(std::vector<uint8_t>(near.begin(), near.end()), Pattern(9000, 6)) << c.name;
    EXPECT_EQ(file->Save(), image) << c.name;
  }
  // Cut to its first half after the open: what is left reads, the rest is not there.
  auto file = CompoundFile::OpenFile(dir / "big.cfb");
  const Stream* wb = file->Root().OpenStream(u"Workbook");
  ASSERT_TRUE(wb && wb->ReadsFromFile());
  ASSERT_EQ(::truncate(std::string(dir / "big.cfb").c_str(), static_cast<off_t>(image.size() / 2)), 0);
  std::vector<uint8_t> read(big.size());
  size_t got = wb->ReadAt(0, read.data(), read.size());
  EXPECT_GT(got, 0u);
  EXPECT_LT(got, big.size());
  EXPECT_TRUE(std::equal(read.begin(), read.begin() + static_cast<long>(got), big.begin()));
  EXPECT_THROW(wb->Data(), CompoundFileError);
  EXPECT_TRUE(wb->IsView());
}

// A file replaced on disk after the open, as a save renames a new file into
// place, leaves the loaded streams as they were read.
TEST(CompoundFileRead, FileReplacedAfterOpenLeavesLoadedStreams) {
  TempDir dir;
  WriteFile(dir / "book.cfb", ThreeStreams(1));
  auto file = CompoundFile::OpenFile(dir / "book.cfb");
  ASSERT_TRUE(file->Root().OpenStream(u"Workbook")->IsView());
  CompoundFile::Open(ThreeStreams(50))->SaveToFile(dir / "book.cfb");
  EXPECT_EQ(ReadFile(dir / "book.cfb"), ThreeStreams(50));
  std::span<const uint8_t> bytes = file->Root().OpenStream(u"Workbook")->View();
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), Pattern(20000, 1));
  EXPECT_EQ(file->Root().OpenStream(u"Other")->Data(), Pattern(9000, 2));
  EXPECT_EQ(CompoundFile::OpenFile(dir / "book.cfb")->Root().OpenStream(u"Workbook")->Data(), Pattern(20000, 50));
}

// What is not mapped is read as before: a pipe, and a file whose last sector
// was cut short by its writer (read as if padded with zeros, so not viewed).
TEST(CompoundFileRead, UnmappableSourcesAreRead) {
  TempDir dir;
  std::vector<uint8_t> image = ThreeStreams(1);
  WriteFile(dir / "book.cfb", image);
  // The writer lets go of our output before it waits for us to open the pipe.
  ASSERT_EQ(RunShell("mkfifo " + (dir / "pipe") + " && (exec >/dev/null 2>&1; cat " + (dir / "book.cfb") + " > " +
                     (dir / "pipe") + ") &"),
            "");
  auto piped = CompoundFile::OpenFile(dir / "pipe");
  EXPECT_TRUE(piped->Root().OpenStream(u"Workbook")->IsView());  // of the buffer read
  EXPECT_EQ(piped->Save(), image);

  // The Workbook's last sector ends the file; 480 of its bytes are padding.
  image.resize(image.size() - 100);
  WriteFile(dir / "short.cfb", image);
  auto cut = CompoundFile::OpenFile(dir / "short.cfb");
  EXPECT_FALSE(IsMapped(dir / "short.cfb"));
  EXPECT_FALSE(cut->Root().OpenStream(u"Workbook")->IsView());
  EXPECT_EQ(cut->Root().OpenStream(u"Workbook")->Data(), Pattern(20000, 1));
  EXPECT_EQ(cut->Save(), ThreeStreams(1));
}
