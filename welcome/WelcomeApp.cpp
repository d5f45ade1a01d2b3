// Start and exit of the launcher.
#include "welcome/WelcomeApp.h"

#include "kest/Diagnostics.h"
#include "kest/Exceptions.h"
#include "kest/File.h"
#include "kest/Library.h"
#include "kest/Registry.h"
#include "ui/HelpViewer.h"
#include "ui/MessageBox.h"
#include "welcome/CommandLine.h"
#include "welcome/Resources.h"
#include "win/Unicode.h"

namespace welcome {

// Takes the launcher from start to exit. Run calls InitInstance, which starts the library, checks
// the context path and holds the modal dialog, and then ExitInstance, which shuts the library
// down. Run ignores the result of InitInstance, so a bad context or a reported library exception
// also ends with exit code 0.
bool CWelcomeApp::InitInstance(const std::vector<std::u16string>& args) {
  SetRegistryKey(kRegistryKey);
  // Must come before the dialog is built, since the dialog keeps its own copy of the services.
  if (!m_services.help) m_services.help = [this] { OnHelp(); };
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
    // The print command prints nothing here: it makes the dialog start minimised.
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

void CWelcomeApp::SetRegistryKey(const std::u16string& company) { m_pszRegistryKey = company; }

win::HKEY CWelcomeApp::GetAppRegistryKey() const {
  // An empty company would otherwise give a path with an empty part in the middle, not
  // "Software\Corvex\Welcome".
  if (m_pszRegistryKey.empty()) return nullptr;
  win::HKEY key = nullptr;
  if (!Kest::Registry::openKey(win::HKEY_CURRENT_USER, u"Software\\" + m_pszRegistryKey + u"\\" + m_pszProfileName, true, key))
    return nullptr;
  return key;
}

void CWelcomeApp::OnHelp() {
  const std::u16string module = win::GetModuleFileName(m_hModule);
  const std::u16string file = KestFile::GetFolder(module) + KestFile::GetFileTitle(module) + u".chm";
  // The dialog fills in this default only in its own copy, so it is chosen again here.
  const auto show = m_services.htmlHelp ? m_services.htmlHelp : ui::ShowHelpTopic;
  if (show(win::ToUtf8(file))) {
    Kest::traceFormat(u"Welcome: help file \"%s\" shown\n", file);
    return;
  }
  ui::MessageBox(kHelpNotLaunched, kAppTitle, ui::MB_OK | ui::MB_ICONWARNING);
}

int CWelcomeApp::Run(const std::vector<std::u16string>& args) {
  InitInstance(args);
  return ExitInstance();
}

}  // namespace welcome
