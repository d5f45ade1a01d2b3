// Tests of the Windows code pages: single-byte tables against Python's codecs,
// a multi-byte page, unmappable characters, and upper-casing.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/testsupport/TestSupport.h"
#include "platform/win/CodePage.h"

using namespace win;

namespace {
std::string Python(const std::string& script) { return testsupport::Run("/usr/bin/python3 -c '" + script + "'"); }
}  // namespace

TEST(CodePage, SingleBytePagesMatchPython) {
  for (unsigned cp : {1250u, 1251u, 1252u, 1253u, 437u}) {
    std::string theirs = Python("import sys\nfor b in range(256): print(ord(bytes([b]).decode(\"cp" +
                                std::to_string(cp) + "\", errors=\"replace\")))");
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    std::u16string ours = MultiByteToWide(all, cp);
    ASSERT_EQ(ours.size(), 256u);
    std::istringstream in(theirs);
    for (int b = 0; b < 256; ++b) {
      unsigned expect;
      ASSERT_TRUE(in >> expect) << cp;
      // Windows gives 1252's five undefined bytes as C1 controls.
      if (cp == 1252 && expect == 0xFFFD) expect = static_cast<unsigned>(b);
      EXPECT_EQ(ours[b], expect) << "cp" << cp << " byte " << b;
    }
    std::u16string defined;
    for (char16_t c : ours)
      if (c != 0xFFFD) defined.push_back(c);
    EXPECT_EQ(MultiByteToWide(WideToMultiByte(defined, cp), cp), defined) << cp;
  }
  EXPECT_EQ(MultiByteToWide("\x80\xe9"), u"\u20ac\u00e9");  // the ANSI page is 1252
  EXPECT_EQ(WideToMultiByte(u"a\u4e2d\u00e9"), "a?\xe9");
}

// The pages that Excel 5.0 and older files name: every byte reads as Python's
// codec reads it, and every character read writes back to its byte.
TEST(CodePage, PagesOfOldWorkbooks) {
  struct Page {
    unsigned Cp;
    const char* Codec;
  };
  const Page pages[] = {{874, "cp874"},          {1250, "cp1250"},     {1251, "cp1251"},       {1252, "cp1252"},
                        {1253, "cp1253"},        {1254, "cp1254"},     {1255, "cp1255"},       {1256, "cp1256"},
                        {1257, "cp1257"},        {1258, "cp1258"},     {10000, "mac_roman"},   {10007, "mac_cyrillic"},
                        {10029, "mac_latin2"}};
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  for (const Page& p : pages) {
    std::istringstream in(Python("import sys\nfor b in range(256): print(ord(bytes([b]).decode(\"" +
                                 std::string(p.Codec) + "\", errors=\"replace\")))"));
    std::u16string ours = MultiByteToWide(all, p.Cp);
    ASSERT_EQ(ours.size(), 256u) << p.Cp;
    for (int b = 0; b < 256; ++b) {
      unsigned expect;
      ASSERT_TRUE(in >> expect) << p.Cp;
      if (p.Cp == 1252 && expect == 0xFFFD) expect = static_cast<unsigned>(b);
      // Where Apple's later tables differ from the Windows pages: the increment
      // sign, the logo in the private area, the euro in place of the currency sign.
      if (p.Cp == 10000 && (b == 0xC6 || b == 0xF0)) continue;
      if (p.Cp == 10007 && b == 0xFF) continue;
      EXPECT_EQ(ours[b], expect) << "page " << p.Cp << " byte " << b;
      if (ours[b] != 0xFFFD) {
        EXPECT_EQ(WideToMultiByte(std::u16string(1, ours[b]), p.Cp), all.substr(b, 1)) << p.Cp;
      }
    }
  }
  // A precomposed Vietnamese letter is written as its letter and combining mark.
  EXPECT_EQ(WideToMultiByte(u"\u1EA0 \u1EDD", 1258), "A\xF2 \xF5\xCC");
  EXPECT_EQ(MultiByteToWide(std::string("Vi\xD2\xEAt"), 1258), u"Vi\u0309\u00EAt");
  // The far-eastern Mac pages read as the encodings they are built on.
  EXPECT_EQ(MultiByteToWide(WideToMultiByte(u"\u65e5\u672c", 10001), 10001), u"\u65e5\u672c");
  EXPECT_EQ(WideToMultiByte(u"\u4e2d", 10008), WideToMultiByte(u"\u4e2d", 936));
  EXPECT_EQ(MultiByteToWide(std::string("\xCA\xC0"), 10079), u"\u00A0\u00BF");
}

TEST(CodePage, MultiBytePage) {
  std::u16string text = u"\u65e5\u672c a";
  std::string sjis = WideToMultiByte(text, 932);
  EXPECT_EQ(sjis, Python("import sys\nsys.stdout.buffer.write(\"\\u65e5\\u672c a\".encode(\"cp932\"))"));
  EXPECT_EQ(MultiByteToWide(sjis, 932), text);
  EXPECT_EQ(MultiByteToWide(std::string("a\x82", 2), 932), u"a\uFFFD");  // cut in the middle
}

TEST(CodePage, UpperCase) {
  EXPECT_EQ(UpperCaseWide(u"workbook \u00e9\u00ff\u0444\u03c9"), u"WORKBOOK \u00c9\u0178\u0424\u03a9");
  EXPECT_EQ(UpperCaseWide(u"\u00df"), u"\u00df");  // no one-unit upper case
  EXPECT_EQ(UpperCaseAnsi("abc\xe9"), "ABC\xc9");
}
