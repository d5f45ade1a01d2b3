// Version blocks read back: sub-block lookup, the string table named by the
// first translation, the kind of file, the flags, and damaged blocks.
#include "qevxls/qevVersion.h"

#include "platform/testsupport/TestSupport.h"
#include "platform/win/VersionResource.h"

#include <gtest/gtest.h>

#include <string>

using namespace qev;

namespace {

// Base block that the tests build on. Language 0x0405 and code page 0x04E2 give the string table
// its name, 040504e2. A test that needs a variation changes fields of its own copy, so an edit
// here shifts expectations in several tests.
win::VersionBlockSpec Spec() {
  win::VersionBlockSpec s;
  s.language = 0x0405;
  s.codePage = 0x04E2;
  s.fileType = 2;
  // The mask lets the six low flag bits count, and of these 0x03 sets just the two read back as
  // Debug and PreRelease.
  s.fileFlagsMask = 0x3F;
  s.fileFlags = 0x03;
  s.strings = {{u"CompanyName", u"Firma"},          {u"FileDescription", u"Popis"},
               {u"FileVersion", u"1.2.3.4"},        {u"InternalName", u"int"},
               {u"LegalCopyright", u"(c) \u010C"},  {u"LegalTrademarks", u"tm"},
               {u"OriginalFilename", u"orig.so"},   {u"ProductName", u"Prod"},
               {u"ProductVersion", u"5.6"},         {u"Comments", u"note"},
               {u"PrivateBuild", u"pb"},            {u"SpecialBuild", u"sb"}};
  return s;
}

}  // namespace

TEST(VersionReader, ReadsStringsUnderTheFirstTranslation) {
  const auto block = win::BuildVersionBlock(Spec());
  const TFileVersionInfo v = VersionInfoOfBlock(block);
  EXPECT_EQ(v.CompanyName, "Firma");
  EXPECT_EQ(v.FileDescription, "Popis");
  EXPECT_EQ(v.FileVersion, "1.2.3.4");
  EXPECT_EQ(v.InternalName, "int");
  EXPECT_EQ(v.LegalCopyRight, "(c) ?");  // not in the ANSI code page
  EXPECT_EQ(v.LegalTradeMarks, "tm");
  EXPECT_EQ(v.OriginalFileName, "orig.so");
  EXPECT_EQ(v.ProductName, "Prod");
  EXPECT_EQ(v.ProductVersion, "5.6");
  EXPECT_EQ(v.Comments, "note");
  EXPECT_EQ(v.PrivateBuild, "pb");
  EXPECT_EQ(v.SpecialBuild, "sb");
  EXPECT_EQ(v.KindOfFile, "DLL");
  EXPECT_TRUE(v.Debug);
  EXPECT_TRUE(v.PreRelease);
  EXPECT_FALSE(v.Patched || v.PrivateBuildFlag || v.InfoInferred || v.SpecialBuildFlag);

  TVersionValue s;
  // The block stores this key as LegalCopyright, so finding it here shows that lookup ignores
  // letter case.
  EXPECT_TRUE(QueryVersionValue(block, u"\\StringFileInfo\\040504e2\\LegalCopyRight", s));
  EXPECT_FALSE(QueryVersionValue(block, u"\\StringFileInfo\\040904b0\\LegalCopyRight", s));
}

TEST(VersionReader, StringTableOfAnotherTranslationIsNotRead) {
  win::VersionBlockSpec spec = Spec();
  // The strings now sit in a table that the translation does not name, so they come back empty.
  // The kind of file does not depend on that table and is still read.
  spec.stringTableName = u"040904b0";
  const TFileVersionInfo v = VersionInfoOfBlock(win::BuildVersionBlock(spec));
  EXPECT_EQ(v.CompanyName, "");
  EXPECT_EQ(v.KindOfFile, "DLL");
}

TEST(VersionReader, FlagsNeedTheMask) {
  win::VersionBlockSpec spec = Spec();
  // Flags 0x3F under mask 0x01 leave 0x01, so Debug alone survives.
  spec.fileFlagsMask = 0x01;
  spec.fileFlags = 0x3F;
  const TFileVersionInfo v = VersionInfoOfBlock(win::BuildVersionBlock(spec));
  EXPECT_TRUE(v.Debug);
  EXPECT_FALSE(v.PreRelease || v.Patched || v.SpecialBuildFlag);
}

TEST(VersionReader, KindOfFile) {
  // Subtypes matter for types 3, 4 and 5: an unlisted driver or font subtype gives empty text, and
  // type 5 prints its subtype as eight hex digits.
  const struct {
    uint32_t type, subtype;
    const char* text;
  } cases[] = {
      {0, 9, "Unknown"},          {1, 0, "Application"},        {2, 0, "DLL"},
      {3, 1, "Printer Driver"},   {3, 8, "InstallableDriver"},  {3, 10, "Communications Driver"},
      {3, 11, ""},                {4, 3, "Truetype Font"},      {4, 4, ""},
      {5, 0x1234, "Virtual Defice Identifier = 00001234"},      {6, 0, ""},
      {7, 0, "Static-link Library"}, {8, 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(KindOfFileText(c.type, c.subtype), c.text) << c.type << "/" << c.subtype;
}

// Every length of the block is a claim: cut it, or make a node claim more
// than its parent holds, and the reader gives empty fields without reading
// past the block (AddressSanitizer builds see any over-read).
TEST(VersionReader, DamagedBlocksGiveEmptyFields) {
  const auto good = win::BuildVersionBlock(Spec());
  for (size_t cut = 0; cut < good.size(); cut += 7) {
    // A separate copy ends where the cut is, so a read beyond it leaves the vector's data instead
    // of landing in the rest of the good block.
    std::vector<uint8_t> b(good.begin(), good.begin() + long(cut));
    b.shrink_to_fit();
    VersionInfoOfBlock(b);
  }
  // Puts 0xFFFF into one 16-bit word at a time, on a fresh copy, so each length field is hit in
  // some round. These calls only have to return.
  for (size_t at = 0; at + 1 < good.size(); at += 2) {
    std::vector<uint8_t> b = good;
    b[at] = 0xFF;
    b[at + 1] = 0xFF;
    VersionInfoOfBlock(b);
  }
  std::vector<uint8_t> lying = good;
  lying[0] = 0xFF;
  lying[1] = 0xFF;  // the root claims more than the block holds
  const TFileVersionInfo v = VersionInfoOfBlock(lying);
  EXPECT_EQ(v.CompanyName, "");
  EXPECT_EQ(v.KindOfFile, "");
}

TEST(VersionReader, FileWithoutBlockHasOnlyItsType) {
  const TFileVersionInfo v = GetFileVersionInfo(testsupport::SourcePath("qevxls/tests/data/make-fixtures.py"));
  EXPECT_EQ(v.FileType, "PY File");
  EXPECT_EQ(v.CompanyName, "");
  EXPECT_EQ(v.KindOfFile, "");
  EXPECT_EQ(ShellTypeName("/a/b.c/noext"), "File");
  // The 90-letter extension plus " File" would make 95 characters; the result is cut to 79.
  EXPECT_EQ(ShellTypeName("/x/" + std::string(100, 'a') + "." + std::string(90, 'e')).size(), 79u);
}
