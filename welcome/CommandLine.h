// The launcher's command line, parsed as the class library parses one: the
// first parameter that is not a flag is the file, /p asks for printing.
#pragma once
#include <string>
#include <vector>

namespace welcome {

struct CCommandLineInfo {
  enum ShellCommand { FileNew, FileOpen, FilePrint, FilePrintTo, FileDDE, AppRegister, AppUnregister, FileNothing };
  ShellCommand m_nShellCommand = FileNew;
  std::u16string m_strFileName;
  std::u16string m_strPrinterName, m_strDriverName, m_strPortName;
  bool m_bRunEmbedded = false;
  bool m_bRunAutomated = false;
};

// `args` without the program name. An argument starting with "-" is always a
// flag; one starting with "/" is a flag only when it names one the parser
// knows (p, pt, dde, embedding, automation, register, regserver,
// unregister, unregserver, in any case), so that absolute paths stay
// parameters. Unknown flags are ignored.
void ParseCommandLine(const std::vector<std::u16string>& args, CCommandLineInfo& info);

}  // namespace welcome
