// The launcher's application object: library start-up, the command line,
// the checks of the context path, the modal welcome dialog, shut-down.
#pragma once
#include <string>
#include <vector>

#include "welcome/WelcomeDlg.h"
#include "win/Module.h"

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

 private:
  win::ModuleHandle m_hModule;
  CWelcomeDlg::Services m_services;
};

}  // namespace welcome
