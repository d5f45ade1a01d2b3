// welcome [/p] CONTEXT-PATH: shows the welcome page of the product installed
// beside CONTEXT-PATH.
#include <string>
#include <vector>

#include "ui/Gui.h"
#include "welcome/WelcomeApp.h"
#include "welcome/Resources.h"
#include "win/Unicode.h"

int main(int argc, char** argv) {
  // Without a display every box goes to standard error and the dialog is
  // not shown, so the launcher never waits for anyone.
  ui::InitGui(welcome::kAppTitle);
  std::vector<std::u16string> args;
  for (int i = 1; i < argc; ++i) args.push_back(win::FromUtf8(argv[i]));
  welcome::CWelcomeApp app;
  return app.Run(args);
}
