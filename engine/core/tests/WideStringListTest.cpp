// Wide string lists: line splitting, joined and prefixed texts, values after a key.
#include "engine/core/WideStringList.h"

#include <gtest/gtest.h>

#include "platform/vcl/Exception.h"

using namespace xls;

TEST(WideStringList, SetTextSplitsLines) {
  // Two adjacent break characters count as one break, even two equal ones: in "a\n\n\nb" the first
  // pair ends "a" and the third \n ends an empty line. A break at the end of the text adds no
  // further line.
  const std::pair<std::u16string, std::vector<std::u16string>> cases[] = {
      {u"a\r\nb", {u"a", u"b"}},
      {u"a\r\rb", {u"a", u"b"}},
      {u"a\n", {u"a"}},
      {u"", {}},
      {u"a\n\nb", {u"a", u"b"}},
      {u"a\n\n\nb", {u"a", u"", u"b"}},
      {u"x\u2028y\u000Bz", {u"x", u"y", u"z"}},
      {u"\n", {u""}},
  };
  // The count is asserted first, so a short list stops the test before Get is called with a bad
  // index.
  for (const auto& [text, lines] : cases) {
    TXLSWideStringList l;
    l.SetText(text);
    ASSERT_EQ(l.Count(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(l.Get(i), lines[i]);
  }
}

// Empty items keep their line, and the last line also ends in \r\n.
TEST(WideStringList, TextAndPrefixedText) {
  TXLSValueWideStringList l;
  l.Add(u"a");
  l.Add(u"");
  l.Add(u"b");
  EXPECT_EQ(l.GetText(), u"a\r\n\r\nb\r\n");
  EXPECT_EQ(l.GetPrefixedText(u"Module="), u"Module= a\r\nModule= \r\nModule= b\r\n");
  EXPECT_EQ(l.Separator, u'=');
  EXPECT_THROW(l.Get(3), vcl::EListError);
}

TEST(WideStringList, AddAfterSpace) {
  // A value that trims to nothing is still added, as an empty string.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"key  value ", u"value"}, {u" x", u" x"}, {u"novalue", u"novalue"}, {u" a b", u"a b"}, {u"k \t", u""},
  };
  // A new list for each case keeps the returned index at 0.
  for (const auto& [in, out] : cases) {
    TXLSWideStringList l;
    EXPECT_EQ(l.AddAfterSpace(in), 0u);
    EXPECT_EQ(l.Get(0), out) << std::string(in.begin(), in.end());
  }
}
