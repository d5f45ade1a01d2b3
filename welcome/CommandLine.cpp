// Command-line parsing of the launcher.
#include "welcome/CommandLine.h"

#include "win/Unicode.h"

namespace welcome {

namespace {

// Turns the launcher's arguments into a CCommandLineInfo, one at a time and in order.
// ParseCommandLine hands each to ParseFlag, without its leading character, or to ParseParam. Both
// write to the same info, so order matters: a parameter after the file name is kept only if pt
// came before it.
bool KnownFlag(std::u16string_view name) {
  // Must list the names ParseFlag compares; one added only there would work with a dash but not
  // with a slash.
  static const char16_t* const kFlags[] = {u"p",          u"pt",       u"dde",        u"embedding", u"automation",
                                           u"register",   u"regserver", u"unregister", u"unregserver"};
  for (const char16_t* f : kFlags)
    if (win::EqualsNoCase(name, f)) return true;
  return false;
}

// The last command wins, while embedding and automation set their own fields and leave the command
// alone.
void ParseFlag(std::u16string_view flag, CCommandLineInfo& info) {
  if (win::EqualsNoCase(flag, u"pt")) {
    info.m_nShellCommand = CCommandLineInfo::FilePrintTo;
  } else if (win::EqualsNoCase(flag, u"p")) {
    info.m_nShellCommand = CCommandLineInfo::FilePrint;
  } else if (win::EqualsNoCase(flag, u"register") || win::EqualsNoCase(flag, u"regserver")) {
    info.m_nShellCommand = CCommandLineInfo::AppRegister;
  } else if (win::EqualsNoCase(flag, u"unregister") || win::EqualsNoCase(flag, u"unregserver")) {
    info.m_nShellCommand = CCommandLineInfo::AppUnregister;
  } else if (win::EqualsNoCase(flag, u"dde")) {
    info.m_nShellCommand = CCommandLineInfo::FileDDE;
  } else if (win::EqualsNoCase(flag, u"embedding")) {
    info.m_bRunEmbedded = true;
  } else if (win::EqualsNoCase(flag, u"automation")) {
    info.m_bRunAutomated = true;
  }
}

// With /pt a.dir P D O, the four parameters become file, printer, driver and port; a fifth is
// dropped.
void ParseParam(const std::u16string& param, CCommandLineInfo& info) {
  if (info.m_strFileName.empty()) {
    info.m_strFileName = param;
  } else if (info.m_nShellCommand == CCommandLineInfo::FilePrintTo) {
    if (info.m_strPrinterName.empty()) info.m_strPrinterName = param;
    else if (info.m_strDriverName.empty()) info.m_strDriverName = param;
    else if (info.m_strPortName.empty()) info.m_strPortName = param;
  }
}

}  // namespace

void ParseCommandLine(const std::vector<std::u16string>& args, CCommandLineInfo& info) {
  for (const auto& arg : args) {
    const bool dash = !arg.empty() && arg[0] == u'-';
    // For /home/a.dir the name looked up is home/a.dir, which is no flag, so the path stays a
    // parameter.
    const bool slash = !arg.empty() && arg[0] == u'/' && KnownFlag(std::u16string_view(arg).substr(1));
    if (dash || slash) ParseFlag(std::u16string_view(arg).substr(1), info);
    else ParseParam(arg, info);
  }
  // A file named without a command opens it, as the class library decides.
  if (info.m_nShellCommand == CCommandLineInfo::FileNew && !info.m_strFileName.empty())
    info.m_nShellCommand = CCommandLineInfo::FileOpen;
}

}  // namespace welcome
