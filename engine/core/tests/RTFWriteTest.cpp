// RTF documents of cell text with font runs.
#include "engine/core/RTFWrite.h"

#include "platform/vcl/Exception.h"

#include <gtest/gtest.h>

using namespace xls;

namespace {

// Supplies font 0, the one the document starts in. Tests add further fonts as runs, whose Index is
// the zero-based character where they take over. Bold is set so that \b1 tells this font from the
// later ones.
TRTFWriter Writer(const std::u16string& text) {
  TRTFWriter w;
  w.Text = text;
  TIndexFont& f = w.Fonts.AddFont();
  f.Font.Name = u"Arial";
  f.Font.Size = 10;
  f.Font.Bold = true;
  return w;
}

}  // namespace

TEST(RTFWriter, OneRunDocumentIsExact) {
  // \fs counts half points, so size 10 becomes \fs20. One font gives two colour entries, because
  // entry 0 is written ahead of the fonts' own.
  EXPECT_EQ(Writer(u"Hello").WriteRTF(),
            "{\\rtf1\\ansi \\ansicpg1252{\\fonttbl{\\f0\\fnil Arial}}{\\colortbl\\red0\\green0\\blue0;"
            "\\red0\\green0\\blue0;}{\\info}\\plain \\f0\\fs20\\b1\\i0\\ul0 Hello}");
  EXPECT_NE(Writer(u"x").WriteRTF().find("\\ul0 x}"), std::string::npos);
}

TEST(RTFWriter, EncodesText) {
  const std::pair<std::u16string, std::string> cases[] = {
      {u"a{b}", "a\\{b\\}"},   {u"\u00E9", "\\'e9"},      {u"\u4E2D", "\\u20013?"},
      {u"\uFF01", "\\u-255?"}, {u"\u8000", "\\u-32768?"}, {u"a\tb\nc\\", "a\\tab b\\par c\\\\"},
      {u"\u0100", "\\u256?"},  {u"\u007F", "\x7F"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(TRTFWriter::EncodeText(in), out);
}

TEST(RTFWriter, RunsGetTheirFontsAndColourNumbers) {
  TRTFWriter w = Writer(u"aaBBcc");
  TIndexFont& red = w.Fonts.AddFont();
  red.Font.Name = u"Times";
  red.Font.Color = 0x0000FF;  // red in the low byte
  red.Index = 2;
  TIndexFont& plain = w.Fonts.AddFont();
  plain.Font.Name = u"Courier";
  plain.Font.Size = 10.5;
  plain.Index = 4;
  const std::string rtf = w.WriteRTF();
  // Entry 0, then one entry per font in list order: Arial 1, Times 2, Courier 3. Red is therefore
  // \cf2 below.
  EXPECT_NE(rtf.find("\\red0\\green0\\blue0;\\red0\\green0\\blue0;\\red255\\green0\\blue0;\\red0\\green0\\blue0;}"),
            std::string::npos)
      << rtf;
  // Index 2 and 4 cut the text into aa, BB and cc; size 10.5 doubles to \fs21. The black run
  // writes \cf without a number.
  EXPECT_NE(rtf.find("\\b1\\i0\\ul0 aa\\f1\\fs20\\b0\\i0\\ul0\\cf2 BB\\f2\\fs21\\b0\\i0\\ul0\\cf cc}"), std::string::npos) << rtf;
}

// A run at the first character, or two runs at one position: the later font
// applies from there.
TEST(RTFWriter, RunAtTheFirstCharacterAppliesFromIt) {
  TRTFWriter w = Writer(u"Bold plain");
  TIndexFont& first = w.Fonts.AddFont();
  first.Font.Name = u"Times";
  first.Font.Color = 0x0000FF;
  first.Index = 0;
  TIndexFont& second = w.Fonts.AddFont();
  second.Font.Bold = false;
  second.Index = 4;
  TIndexFont& again = w.Fonts.AddFont();
  again.Font.Italic = true;
  again.Index = 4;
  const std::string rtf = w.WriteRTF();
  // Both runs at 4 are written in list order, so \f3 wins. Of the two spaces before "plain", the
  // first ends \cf and the second is text.
  EXPECT_NE(rtf.find("\\plain \\f0\\fs20\\b1\\i0\\ul0\\f1\\fs20\\b0\\i0\\ul0\\cf2 Bold\\f2\\fs20\\b0\\i0\\ul0\\cf"
                     "\\f3\\fs20\\b0\\i1\\ul0\\cf  plain}"),
            std::string::npos)
      << rtf;
}

TEST(RTFWriter, NoFontsIsAnError) {
  TRTFWriter w;
  w.Text = u"x";
  try {
    w.WriteRTF();
    FAIL();
  } catch (const vcl::Exception& e) {
    EXPECT_STREQ(e.what(), "No fonts in RTF");
  }
}

// Names and positions come from the file: a name cannot close the font
// table or add control words, and a run past the text adds nothing.
TEST(RTFWriter, FileValuesCannotBreakTheDocument) {
  TRTFWriter w = Writer(u"abc");
  // The semicolon would end the font table entry, so it is dropped, while braces and backslash are
  // escaped.
  w.Fonts.GetFont(0).Font.Name = u"Evil;}{\\object";
  TIndexFont& late = w.Fonts.AddFont();
  late.Index = 1000;
  TIndexFont& early = w.Fonts.AddFont();
  early.Index = -5;
  const std::string rtf = w.WriteRTF();
  EXPECT_NE(rtf.find("{\\f0\\fnil Evil\\}\\{\\\\object}"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find(" abc\\f1"), std::string::npos) << rtf;
  EXPECT_EQ(rtf.substr(rtf.size() - 1), "}");
  // Skips the character after each backslash, so escaped braces don't count. Depth may reach 0
  // only at the last character; a final balance alone would miss a group closed early and
  // reopened.
  int depth = 0;
  for (size_t i = 0; i < rtf.size(); ++i) {
    if (rtf[i] == '\\') ++i;
    else if (rtf[i] == '{') ++depth;
    else if (rtf[i] == '}') --depth;
    EXPECT_GE(depth, i + 1 < rtf.size() ? 1 : 0) << "group closed early at " << i;
  }
  EXPECT_EQ(depth, 0);
}
