// Cell text to Windows code pages, checked against Python's own codecs.
#include "qevxls/AnsiText.h"

#include "platform/testsupport/TestSupport.h"
#include "platform/win/Unicode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace qev;

namespace {

// What Python's codec gives for the composed text with '?' for the rest.
std::string PythonBytes(const std::u16string& text, unsigned cp) {
  const std::string utf8 = win::ToUtf8(text);
  std::string hex;
  // Hex digits carry the text through the shell without quoting or encoding trouble: U+00E9
  // travels as "c3a9".
  for (unsigned char c : utf8) {
    char b[4];
    std::snprintf(b, sizeof b, "%02x", c);
    hex += b;
  }
  // The script composes the text first and then drops the combining marks that remain, except one
  // at the very start. Characters the page lacks become '?'.
  const std::string cmd = "/usr/bin/python3 -c \"import sys,unicodedata;t=unicodedata.normalize('NFC',bytes.fromhex('" +
                          hex + "').decode());t=''.join(c for i,c in enumerate(t) if not (i and unicodedata.category(c)=='Mn'));"
                          "sys.stdout.write(t.encode('cp" + std::to_string(cp) + "','replace').hex())\"";
  const std::string out = testsupport::Run(cmd);
  std::string bytes;
  // Turns each pair of digits back into a byte; the bound skips an unpaired last character, and
  // empty output gives an empty string.
  for (size_t i = 0; i + 1 < out.size(); i += 2) bytes += char(std::stoi(out.substr(i, 2), nullptr, 16));
  return bytes;
}

}  // namespace

TEST(AnsiText, MatchesPythonCodecs) {
  const std::u16string texts[] = {
      u"Z\u00FCrich \u2013 \u0141\u00F3d\u017A \u0109 \u4E2D \u20AC",
      u"e\u0301 a\u0308 o\u0323\u0302",  // composed where a precomposed character exists
      u"x\u0301\u0302y",                  // marks without a composed form are dropped
      u"\u0393\u03B5\u03B9\u03AC",
      u"\u041F\u0440\u0438\u0432\u0435\u0442",
  };
  // Each text runs against each page, and the page number is printed on failure.
  for (unsigned cp : {1250u, 1251u, 1252u, 1253u, 437u, 850u})
    for (const auto& t : texts) EXPECT_EQ(WideToCodePage(t, cp), PythonBytes(t, cp)) << cp;
}

TEST(AnsiText, RefusedAndUnknownCodePagesGiveNothing) {
  EXPECT_EQ(WideToCodePage(u"abc", 65001), "");
  EXPECT_EQ(WideToCodePage(u"abc", 65000), "");
  EXPECT_EQ(WideToCodePage(u"abc", 12345), "");
  EXPECT_EQ(WideToCodePage(u"", 1252), "");
  EXPECT_EQ(WideToCodePage(u"abc", 0x10000 + 1252), "abc");  // only the low 16 bits count
  // The UTF-16 and UTF-32 page numbers are refused like the UTF-7 and UTF-8 ones above.
  for (unsigned cp : {1200u, 1201u, 12000u, 12001u}) EXPECT_EQ(WideToCodePage(u"Z\u00FCrich", cp), "") << cp;
}

TEST(AnsiText, AliasesNameTheProcessPages) {
  const std::u16string text = u"Z\u00FCrich \u2013 \u00E9t\u00E9";
  // Here 0 and 3 stand for the ANSI page, 1252, and 1 for the OEM page, 437.
  EXPECT_EQ(WideToCodePage(text, 0), PythonBytes(text, 1252));
  EXPECT_EQ(WideToCodePage(text, 3), PythonBytes(text, 1252));
  EXPECT_EQ(WideToCodePage(text, 1), PythonBytes(text, 437));
  // The hex escape ends at 'r', which is no hex digit, so 9F is a single byte.
  EXPECT_EQ(WideToCodePage(u"Z\u00FCrich", 2), "Z\x9Frich");  // Mac Roman
}
