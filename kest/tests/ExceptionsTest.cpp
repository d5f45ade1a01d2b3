// The library's exceptions in buffers and message boxes, and the console of
// the diagnostics.
#include <sys/stat.h>

#include "KestTest.h"
#include "kest/Console.h"
#include "kest/Exceptions.h"

using namespace kesttest;

namespace {

// Checks how an exception's text is cut to a caller's buffer and to the message box, and that a
// console object leaves stdout as it was. The boxes are caught by the base fixture's sink, so
// nothing waits for a click.
class ExceptionsTest : public KestTest {};

TEST_F(ExceptionsTest, BufferSizesAtTheEdges) {
  const Kest::CGenericException e(u"Cannot open", u"x.log");
  const std::u16string full = u"Error : Cannot open (x.log).";
  char16_t buffer[64];
  for (char16_t& c : buffer) c = u'#';
  // A value other than 0, so that the 0 expected after success must have been written by the call.
  unsigned help = 7;
  // No room at all: nothing is produced and nothing is written.
  EXPECT_FALSE(e.GetErrorMessage(buffer, 0, &help));
  EXPECT_EQ(buffer[0], u'#');
  EXPECT_FALSE(e.GetErrorMessage(nullptr, 8, &help));
  // The size counts the closing null. The full text has 28 characters: size 8 leaves the 7 of
  // "Error :", 28 loses the final full stop, and 29 is the first that holds everything.
  const struct {
    unsigned size;
    std::u16string text;
  } cases[] = {{1, u""}, {8, u"Error :"}, {static_cast<unsigned>(full.size()), full.substr(0, full.size() - 1)},
               {static_cast<unsigned>(full.size() + 1), full}, {64, full}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    help = 7;
    ASSERT_TRUE(e.GetErrorMessage(buffer, c.size, &help));
    EXPECT_EQ(std::u16string(buffer), c.text);
    EXPECT_EQ(help, 0u);
  }
}

TEST_F(ExceptionsTest, ReportShowsTheTextCutAt511Characters) {
  Kest::G_sApplicationName = u"Welcome";
  const std::u16string longDetail(600, u'd');
  Kest::CGenericException(u"Unable to retrieve net statistics", u"").ReportError();
  Kest::CGenericException(u"Cannot open", longDetail).ReportError();
  // The name is global, so it is cleared before a failing assertion can leave the test.
  Kest::G_sApplicationName.clear();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Error : Unable to retrieve net statistics.");
  EXPECT_EQ(boxes[0].caption, "Welcome");
  // The opening takes 21 characters, so 490 of the 600 d's remain. Cutting after the conversion is
  // right because the text is plain ASCII.
  const std::string expected = N(u"Error : Cannot open (" + longDetail + u").").substr(0, 511);
  EXPECT_EQ(boxes[1].text, expected);
}

TEST_F(ExceptionsTest, ConsoleLeavesTheStandardStreamsAlone) {
  struct stat before {}, after {};
  ASSERT_EQ(fstat(fileno(stdout), &before), 0);
  FILE* const out = stdout;
  {
    Kest::CGUIConsole console;
    EXPECT_FALSE(console.allocated());
  }
  ASSERT_EQ(fstat(fileno(stdout), &after), 0);
  EXPECT_EQ(stdout, out);
  // Inode and device together identify the open file; a redirected stdout would show another pair.
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_dev, after.st_dev);
}

}  // namespace
