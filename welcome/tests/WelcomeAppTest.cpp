// The application object: what it says for a bad context, that it never
// skips the dialog, and that a library exception ends it with its report.
#include "WelcomeTest.h"
#include "welcome/WelcomeApp.h"

using namespace welcometest;

namespace {

// Drives the application object with a fake dialog runner, so no window is opened. RunApp notes
// the caption of each dialog, passes the handler to the test's own runDialog if one is set, and
// checks after Run that the library is shut down. The tests then look at the noted captions, the
// message boxes and the registry text. Two tests build the application themselves, because they go
// on using it after Run.
class WelcomeAppTest : public WelcomeTest {
 protected:
  int RunApp(const std::vector<std::u16string>& args) {
    welcome::CWelcomeDlg::Services services;
    services.runDialog = [this](const ui::HtmlDialogSpec& spec, ui::HtmlDialogHandler& handler) {
      dialogs.push_back(spec.caption);
      if (runDialog) return runDialog(handler);
      return int(ui::IDCANCEL);
    };
    welcome::CWelcomeApp app(win::ModuleHandle(dir / "bin/welcome"), services);
    const int code = app.Run(args);
    // EXPECT and not ASSERT, which needs a function returning void.
    EXPECT_FALSE(Kest::G_bLibraryInitialised) << "the library is shut down on every path";
    return code;
  }

  std::vector<std::string> dialogs;
  // When left empty, the dialog ends at once with IDCANCEL and no handler is called.
  std::function<int(ui::HtmlDialogHandler&)> runDialog;
};

TEST_F(WelcomeAppTest, BadContextsSayWhyAndWriteNothing) {
  struct Case {
    std::vector<std::u16string> args;
    std::string text;
  } cases[] = {
      {{}, "This module can not be run directly"},
      {{u"/p"}, "This module can not be run directly"},
      {{u"/no/such"}, "Invalid context:\n/no/such"},
      {{U(dir / "prod")}, "Invalid context:\n" + (dir / "prod")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Boxes pile up from row to row, so the count of one below holds only after clearing.
    boxes.clear();
    EXPECT_EQ(RunApp(c.args), 0);
    // Stops the test here if there is no box, before boxes[0] is read.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.text);
    EXPECT_EQ(boxes[0].caption, "Welcome");
    EXPECT_EQ(boxes[0].type, ui::MB_OK | ui::MB_ICONERROR);
  }
  EXPECT_TRUE(dialogs.empty());
  EXPECT_EQ(UserHive(), "");
  EXPECT_EQ(HiveText(dir / "reg", "HKEY_LOCAL_MACHINE"), "");
}

TEST_F(WelcomeAppTest, StoredChoiceStillShowsTheDialog) {
  const std::string ctx = MakeProduct("Atlas");
  SetDword(win::HKEY_CURRENT_USER, u"software\\corvex\\welcome", u"Atlas", 1);
  bool minimised = false;
  runDialog = [&](ui::HtmlDialogHandler& handler) {
    FakeView view;
    handler.OnInitDialog(view);
    minimised = view.minimised;
    handler.OnClose(view);
    return view.results.empty() ? -1 : view.results.back();
  };
  // The flag reaches the handler as startMinimised, which makes OnInitDialog minimise the view.
  RunApp({u"/p", U(ctx)});
  EXPECT_EQ(dialogs, std::vector<std::string>{"Welcome"});
  EXPECT_TRUE(minimised);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(WelcomeAppTest, LibraryExceptionIsReported) {
  const std::string ctx = MakeProduct("Atlas");
  // The return type must be spelled out: a lambda that only throws is deduced as void and does not
  // fit a function returning int. The throw comes out of DoModal inside the try block of
  // InitInstance, so Run still reaches ExitInstance and returns 0.
  runDialog = [](ui::HtmlDialogHandler&) -> int { throw Kest::CGenericException(u"Unable to retrieve net statistics", u""); };
  EXPECT_EQ(RunApp({U(ctx)}), 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Error : Unable to retrieve net statistics.");
}

TEST_F(WelcomeAppTest, HelpCommandOpensTheHelpFileBesideTheProgram) {
  const std::string ctx = MakeProduct("Atlas");
  std::vector<std::string> opened;
  bool comesUp = true;
  welcome::CWelcomeDlg::Services services;
  services.htmlHelp = [&](const std::string& path) {
    opened.push_back(path);
    return comesUp;
  };
  // F1 in the dialog reaches the application's help command.
  services.runDialog = [](const ui::HtmlDialogSpec&, ui::HtmlDialogHandler& handler) {
    FakeView view;
    // As services.help is left empty, InitInstance has put the application's own OnHelp there, and
    // that calls the htmlHelp above.
    handler.OnHelp(view);
    handler.OnClose(view);
    return int(ui::IDCANCEL);
  };
  welcome::CWelcomeApp app(win::ModuleHandle(dir / "bin/welcome"), services);
  app.Run({U(ctx)});
  EXPECT_EQ(opened, std::vector<std::string>{dir / "bin/welcome.chm"});
  EXPECT_TRUE(boxes.empty());
  // The lambda holds this flag by reference, so the change reaches the copy inside the
  // application.
  comesUp = false;
  app.OnHelp();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Failed to launch help.");
  EXPECT_EQ(boxes[0].caption, "Welcome");
}

TEST_F(WelcomeAppTest, ApplicationKeyIsTheCompanysKey) {
  welcome::CWelcomeApp app(win::ModuleHandle(dir / "bin/welcome"));
  EXPECT_EQ(app.GetAppRegistryKey(), nullptr) << "no key before it is set";
  // Without arguments the run ends at the first message, but the registry key is set before that
  // check.
  app.Run({});
  EXPECT_EQ(N(app.m_pszRegistryKey), "Corvex");
  EXPECT_EQ(N(app.m_pszProfileName), "Welcome");
  win::HKEY key = app.GetAppRegistryKey();
  ASSERT_NE(key, nullptr);
  // GetAppRegistryKey leaves closing to its caller.
  win::RegCloseKey(key);
  EXPECT_NE(UserHive().find("[HKEY_CURRENT_USER\\Software\\Corvex\\Welcome]"), std::string::npos) << UserHive();
}

}  // namespace
