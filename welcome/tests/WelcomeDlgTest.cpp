// The welcome dialog's handlers against a scripted view: settings read at
// start, the choice stored on close, help links, the page address.
#include <sys/stat.h>
#include <unistd.h>

#include "WelcomeTest.h"
#include "welcome/Resources.h"
#include "welcome/WelcomeDlg.h"

using namespace welcometest;
using welcome::CWelcomeDlg;

namespace {

// Each test makes a product folder, fills the private registry, builds a dialog over them with
// Make and calls the handlers directly on a FakeView. The results are read from three places: what
// the view recorded, what the help service was asked to open, and the text of the user hive on
// disk. The settings are read when the dialog is built, so registry values have to be in place
// before Make.
class WelcomeDlgTest : public WelcomeTest {
 protected:
  CWelcomeDlg Make(const std::string& context, bool minimised = false) {
    CWelcomeDlg::Services services;
    // The callback holds the fixture and not a copy of its fields, so a test may change helpAnswer
    // after the dialog is built and the next help link sees the new answer.
    services.htmlHelp = [this](const std::string& path) {
      opened.push_back(path);
      return helpAnswer;
    };
    return CWelcomeDlg(U(context), minimised, services);
  }
  // The element id carries the topic to open; the class name "helplink" only selects the handler.
  ui::HtmlEvent HelpLink(const std::string& id, bool own = true) {
    ui::HtmlEvent e;
    e.kind = ui::HtmlEventEntry::ByClass;
    e.name = "helplink";
    e.elementId = id;
    e.fromOwnPage = own;
    return e;
  }

  // Paths handed to the help service, in call order. Loops that reuse the fixture clear it for
  // each case.
  std::vector<std::string> opened;
  bool helpAnswer = true;
};

TEST_F(WelcomeDlgTest, ReadsProductChoiceAndAddress) {
  const std::string ctx = MakeProduct("Atlas");
  // The mixed case is deliberate cover: the other tests use this path in lower case, so the value
  // is found only if key names compare without regard to case.
  SetDword(win::HKEY_CURRENT_USER, u"Software\\Corvex\\Welcome", u"Atlas", 1);
  SetString(win::HKEY_LOCAL_MACHINE, u"software\\corvex\\welcome\\Atlas", u"url", u"file:///p/page.html");
  CWelcomeDlg dlg = Make(ctx, true);
  // No handler has run yet, so these three values must come from building the dialog alone.
  EXPECT_EQ(N(dlg.product()), "Atlas");
  EXPECT_EQ(N(dlg.folder()), Folder());
  EXPECT_EQ(dlg.dontShow(), 1u);

  FakeView view;
  dlg.OnInitDialog(view);
  EXPECT_TRUE(view.minimised);
  EXPECT_EQ(view.icon, welcome::IDR_MAINFRAME);
  EXPECT_EQ(view.navigated, std::vector<std::string>{"file:///p/page.html"});
  EXPECT_TRUE(view.results.empty()) << "a stored 1 still shows the dialog";

  // The stored choice is put into the page it was read for, not into others.
  dlg.OnDocumentComplete(view, false);
  // A document that is not the dialog's own page leaves the box alone; only the second call, with
  // true, pushes the stored 1 as a checked "dontshow".
  EXPECT_TRUE(view.pushed.empty());
  dlg.OnDocumentComplete(view, true);
  EXPECT_EQ(view.pushed, (std::vector<std::pair<std::string, bool>>{{"dontshow", true}}));
}

TEST_F(WelcomeDlgTest, AddressForms) {
  const std::string ctx = MakeProduct("Atlas");
  setenv("WELCOME_TEST_ROOT", "/srv/atlas", 1);
  // The value type decides whether %NAME% is replaced: REG_SZ keeps the text, REG_EXPAND_SZ
  // expands it. An unknown name stays with its percent signs, so the third row gives
  // "%NO_SUCH_WELCOME_VAR%/" followed by "/srv/atlas", hence the double slash. A single percent
  // sign, as in "100%", is plain text.
  struct Case {
    const char16_t* text;
    win::DWORD type;
    const char* address;
  } cases[] = {
      {u"%WELCOME_TEST_ROOT%/page.html", win::REG_SZ, "%WELCOME_TEST_ROOT%/page.html"},
      {u"%WELCOME_TEST_ROOT%/page.html", win::REG_EXPAND_SZ, "/srv/atlas/page.html"},
      {u"%NO_SUCH_WELCOME_VAR%/%WELCOME_TEST_ROOT%", win::REG_EXPAND_SZ, "%NO_SUCH_WELCOME_VAR%//srv/atlas"},
      {u"100%", win::REG_EXPAND_SZ, "100%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(N(c.text));
    SetString(win::HKEY_LOCAL_MACHINE, u"software\\corvex\\welcome\\Atlas", u"url", c.text, c.type);
    // A new dialog per row is needed because the address is taken from the registry at
    // construction.
    EXPECT_EQ(N(Make(ctx).address()), c.address);
  }
  // No "url": the browser is sent to the empty address and the dialog stays.
  win::RegDeleteTree(win::HKEY_LOCAL_MACHINE, u"software\\corvex\\welcome\\Atlas");
  CWelcomeDlg dlg = Make(ctx);
  FakeView view;
  dlg.OnInitDialog(view);
  EXPECT_EQ(view.navigated, std::vector<std::string>{""});
  EXPECT_FALSE(view.minimised);
  EXPECT_TRUE(view.results.empty());
}

TEST_F(WelcomeDlgTest, CloseStoresTheBoxOnce) {
  const std::string ctx = MakeProduct("Atlas");
  // An empty box means the page has no such check box, an empty stored means no value existed
  // before. The box wins when present, then the stored value, and 0 is written when there is
  // neither.
  struct Case {
    std::optional<bool> box;
    std::optional<win::DWORD> stored;
    const char* line;
  } cases[] = {
      {true, std::nullopt, "\"Atlas\"=dword:00000001"},
      {false, 1, "\"Atlas\"=dword:00000000"},
      // A page without the box keeps what was stored.
      {std::nullopt, 1, "\"Atlas\"=dword:00000001"},
      {std::nullopt, std::nullopt, "\"Atlas\"=dword:00000000"},
  };
  for (bool byFinish : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << (byFinish ? "finish " : "close ") << c.line);
      // Removes what the previous case wrote; otherwise the rows with nothing stored would start
      // from an old value.
      win::RegDeleteTree(win::HKEY_CURRENT_USER, u"software");
      if (c.stored) SetDword(win::HKEY_CURRENT_USER, u"software\\corvex\\welcome", u"Atlas", *c.stored);
      CWelcomeDlg dlg = Make(ctx);
      FakeView view;
      view.box = c.box;
      if (byFinish) {
        ui::HtmlEvent finish;
        finish.kind = ui::HtmlEventEntry::ById;
        finish.name = "finish";
        dlg.OnHtmlEvent(view, finish);
      } else {
        dlg.OnClose(view);
      }
      // Finishing from the page and closing the window must end alike: one EndDialog with IDCANCEL
      // and one read of the box.
      EXPECT_EQ(view.results, std::vector<int>{ui::IDCANCEL});
      EXPECT_EQ(view.reads, std::vector<std::string>{"dontshow"});
      const std::string hive = UserHive();
      // The value line must follow the key's header directly, so this also checks that the choice
      // lands under the right key.
      EXPECT_NE(hive.find("[HKEY_CURRENT_USER\\software\\corvex\\welcome]\n" + std::string(c.line)), std::string::npos) << hive;

      // The window going away after "finish" does not write again.
      view.box = !c.box.value_or(false);
      dlg.OnClose(view);
      EXPECT_EQ(view.reads.size(), 1u);
      EXPECT_EQ(UserHive(), hive);
    }
  }
}

// A choice the registry refuses to store is traced as not stored.
TEST_F(WelcomeDlgTest, ChoiceThatCannotBeStoredIsTracedSo) {
  const std::string ctx = MakeProduct("Atlas");
  // The refused pass has to come first. The accepted one leaves "Atlas"=1 in the hive, which would
  // make the last check fail for a refusal after it, and it also relies on the folder made by the
  // first pass being there to remove.
  for (bool refused : {true, false}) {
    SCOPED_TRACE(refused);
    // The hive's lock cannot be taken while a folder holds its name.
    if (refused) ASSERT_EQ(mkdir((dir / "reg/HKEY_CURRENT_USER.reg.lock").c_str(), 0700), 0);
    else ASSERT_EQ(rmdir((dir / "reg/HKEY_CURRENT_USER.reg.lock").c_str()), 0);
    CWelcomeDlg dlg = Make(ctx);
    FakeView view;
    view.box = true;
    // Switched on after the dialog is built, so that the captured text covers the close and not
    // the construction.
    Kest::G_bDiagnosticsOutput = true;
    testing::internal::CaptureStdout();
    dlg.OnClose(view);
    // Ends the capture before any check prints, and before the next pass starts another, as
    // googletest allows one capture of stdout at a time.
    const std::string out = testing::internal::GetCapturedStdout();
    Kest::G_bDiagnosticsOutput = false;
    const std::string said = refused ? "Welcome: don't show 1 not stored for \"Atlas\"" : "Welcome: don't show 1 stored for \"Atlas\"";
    EXPECT_NE(out.find(said), std::string::npos) << out;
    EXPECT_EQ(UserHive().find("\"Atlas\"=dword:00000001") != std::string::npos, !refused) << UserHive();
  }
}

TEST_F(WelcomeDlgTest, HelpLinks) {
  const std::string ctx = MakeProduct("Atlas");
  WriteText(Folder() + "help.chm", "chm");
  // A file name with a bar in it shows that only the part from the last bar on is cut: "a|b|c"
  // opens "a|b".
  WriteText(Folder() + "a|b", "topic");
  mkdir((Folder() + "docs").c_str(), 0700);
  WriteText(Folder() + "docs/guide.chm", "chm");
  WriteText(dir / "outside.chm", "chm");
  // The link lies inside the product folder but its target does not, so a check on the path's text
  // alone would let it through.
  ASSERT_EQ(symlink((dir / "outside.chm").c_str(), (Folder() + "link.chm").c_str()), 0);
  const std::string fail = "Failed to access documentation page:\n" + Folder();
  // A good id is normalised before it is opened: "docs\guide.chm::x.htm>main" becomes
  // "docs/guide.chm::/x.htm>main", with the backslash turned, a slash put before the topic and the
  // window name kept. A refused id appears in the box without its ".." steps resolved. An empty id
  // does nothing at all.
  struct Case {
    const char* id;
    const char* opened;  // after the folder, as checked; null: nothing opened
    const char* box;     // after the failure text and the folder; null: no box
  } cases[] = {
      {"help.chm::/a.htm|2", "help.chm::/a.htm", nullptr},
      {"help.chm::/a.htm", "help.chm::/a.htm", nullptr},
      {"a|b|c", "a|b", nullptr},
      {"docs\\guide.chm::x.htm>main", "docs/guide.chm::/x.htm>main", nullptr},
      {"docs/../help.chm", "help.chm", nullptr},
      {"", nullptr, nullptr},
      // Cut to nothing: the folder itself, which is no topic.
      {"|2", nullptr, ""},
      {"missing.chm::/a.htm", nullptr, "missing.chm::/a.htm"},
      {"../outside.chm", nullptr, "../outside.chm"},
      {"docs/../../outside.chm", nullptr, "docs/../../outside.chm"},
      {"link.chm", nullptr, "link.chm"},
      {"docs", nullptr, "docs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    opened.clear();
    boxes.clear();
    CWelcomeDlg dlg = Make(ctx);
    FakeView view;
    dlg.OnHtmlEvent(view, HelpLink(c.id));
    EXPECT_EQ(opened, c.opened ? std::vector<std::string>{Folder() + c.opened} : std::vector<std::string>{});
    // Has to stop the test on a mismatch, since boxes[0] is read next.
    ASSERT_EQ(boxes.size(), c.box ? 1u : 0u);
    if (c.box) {
      EXPECT_EQ(boxes[0].text, fail + c.box);
      EXPECT_EQ(boxes[0].type, ui::MB_OK | ui::MB_ICONERROR);
    }
    // A help link leaves the dialog open whether or not the topic could be shown.
    EXPECT_TRUE(view.results.empty());
  }
}

TEST_F(WelcomeDlgTest, HelpIdsThatLeaveTheFolderOpenNothing) {
  const std::string ctx = MakeProduct("Atlas");
  // The file exists, so the ids that name it are refused for where it lies and not because it is
  // missing.
  WriteText(dir / "outside.chm", "chm");
  for (const std::string& id : {(dir / "outside.chm"), std::string("\\") + (dir / "outside.chm"), std::string("C:\\x.chm"),
                               std::string("file:///etc/passwd"), std::string("http://example.invalid/x.chm::/a.htm"),
                               std::string("\\\\server\\share\\x.chm"), std::string("mk:@MSITStore:x.chm::/a.htm")}) {
    SCOPED_TRACE(id);
    opened.clear();
    boxes.clear();
    CWelcomeDlg dlg = Make(ctx);
    FakeView view;
    dlg.OnHtmlEvent(view, HelpLink(id));
    EXPECT_TRUE(opened.empty());
    ASSERT_EQ(boxes.size(), 1u);
    // The box shows the id exactly as the page gave it, backslashes and scheme included, after the
    // folder.
    EXPECT_EQ(boxes[0].text, "Failed to access documentation page:\n" + Folder() + id);
  }
}

TEST_F(WelcomeDlgTest, HelpFromAnotherPageOrWithoutWindow) {
  const std::string ctx = MakeProduct("Atlas");
  WriteText(Folder() + "help.chm", "chm");
  CWelcomeDlg dlg = Make(ctx);
  FakeView view;
  // A page reached from the welcome page opens its topics as that one does,
  // inside the product's folder only.
  dlg.OnHtmlEvent(view, HelpLink("help.chm::/a.htm|3", false));
  EXPECT_EQ(opened, std::vector<std::string>{Folder() + "help.chm::/a.htm"});
  EXPECT_TRUE(boxes.empty());
  opened.clear();
  WriteText(dir / "outside.chm", "chm");
  dlg.OnHtmlEvent(view, HelpLink("../outside.chm", false));
  EXPECT_TRUE(opened.empty());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Failed to access documentation page:\n" + Folder() + "../outside.chm");
  boxes.clear();

  // From here the help service is still called, with the checked path, but reports failure; that
  // brings up the same box as a refused id.
  helpAnswer = false;
  dlg.OnHtmlEvent(view, HelpLink("help.chm::/a.htm"));
  EXPECT_EQ(opened.size(), 1u);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Failed to access documentation page:\n" + Folder() + "help.chm::/a.htm");
}

TEST_F(WelcomeDlgTest, FolderWithoutIdentificationUsesTheEmptyName) {
  WriteText(dir / "prod/ctx.txt", "context");
  // With an empty product name the choice goes to the key's default value, and the address is read
  // from the welcome key itself instead of a subkey named after the product.
  SetDword(win::HKEY_CURRENT_USER, u"software\\corvex\\welcome", u"", 1);
  SetString(win::HKEY_LOCAL_MACHINE, u"software\\corvex\\welcome", u"url", u"file:///p/default.html");
  CWelcomeDlg dlg = Make(dir / "prod/ctx.txt");
  EXPECT_EQ(dlg.product(), u"");
  EXPECT_EQ(dlg.dontShow(), 1u);
  EXPECT_EQ(N(dlg.address()), "file:///p/default.html");
  FakeView view;
  view.box = false;
  dlg.OnClose(view);
  // A .reg file writes a key's default value as "@", so this is the empty-named counterpart of
  // "Atlas"=.
  EXPECT_NE(UserHive().find("[HKEY_CURRENT_USER\\software\\corvex\\welcome]\n@=dword:00000000"), std::string::npos)
      << UserHive();
}

TEST_F(WelcomeDlgTest, NavigationFailureEndsTheDialog) {
  const std::string ctx = MakeProduct("Atlas");
  CWelcomeDlg dlg = Make(ctx);
  FakeView view;
  // The view throws a CGenericException. The handler has to catch it, show its message with the
  // file name in brackets, and end the dialog instead of letting it escape.
  view.navigateThrows = true;
  dlg.OnInitDialog(view);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Error : Unable to open the page (x.html).");
  EXPECT_EQ(view.results, std::vector<int>{ui::IDCANCEL});
}

TEST_F(WelcomeDlgTest, AboutBoxOnItsSystemCommands) {
  const std::string ctx = MakeProduct("Atlas");
  CWelcomeDlg dlg = Make(ctx);
  FakeView view;
  // Just 16 and 31, the two ends of the accepted range, count. Their neighbours 15 and 32 and the
  // two large ids must not open the box, which gives the 2 below.
  for (unsigned id : {16u, 31u, 15u, 32u, 0xF060u, 0xF020u}) dlg.OnSysCommand(view, id);
  EXPECT_EQ(view.abouts, 2);
  // The window's menu keys send the About box's own command.
  const unsigned command = welcome::WelcomeDialogSpec().windowMenuCommand;
  EXPECT_GE(command, 16u);
  EXPECT_LE(command, 31u);
}

}  // namespace
