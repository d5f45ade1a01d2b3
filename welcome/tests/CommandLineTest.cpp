// Command-line parsing: the context path, the print flag, flags ignored.
#include <gtest/gtest.h>

#include "welcome/CommandLine.h"
#include "win/Unicode.h"

namespace {

using welcome::CCommandLineInfo;

// Runs the parser over a table of argument lists and compares the file name and the shell command
// it leaves in the info object. The rows cover flags before and after the path, unknown flags and
// a second file name, which does not replace the first.
TEST(CommandLineTest, ContextPathAndPrintFlag) {
  struct Case {
    std::vector<std::u16string> args;
    // Empty when no path was given, as for "/p" alone, a result that InitInstance answers with a
    // message instead of the dialog.
    const char* file;
    CCommandLineInfo::ShellCommand command;
  } cases[] = {
      {{}, "", CCommandLineInfo::FileNew},
      {{u"/opt/p/ctx.txt"}, "/opt/p/ctx.txt", CCommandLineInfo::FileOpen},
      {{u"/p", u"/opt/p/ctx.txt"}, "/opt/p/ctx.txt", CCommandLineInfo::FilePrint},
      {{u"/P", u"/opt/p/ctx.txt"}, "/opt/p/ctx.txt", CCommandLineInfo::FilePrint},
      {{u"/opt/p/ctx.txt", u"-p"}, "/opt/p/ctx.txt", CCommandLineInfo::FilePrint},
      {{u"/p"}, "", CCommandLineInfo::FilePrint},
      // "/p..." paths are paths: only the parser's own flag names are flags.
      {{u"/pt", u"/p/ctx.txt", u"printer"}, "/p/ctx.txt", CCommandLineInfo::FilePrintTo},
      {{u"/p/ctx.txt"}, "/p/ctx.txt", CCommandLineInfo::FileOpen},
      {{u"/Embedding", u"/DDE", u"/Automation", u"ctx.txt"}, "ctx.txt", CCommandLineInfo::FileDDE},
      {{u"-nosuchflag", u"/RegServer", u"a.txt", u"b.txt"}, "a.txt", CCommandLineInfo::AppRegister},
      {{u"/unregserver"}, "", CCommandLineInfo::AppUnregister},
      {{u"-", u"ctx.txt"}, "ctx.txt", CCommandLineInfo::FileOpen},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += win::ToUtf8(a) + " ";
    SCOPED_TRACE(joined);
    // Made anew for each row, so no name or command carries over from the row before.
    CCommandLineInfo info;
    welcome::ParseCommandLine(c.args, info);
    EXPECT_EQ(win::ToUtf8(info.m_strFileName), c.file);
    EXPECT_EQ(info.m_nShellCommand, c.command);
  }
}

}  // namespace
