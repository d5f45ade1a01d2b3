// Start and exit of the launcher.
#include "welcome/WelcomeApp.h"

#include "kest/Exceptions.h"
#include "kest/File.h"
#include "kest/Library.h"
#include "ui/MessageBox.h"
#include "welcome/CommandLine.h"
#include "welcome/Resources.h"
#include "win/Unicode.h"

namespace welcome {

bool CWelcomeApp::InitInstance(const std::vector<std::u16string>& args) {
  Kest::initialiseLibrary(u"Welcome", m_hModule, false, true);
  try {
    CCommandLineInfo cmdInfo;
    ParseCommandLine(args, cmdInfo);
    if (cmdInfo.m_strFileName.empty()) {
      ui::MessageBox(kNotRunDirectly, kAppTitle, ui::MB_OK | ui::MB_ICONERROR);
      return false;
    }
    if (!KestFile::FileExists(cmdInfo.m_strFileName)) {
      ui::MessageBox(kInvalidContext + win::ToUtf8(cmdInfo.m_strFileName), kAppTitle, ui::MB_OK | ui::MB_ICONERROR);
      return false;
    }
    CWelcomeDlg dlg(cmdInfo.m_strFileName, cmdInfo.m_nShellCommand == CCommandLineInfo::FilePrint, m_services);
    dlg.DoModal();
  } catch (const Kest::CException& e) {
    e.ReportError();
  }
  return false;
}

int CWelcomeApp::ExitInstance() {
  Kest::uninitialiseLibrary();
  return 0;
}

int CWelcomeApp::Run(const std::vector<std::u16string>& args) {
  InitInstance(args);
  return ExitInstance();
}

}  // namespace welcome
