// The launcher's application object: library start-up, the command line,
// the checks of the context path, the modal welcome dialog, shut-down.
#pragma once
#include <string>
#include <vector>

#include "welcome/WelcomeDlg.h"
#include "win/Module.h"
#include "win/Registry.h"

namespace welcome {

class CWelcomeApp {
 public:
  explicit CWelcomeApp(win::ModuleHandle module = win::ModuleHandle::Program(), CWelcomeDlg::Services services = {})
      : m_hModule(std::move(module)), m_services(std::move(services)) {}

  // Always false: the program ends after the dialog or the message.
  bool InitInstance(const std::vector<std::u16string>& args);
  int ExitInstance();

  // InitInstance, then ExitInstance, as the class library runs them; the exit code.
  int Run(const std::vector<std::u16string>& args);

  // The application's settings go under HKEY_CURRENT_USER "Software\" +
  // registry key + "\" + profile name (the application name).
  void SetRegistryKey(const std::u16string& company);
  // That key, created when missing; null when it cannot be opened. The
  // caller closes it.
  win::HKEY GetAppRegistryKey() const;

  // The help command: the help file beside the program ("<title>.chm")
  // with its default topic, or a message box when it does not come up.
  void OnHelp();

  std::u16string m_pszRegistryKey;
  std::u16string m_pszProfileName = u"Welcome";

 private:
  win::ModuleHandle m_hModule;
  CWelcomeDlg::Services m_services;
};

}  // namespace welcome
