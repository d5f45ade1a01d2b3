// Version blocks: our builder against the resource compiler, the PE reader
// against outside readers, our ELF section, and damaged files.
#include "win/VersionResource.h"

#include <gtest/gtest.h>

#include <cstring>

#include "testsupport/TestSupport.h"
#include "win/Unicode.h"

using namespace win;

namespace {

// ScriptSpec repeats these versions, flags and strings in the same order. Change both together,
// since the built block is compared with the compiled one byte by byte.
const char kScript[] = R"(1 VERSIONINFO
FILEVERSION 1,0,0,6
PRODUCTVERSION 2,5,0,1
FILEFLAGSMASK 0x3fL
FILEFLAGS 0x2L
FILEOS 0x4L
FILETYPE 0x1L
FILESUBTYPE 0x0L
BEGIN
    BLOCK "StringFileInfo"
    BEGIN
        BLOCK "040904b0"
        BEGIN
            VALUE "CompanyName", "Corvex"
            VALUE "FileVersion", "1, 0, 0, 6"
            VALUE "ProductName", "Atlas"
            VALUE "SpecialBuild", "Release Candidate"
            VALUE "Comments", ""
        END
    END
    BLOCK "VarFileInfo"
    BEGIN
        VALUE "Translation", 0x409, 1200
    END
END
)";

// Sets only what differs from one block to the next. The flags mask, OS, file type, table name and
// translation of the script are not set here, so the comparison with the compiled block also
// checks what the builder fills in for them.
VersionBlockSpec ScriptSpec() {
  VersionBlockSpec s;
  const uint16_t fv[4] = {1, 0, 0, 6}, pv[4] = {2, 5, 0, 1};
  std::memcpy(s.fileVersion, fv, sizeof fv);
  std::memcpy(s.productVersion, pv, sizeof pv);
  s.fileFlags = 0x2;
  s.strings = {{u"CompanyName", u"Corvex"}, {u"FileVersion", u"1, 0, 0, 6"}, {u"ProductName", u"Atlas"},
               {u"SpecialBuild", u"Release Candidate"}, {u"Comments", u""}};
  return s;
}

// Compiles the script and links it into a 32-bit and a 64-bit PE file.
class PeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::HaveTool("llvm-rc") || !testsupport::HaveTool("lld-link")) GTEST_SKIP() << "llvm-rc or lld-link missing";
    testsupport::WriteText(dir / "v.rc", kScript);
    int status = 0;
    const std::string d = dir.path();
    // The steps are chained with && so that a failure in an early one reaches the status. /noentry
    // lets the linker make a DLL that holds nothing but the resource.
    testsupport::Run("cd " + d + " && llvm-rc /FO v.res v.rc && lld-link /dll /noentry /machine:x86 /out:v32.dll v.res "
                 "&& lld-link /dll /noentry /machine:x64 /out:v64.dll v.res 2>&1", &status);
    ASSERT_EQ(status, 0);
    // The .res file: an empty entry of 32 bytes, then ours (data size, header size).
    const std::vector<uint8_t> res = testsupport::ReadFile(dir / "v.res");
    ASSERT_GT(res.size(), 0x40u);
    // Our entry starts at 0x20 with its data size, and its header size follows at 0x24. Only the
    // low 16 bits of each are read, which is enough for a block this small. The check above keeps
    // these reads inside the file, the one below does the same for the copy.
    const uint32_t dataSize = res[0x20] | (res[0x21] << 8), headerSize = res[0x24] | (res[0x25] << 8);
    ASSERT_LE(0x20 + headerSize + dataSize, res.size());
    compiled.assign(res.begin() + 0x20 + headerSize, res.begin() + 0x20 + headerSize + dataSize);
  }
  testsupport::ScratchDir dir;
  // The version block as the resource compiler wrote it, without the .res entry header; the tests
  // take it as the reference.
  std::vector<uint8_t> compiled;
};

std::u16string Text(const std::vector<uint8_t>& block, std::u16string_view key) {
  VersionValue v;
  return VerQueryValue(block, key, &v) ? VersionText(v) : u"<none>";
}

TEST_F(PeFixture, BuilderLaysOutBlocksAsTheResourceCompiler) {
  EXPECT_EQ(BuildVersionBlock(ScriptSpec()), compiled);
}

TEST_F(PeFixture, ReadsBothPeFormatsAsOutsideReadersDo) {
  // The 32-bit and 64-bit formats have optional headers of different length, so the reader has to
  // find the resource directory at a different offset in each.
  for (const char* name : {"v32.dll", "v64.dll"}) {
    SCOPED_TRACE(name);
    const auto block = GetFileVersionInfo(dir / name);
    ASSERT_TRUE(block);
    EXPECT_EQ(*block, compiled);
    // The values exiftool reads from the same file.
    if (testsupport::HaveTool("exiftool")) {
      // With -s3 exiftool prints bare values, one to a line, in the order the tags are asked for.
      const std::string out = testsupport::Run("exiftool -s3 -FileVersionNumber -ProductVersionNumber -FileFlagsMask "
                                           "-CompanyName -ProductName -SpecialBuild " + (dir / name));
      EXPECT_EQ(out, "1.0.0.6\n2.5.0.1\n0x003f\nCorvex\nAtlas\nRelease Candidate\n");
    }
    VersionValue fixed;
    ASSERT_TRUE(VerQueryValue(*block, u"\\", &fixed));
    ASSERT_EQ(fixed.size, sizeof(VS_FIXEDFILEINFO));
    VS_FIXEDFILEINFO info;
    std::memcpy(&info, fixed.data, sizeof info);
    EXPECT_EQ(info.dwSignature, 0xFEEF04BDu);
    // Each half packs two 16-bit parts, the higher one first: 1,0 gives 0x00010000 and 0,6 gives
    // 0x00000006.
    EXPECT_EQ(info.dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(info.dwFileVersionLS, 0x00000006u);
    EXPECT_EQ(info.dwFileFlagsMask & info.dwFileFlags & VS_FF_PRERELEASE, VS_FF_PRERELEASE);
    VersionValue tr;
    ASSERT_TRUE(VerQueryValue(*block, u"\\VarFileInfo\\Translation", &tr));
    ASSERT_EQ(tr.size, 4u);
    // The translation is two little-endian words, language 0x0409 and code page 1200 (0x04B0).
    // Written together in hex they are the name of the string table, 040904b0.
    EXPECT_EQ(tr.data[0] | (tr.data[1] << 8), 0x0409);
    EXPECT_EQ(tr.data[2] | (tr.data[3] << 8), 0x04B0);
    // The table is written in lower case and found through upper case.
    EXPECT_EQ(Text(*block, u"\\StringFileInfo\\040904B0\\ProductName"), u"Atlas");
    EXPECT_EQ(Text(*block, u"\\stringfileinfo\\040904b0\\productname"), u"Atlas");
    EXPECT_EQ(Text(*block, u"\\StringFileInfo\\040904B0\\Comments"), u"");
    EXPECT_EQ(Text(*block, u"\\StringFileInfo\\040904B0\\Missing"), u"<none>");
  }
  // The import prints nothing when pefile is installed and an error when it is not, so empty
  // output means the check can run.
  if (testsupport::HaveTool("/usr/bin/python3") && testsupport::Run("/usr/bin/python3 -c 'import pefile' 2>&1").empty()) {
    const std::string out = testsupport::Run(
        "/usr/bin/python3 -c \"import pefile,sys; pe=pefile.PE(sys.argv[1]); f=pe.VS_FIXEDFILEINFO[0]; "
        "print(hex(f.FileVersionMS), hex(f.ProductVersionLS), hex(f.FileFlags)); "
        "print([(k.decode(), v.decode()) for fi in pe.FileInfo[0] if fi.Key == b'StringFileInfo' "
        "for st in fi.StringTable for k, v in st.entries.items()][2])\" " + (dir / "v64.dll"));
    EXPECT_EQ(out, "0x10000 0x1 0x2\n('ProductName', 'Atlas')\n");
  }
}

TEST_F(PeFixture, DamagedFilesGiveNoBlock) {
  const std::vector<uint8_t> good = testsupport::ReadFile(dir / "v32.dll");
  // Without this check every damaged case below could pass merely because the intact file is not
  // read either.
  ASSERT_TRUE(FindVersionBlockInPE(good.data(), good.size()));
  const uint32_t pe = good[0x3C] | (good[0x3D] << 8);
  // The signature and file header take 4 + 20 bytes, and a 32-bit optional header has 96 bytes
  // before its data directories of 8 bytes each; the resource entry is the third. The 64-bit
  // header has 112 bytes there, so this offset fits v32.dll only.
  const size_t rsrcDir = pe + 24 + 96 + 2 * 8;
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"header only", std::vector<uint8_t>(good.begin(), good.begin() + 0x40)});
  cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)});
  // Writes the value in little-endian order into a copy, so that each case carries a single kind
  // of damage.
  auto patched = [&](size_t at, uint32_t value) {
    std::vector<uint8_t> f = good;
    for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(value >> (8 * i));
    return f;
  };
  cases.push_back({"PE offset past the end", patched(0x3C, 0x7FFFFFF0)});
  cases.push_back({"resource RVA outside every section", patched(rsrcDir, 0x00FFFF00)});
  // The section count is the 16-bit word at pe + 6, after the 4-byte signature and the 2-byte
  // machine type. At 40 bytes a header, 0xFFFF sections would need about 2.6 MB.
  cases.push_back({"section count too large", [&] { auto f = good; f[pe + 6] = 0xFF; f[pe + 7] = 0xFF; return f; }()});
  // The block's own length beyond the resource.
  const auto block = *FindVersionBlockInPE(good.data(), good.size());
  // The block is stored unchanged in the file, so searching for its bytes gives its offset. Its
  // first word is its length.
  const auto at = std::search(good.begin(), good.end(), block.begin(), block.end()) - good.begin();
  cases.push_back({"block length beyond its resource", [&] { auto f = good; f[at] = 0xFF; f[at + 1] = 0xFF; return f; }()});
  for (const auto& c : cases) EXPECT_FALSE(FindVersionBlockInPE(c.file.data(), c.file.size())) << c.what;

  const std::string elf = testsupport::Run("command -v true | tr -d '\\n'");
  EXPECT_FALSE(GetFileVersionInfo(elf)) << "an ELF file without the section";
  EXPECT_FALSE(GetFileVersionInfo(dir.path())) << "a folder";
  EXPECT_FALSE(GetFileVersionInfo(dir / "missing"));
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  EXPECT_FALSE(GetFileVersionInfo(dir / "pipe")) << "a named pipe, without waiting for a writer";
}

TEST(VersionQuery, NodesNeverReadPastTheirBounds) {
  VersionBlockSpec spec = ScriptSpec();
  std::vector<uint8_t> block = BuildVersionBlock(spec);
  // Find the "Atlas" string node and claim 200 characters for its value.
  const std::u16string key = u"ProductName";
  std::vector<uint8_t> pattern;
  for (char16_t c : key) { pattern.push_back(uint8_t(c)); pattern.push_back(0); }
  const size_t keyAt = std::search(block.begin(), block.end(), pattern.begin(), pattern.end()) - block.begin();
  ASSERT_LT(keyAt, block.size());
  // Three 16-bit words stand before the key: node length, value length and type.
  const size_t node = keyAt - 6;
  std::vector<uint8_t> longValue = block;
  // The value length of a text counts characters, 6 for "Atlas" with its NUL. The claim of 200
  // runs past the node, and the text must still end where it should.
  longValue[node + 2] = 200;
  EXPECT_EQ(Text(longValue, u"\\StringFileInfo\\040904b0\\ProductName"), u"Atlas");
  // A child that claims more than its parent holds ends the search.
  std::vector<uint8_t> longChild = block;
  // The two bytes make a node length of 0x0FF0, or 4080 bytes, far more than the string table
  // holds.
  longChild[node] = 0xF0;
  longChild[node + 1] = 0x0F;
  EXPECT_EQ(Text(longChild, u"\\StringFileInfo\\040904b0\\ProductName"), u"<none>");
  // A key without its NUL inside the node.
  std::vector<uint8_t> noNul = block;
  // Eight bytes are the 6-byte node header and the first letter of the key, so the node ends
  // before any NUL.
  noNul[node] = 8;
  EXPECT_EQ(Text(noNul, u"\\StringFileInfo\\040904b0\\ProductName"), u"<none>");
  // Every prefix of a block queries without reading past it.
  for (size_t n = 0; n < block.size(); n += 7) {
    std::vector<uint8_t> cut(block.begin(), block.begin() + n);
    VersionValue v;
    if (VerQueryValue(cut, u"\\StringFileInfo\\040904b0\\Comments", &v)) {
      EXPECT_LE(v.data + v.size, cut.data() + cut.size());
    }
  }
}

TEST(ElfSection, OwnModuleCarriesItsBlock) {
  const auto block = GetFileVersionInfo("/proc/self/exe");
  ASSERT_TRUE(block);
  if (testsupport::HaveTool("objcopy")) {
    testsupport::ScratchDir dir;
    int status = 0;
    // The path names our process id because /proc/self inside the command would mean objcopy
    // itself. An output file is given since objcopy otherwise writes back to its input.
    testsupport::Run("objcopy --dump-section " + std::string(kVersionBlockSection) + "=" + (dir / "section.bin") +
                     " /proc/" + std::to_string(getpid()) + "/exe " + (dir / "copy"), &status);
    ASSERT_EQ(status, 0);
    // A sanitizer build may pad the section after the block.
    auto section = testsupport::ReadFile(dir / "section.bin");
    ASSERT_GE(section.size(), block->size());
    section.resize(block->size());
    EXPECT_EQ(section, *block);
  }
  VersionValue fixed;
  ASSERT_TRUE(VerQueryValue(*block, u"\\", &fixed));
  ASSERT_EQ(fixed.size, 52u);
  VS_FIXEDFILEINFO info;
  std::memcpy(&info, fixed.data, sizeof info);
  EXPECT_EQ(info.dwProductVersionMS, 0x00020005u);
  EXPECT_EQ(info.dwProductVersionLS, 0x00000001u);
  EXPECT_EQ(info.dwFileFlags, 0x2u);
  EXPECT_EQ(Text(*block, u"\\StringFileInfo\\040904B0\\CompanyName"), u"Corvex");
  EXPECT_EQ(Text(*block, u"\\StringFileInfo\\040904B0\\FileVersion"), u"2, 5, 0, 1");
  EXPECT_EQ(Text(*block, u"\\StringFileInfo\\040904B0\\Comments"), u"");
}

}  // namespace
