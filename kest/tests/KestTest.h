// Fixture of the library tests: a private registry, temporary and shell
// folders, fake modules whose version blocks the resource compiler makes,
// and a recording message box.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testsupport/TestSupport.h"
#include "kest/Diagnostics.h"
#include "kest/Library.h"
#include "kest/PathLocator.h"
#include "ui/MessageBox.h"
#include "win/Module.h"
#include "win/Unicode.h"

namespace kesttest {

using testsupport::ReadFile;
using testsupport::Run;
using testsupport::ScratchDir;

// Supplies the surroundings in which the library tests run. A Block describes version data, MakePe
// turns it into a real module, and KestTest points the registry, temporary and shell folders into
// its scratch folder before the test body runs. Message boxes and log pauses are recorded in the
// fixture instead of being shown or waited for. Because the library keeps global state, TearDown
// puts it back before the next test.
struct Block {
  std::string fileVersion = "1,0,0,6";
  std::string productVersion = "1,0,0,6";
  unsigned mask = 0x3F, flags = 0;
  std::string blockName = "040904b0";
  std::vector<std::pair<std::string, std::string>> strings = {{"CompanyName", "Corvex"}, {"ProductName", "Welcome"},
                                                              {"ProductVersion", "1, 0, 0, 6"}};
};

// A PE file at `path` carrying the block, made by llvm-rc and lld-link.
inline void MakePe(const std::string& path, const Block& b) {
  ScratchDir work;
  std::string rc = "1 VERSIONINFO\nFILEVERSION " + b.fileVersion + "\nPRODUCTVERSION " + b.productVersion +
                   "\nFILEFLAGSMASK " + std::to_string(b.mask) + "\nFILEFLAGS " + std::to_string(b.flags) +
                   "\nFILEOS 0x4\nFILETYPE 0x1\nBEGIN\n BLOCK \"StringFileInfo\"\n BEGIN\n  BLOCK \"" + b.blockName + "\"\n  BEGIN\n";
  // Names and values go in as they are, so a quote in one of them would break the script.
  for (const auto& [k, v] : b.strings) rc += "   VALUE \"" + k + "\", \"" + v + "\"\n";
  rc += "  END\n END\n BLOCK \"VarFileInfo\"\n BEGIN\n  VALUE \"Translation\", 0x409, 1200\n END\nEND\n";
  testsupport::WriteText(work / "v.rc", rc);
  int status = 0;
  // Each step runs only if the one before succeeded, so the target is written last and only from a
  // finished link. The target is in single quotes and must not contain one itself.
  const std::string out = testsupport::Run("cd " + work.path() + " && llvm-rc /FO v.res v.rc 2>&1 && lld-link /dll /noentry /machine:x86 "
                              "/out:v.dll v.res 2>&1 && cp v.dll '" + path + "'", &status);
  // A fatal failure leaves only this function; the caller goes on without the file.
  ASSERT_EQ(status, 0) << out;
}

inline std::u16string U(const std::string& s) { return win::FromUtf8(s); }
inline std::string N(const std::u16string& s) { return win::ToUtf8(s); }

// The UTF-16 log decoded by Python, one entry per line.
inline std::vector<std::string> LogLines(const std::string& path) {
  int status = 0;
  // The utf-16 reader uses the byte order mark and drops it. newline='' keeps Python from changing
  // line ends, so just real CR LF pairs are replaced and a stray carriage return stays visible.
  const std::string text = testsupport::Run("/usr/bin/python3 -c \"import sys; sys.stdout.write(open(sys.argv[1], encoding='utf-16', "
                               "newline='').read().replace('\\r\\n', '\\n'))\" '" + path + "'", &status);
  std::vector<std::string> lines;
  // An unreadable log gives no lines, so callers should check the count before they index.
  if (status != 0) return lines;
  size_t start = 0;
  // Empty lines are kept, but the final line end adds none: "a\n\nb\n" gives "a", "" and "b".
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The last line may lack its line feed; then it reaches to the end of the text.
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

class KestTest : public ::testing::Test {
 protected:
  struct Box {
    std::string text, caption;
    unsigned type;
  };

  void SetUp() override {
    // The return in GTEST_SKIP ends this SetUp only. A derived SetUp has to ask IsSkipped before
    // it goes on.
    if (!testsupport::HaveTool("llvm-rc") || !testsupport::HaveTool("lld-link")) GTEST_SKIP() << "llvm-rc or lld-link missing";
    for (const char* d : {"reg", "tmp", "appdata", "local", "bin"}) mkdir((dir / d).c_str(), 0700);
    setenv("WINREG_DIR", (dir / "reg").c_str(), 1);
    setenv("TEMP", (dir / "tmp").c_str(), 1);
    // Removed so that a TMP from outside cannot compete with the TEMP set above.
    unsetenv("TMP");
    unsetenv("WIN_PROC_STAT");
    unsetenv("KEST_DOMAIN_SETTINGS_DIR");
    setenv("WINFOLDER_APPDATA", (dir / "appdata").c_str(), 1);
    setenv("WINFOLDER_LOCAL_APPDATA", (dir / "local").c_str(), 1);
    ui::SetMessageBoxSink([this](const std::string& text, const std::string& caption, unsigned type) {
      boxes.push_back({text, caption, type});
      // Each box is answered at once with the default for its buttons, so no test waits for a
      // user.
      return ui::DefaultAnswer(type);
    });
    Kest::setLogRetryPause([this](int ms) { pauses.push_back(ms); });
  }

  void TearDown() override {
    // Comes first, while the test's module, folders and sinks are still in place.
    if (Kest::G_bLibraryInitialised) Kest::uninitialiseLibrary();
    Kest::resetDiagnosticsState();
    Kest::G_bManageLogs = true;
    Kest::G_hCurrentModule = win::ModuleHandle();
    Kest::resetPathLocationCache();
    // The sink and the pause below hold a pointer to this fixture, so both must go before it is
    // destroyed.
    ui::SetMessageBoxSink(nullptr);
    Kest::setLogRetryPause(nullptr);
  }

  // A module "bin/welcome" with the block, used as the running module.
  std::string MakeModule(const Block& b = Block(), const std::string& relative = "bin/welcome") {
    // The folder in the relative path must exist already; SetUp makes "bin".
    MakePe(dir / relative, b);
    return dir / relative;
  }
  void UseModule(const std::string& path) {
    Kest::G_hCurrentModule = win::ModuleHandle(path);
    // Paths worked out for the former module may be cached, so the cache is emptied whenever the
    // module changes.
    Kest::resetPathLocationCache();
  }
  std::string Diagnostics() const { return dir / "tmp/Corvex Diagnostics"; }

  ScratchDir dir;
  std::vector<Box> boxes;
  std::vector<int> pauses;
};

}  // namespace kesttest
