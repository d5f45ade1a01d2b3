// Fixture of the launcher tests: a product folder with its identification
// file (made by the resource compiler and linker), a private registry read
// back by Python, a recording message box and a scripted dialog view.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/testsupport/TestSupport.h"
#include "kest/Diagnostics.h"
#include "kest/Exceptions.h"
#include "kest/Library.h"
#include "kest/PathLocator.h"
#include "ui/HtmlDialog.h"
#include "ui/MessageBox.h"
#include "win/Registry.h"
#include "win/Unicode.h"

namespace welcometest {

using testsupport::ScratchDir;
using testsupport::WriteText;

// The dialog works in UTF-16 and the tests in UTF-8; U goes in and N comes back, so that failed
// comparisons print as readable text.
inline std::u16string U(const std::string& s) { return win::FromUtf8(s); }
inline std::string N(const std::u16string& s) { return win::ToUtf8(s); }

// Both tools are needed by MakeIvx; SetUp skips the test when either is absent.
inline bool HaveResourceTools() { return testsupport::HaveTool("llvm-rc") && testsupport::HaveTool("lld-link"); }

// An identification file carrying ProductName `product`.
inline void MakeIvx(const std::string& path, const std::string& product) {
  ScratchDir work;
  // The product name is pasted into a quoted resource string as it is, so it must not contain a
  // quote or a backslash that the resource compiler would interpret.
  WriteText(work / "v.rc", "1 VERSIONINFO\nFILEVERSION 2,5,0,1\nPRODUCTVERSION 2,5,0,1\nFILEFLAGSMASK 0x3F\nFILEFLAGS 0\n"
                           "FILEOS 0x4\nFILETYPE 0x1\nBEGIN\n BLOCK \"StringFileInfo\"\n BEGIN\n  BLOCK \"040904b0\"\n  BEGIN\n"
                           "   VALUE \"CompanyName\", \"Corvex\"\n   VALUE \"ProductName\", \"" + product + "\"\n"
                           "   VALUE \"ProductVersion\", \"2, 5, 0, 1\"\n  END\n END\n BLOCK \"VarFileInfo\"\n BEGIN\n"
                           "  VALUE \"Translation\", 0x409, 1200\n END\nEND\n");
  int status = 0;
  // The identification file is a DLL with no code, only the version resource. The steps are
  // chained so that the first failure gives the status, and the tools' messages are kept for the
  // assertion. The path stands in single quotes and so must not contain one.
  const std::string out = testsupport::Run("cd " + work.path() + " && llvm-rc /FO v.res v.rc 2>&1 && lld-link /dll /noentry /machine:x86 "
                              "/out:v.dll v.res 2>&1 && cp v.dll '" + path + "'", &status);
  // A fatal check returns from this helper only; the calling test is marked failed but runs on.
  ASSERT_EQ(status, 0) << out;
}

// A compiled help file with topics /a.htm (the default) and /b.htm, made by
// chmcmd; false when the compiler is missing.
inline bool MakeChm(const std::string& path) {
  if (!testsupport::HaveTool("chmcmd")) return false;
  ScratchDir work;
  WriteText(work / "a.htm", "<html><head><title>Atlas Help</title></head><body><h1>Atlas guide</h1>"
                            "<a href=\"b.htm\">Next</a></body></html>");
  WriteText(work / "b.htm", "<html><head><title>Atlas Help B</title></head><body>B</body></html>");
  WriteText(work / "help.hhp", "[OPTIONS]\nCompiled file=help.chm\nDefault topic=a.htm\nTitle=Atlas Help\n\n[FILES]\na.htm\nb.htm\n");
  int status = 0;
  // The compiler's output is dropped because the caller gets only a yes or no.
  testsupport::Run("cd " + work.path() + " && chmcmd help.hhp >/dev/null 2>&1 && cp help.chm '" + path + "'", &status);
  return status == 0;
}

// A hive's text as Python decodes the file, "" when there is none.
inline std::string HiveText(const std::string& regDir, const std::string& hive) {
  // Reading the file with Python checks the stored format independently of the registry code that
  // wrote it. The utf-16 codec takes the byte order from the mark at the start, and text mode
  // turns line ends into "\n", which the searches in the tests rely on.
  return testsupport::Run("/usr/bin/python3 -c \"import sys,os; p=sys.argv[1]; print(open(p,encoding='utf-16').read() if os.path.exists(p) "
             "else '', end='')\" '" + regDir + "/" + hive + ".reg'");
}

inline void SetString(win::HKEY root, const std::u16string& path, const std::u16string& name, const std::u16string& text,
                      win::DWORD type = win::REG_SZ) {
  win::HKEY key = nullptr;
  ASSERT_EQ(win::RegCreateKeyEx(root, path, win::KEY_WRITE, &key), win::ERROR_SUCCESS);
  std::vector<uint8_t> data;
  // Registry strings are UTF-16 with the low byte first: "A" becomes 41 00.
  for (char16_t c : text) data.insert(data.end(), {uint8_t(c & 0xFF), uint8_t(c >> 8)});
  // The terminating zero is part of the stored data and counted in its size, so "ab" takes 6
  // bytes.
  data.insert(data.end(), {0, 0});
  ASSERT_EQ(win::RegSetValueEx(key, name, type, data.data(), static_cast<win::DWORD>(data.size())), win::ERROR_SUCCESS);
  win::RegCloseKey(key);
}

inline void SetDword(win::HKEY root, const std::u16string& path, const std::u16string& name, win::DWORD value) {
  win::HKEY key = nullptr;
  ASSERT_EQ(win::RegCreateKeyEx(root, path, win::KEY_WRITE, &key), win::ERROR_SUCCESS);
  // Low byte first whatever the host's order: 1 is stored as 01 00 00 00.
  const uint8_t data[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  ASSERT_EQ(win::RegSetValueEx(key, name, win::REG_DWORD, data, 4), win::ERROR_SUCCESS);
  win::RegCloseKey(key);
}

// The dialog as a handler sees it, scripted by the test.
struct FakeView : ui::HtmlDialogView {
  void Minimise() override { minimised = true; }
  void SetIcon(unsigned id) override { icon = id; }
  void Navigate(const std::string& address) override {
    // Throws before recording, so a failed navigation leaves navigated empty.
    if (navigateThrows) throw Kest::CGenericException(u"Unable to open the page", u"x.html");
    navigated.push_back(address);
  }
  std::optional<bool> GetCheckBox(const std::string& id) override {
    // Noted even when the page has no box, so a test can tell a read that found nothing from no
    // read at all.
    reads.push_back(id);
    return box;
  }
  void SetCheckBox(const std::string& id, bool checked) override { pushed.push_back({id, checked}); }
  void ShowAbout() override { ++abouts; }
  // Only notes the result. Handlers can still be called afterwards, which lets a test close a
  // dialog that has already ended.
  void EndDialog(int result) override { results.push_back(result); }

  bool minimised = false;
  unsigned icon = 0;
  std::vector<std::string> navigated, reads;
  std::vector<std::pair<std::string, bool>> pushed;
  // Empty stands for a page without the check box, which differs from an unchecked one.
  std::optional<bool> box;
  bool navigateThrows = false;
  int abouts = 0;
  std::vector<int> results;
};

class WelcomeTest : public ::testing::Test {
 protected:
  struct Box {
    std::string text, caption;
    unsigned type;
  };

  void SetUp() override {
    // Leaves SetUp at once and the test body is not run, but TearDown still is, so it must cope
    // with nothing having been set up.
    if (!HaveResourceTools()) GTEST_SKIP() << "llvm-rc or lld-link missing";
    for (const char* d : {"reg", "tmp", "prod"}) mkdir((dir / d).c_str(), 0700);
    // Puts the registry's files under the scratch folder, where UserHive looks for them.
    setenv("WINREG_DIR", (dir / "reg").c_str(), 1);
    setenv("TEMP", (dir / "tmp").c_str(), 1);
    // Message boxes are answered at once with their default and kept for the test, so none waits
    // for a user.
    ui::SetMessageBoxSink([this](const std::string& text, const std::string& caption, unsigned type) {
      boxes.push_back({text, caption, type});
      return ui::DefaultAnswer(type);
    });
  }
  void TearDown() override {
    // A test may or may not have initialised the library, so it is shut down only if it is up.
    if (Kest::G_bLibraryInitialised) Kest::uninitialiseLibrary();
    Kest::resetDiagnosticsState();
    Kest::resetPathLocationCache();
    // The sink refers to this fixture and must be gone before the fixture is destroyed.
    ui::SetMessageBoxSink(nullptr);
  }

  // prod/application.ivx of the product and the context file prod/ctx.txt.
  std::string MakeProduct(const std::string& product = "Atlas") {
    MakeIvx(dir / "prod/application.ivx", product);
    WriteText(dir / "prod/ctx.txt", "context");
    // The dialog is given the context file's path and finds the product through the identification
    // file in the same folder.
    return dir / "prod/ctx.txt";
  }
  // Ends in a slash, so tests append file names directly and can compare with the full paths in
  // messages.
  std::string Folder() const { return dir / "prod/"; }
  std::string UserHive() const { return HiveText(dir / "reg", "HKEY_CURRENT_USER"); }

  // Googletest builds a new fixture for each test, so each has its own folder and registry.
  ScratchDir dir;
  std::vector<Box> boxes;
};

}  // namespace welcometest
