// Kest::Format: the Windows run time's printf rules on wide strings.
#include "kest/Format.h"

#include <gtest/gtest.h>

#include "win/Unicode.h"

namespace {

// Formats each row while the table is built and then compares it with the text wanted. The
// arguments carry their own types, so narrow and wide strings mix freely and a wrong or missing
// argument gives 0 or nothing.
TEST(Format, FollowsTheWindowsRunTimeRules) {
  using Kest::Format;
  // Some rows need working out: %hu keeps 16 bits, so 65536 + 7 prints 7. A width of -3 from the
  // arguments means width 3 aligned left, and a precision of -1 counts as none, so "abc" stays
  // whole.
  struct Case {
    std::u16string got, want;
  } cases[] = {
      {Format(u"%s::%s=%s", u"OS", std::u16string(u"ProductName"), "Debian"), u"OS::ProductName=Debian"},
      {Format(u"%hs|%S|%ls", "narrow", "also", u"wide"), u"narrow|also|wide"},
      {Format(u"%04hX%04hX", 0x409, 0x4B0), u"040904B0"},
      {Format(u"%hu.%hu", 65535, 1), u"65535.1"},
      {Format(u"%hu", 65536 + 7), u"7"},
      {Format(u"(%Id)", size_t{3}), u"(3)"},
      {Format(u"%I64d %I32u %lld", -5LL, 7u, 9LL), u"-5 7 9"},
      {Format(u"%lu", 4294967295ul), u"4294967295"},
      {Format(u"[%5s][%-5s][%.2s]", u"ab", u"ab", u"abc"), u"[   ab][ab   ][ab]"},
      {Format(u"[%*d][%-*d][%*d][%.*s]", 4, 7, 3, 1, -3, 2, -1, u"abc"), u"[   7][1  ][2  ][abc]"},
      {Format(u"%08.3f %e %g", 3.14159, 1.5, 0.25), u"0003.142 1.500000e+00 0.25"},
      {Format(u"%c%C", u'\u00e9', 'x'), u"\u00e9x"},
      {Format(u"%x %X %o %#x", 255, 255, 8, 255), u"ff FF 10 0xff"},
      {Format(u"100%%"), u"100%"},
      // Missing and mismatched arguments print, they never read memory.
      {Format(u"%s|%d|%s"), u"|0|"},
      {Format(u"%d %s", u"text", 42), u"0 42"},
      {Format(u"%q %"), u"%q %"},
      {Format(u"\U0001F600 %s", u"\U0001F600"), u"\U0001F600 \U0001F600"},
  };
  // Both sides become UTF-8 so that a failure prints readable text.
  for (const auto& c : cases) EXPECT_EQ(win::ToUtf8(c.got), win::ToUtf8(c.want));
}

}  // namespace
