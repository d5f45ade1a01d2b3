// Library start-up and shut-down: the switches that start diagnostics and
// assertions, the key names, and the log left behind.
#include "KestTest.h"
#include "kest/File.h"
#include "kest/Registry.h"
#include "kest/VersionBlock.h"
#include "win/VersionResource.h"

using namespace kesttest;

namespace {

// Starts and shuts down the library inside the test process and checks what that leaves: the
// diagnostics and assertion switches, the names built from the product, and the log files on disk.
// A test first prepares what start-up reads, such as the module's version block, a registry switch
// or an environment variable, and then calls initialiseLibrary. The switches are process-wide
// globals, so the table-driven tests shut down and reset the diagnostics state before the next
// case.
class LibraryTest : public KestTest {
 protected:
  // A non-null text is stored as a string and value is ignored; otherwise value is stored as a
  // DWORD.
  void SetSwitch(const std::u16string& name, const std::u16string* text, Kest::DWORD value) {
    Kest::HKEY k = nullptr;
    ASSERT_TRUE(Kest::Registry::openKey(win::HKEY_CURRENT_USER, u"Software\\Corvex\\Welcome", true, k));
    ASSERT_TRUE(text ? Kest::Registry::writeString(k, name, *text) : Kest::Registry::writeDWORD(k, name, value));
    Kest::Registry::closeKey(k);
  }
  std::vector<std::string> Logs() const {
    std::vector<std::string> names;
    for (const auto& f : KestFile::FindFiles(U(Diagnostics() + "/*"))) names.push_back(N(KestFile::GetFileName(f)));
    return names;
  }
};

TEST_F(LibraryTest, PreReleaseFlagStartsDiagnostics) {
  // The flag bit 0x2 counts only where the mask has it too: 0x3F & 0x2 is 0x2 and switches on,
  // while 0x0 & 0x2 is 0 and leaves everything off although the flag is set.
  struct Case {
    unsigned mask, flags;
    bool on;
  } cases[] = {{0x3F, 0x2, true}, {0x3F, 0x0, false}, {0x0, 0x2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mask " << c.mask << " flags " << c.flags);
    Block b;
    b.mask = c.mask;
    b.flags = c.flags;
    const std::string module = MakeModule(b);
    Kest::initialiseLibrary(u"Welcome", win::ModuleHandle(module), false, true);
    EXPECT_EQ(Kest::G_bDiagnosticsOutput, c.on);
    EXPECT_EQ(Kest::G_bDiagnosticsFile, c.on);
    EXPECT_EQ(Kest::G_bAssertions, c.on);
    Kest::uninitialiseLibrary();
    Kest::resetDiagnosticsState();
  }
}

TEST_F(LibraryTest, OnlyDwordOneSwitchesOn) {
  const std::string module = MakeModule();
  const std::u16string one = u"1";
  // A null text means a DWORD. The value must be exactly 1 and of that type: 2 does nothing, and
  // neither does the string "1". DebugStartup raises assertions as well; AssertStartup leaves
  // diagnostics off.
  struct Case {
    const char16_t* name;
    const std::u16string* text;
    Kest::DWORD value;
    bool diagnostics, assertions;
  } cases[] = {
      {u"DebugStartup", nullptr, 1, true, true},
      {u"DebugStartup", nullptr, 2, false, false},
      {u"DebugStartup", &one, 0, false, false},
      {u"AssertStartup", nullptr, 1, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(N(c.name) + " " + std::to_string(c.value));
    Kest::HKEY k = nullptr;
    // Drops the whole Corvex subtree left by the case before, so that this case sees no switch but
    // its own.
    if (Kest::Registry::openKey(win::HKEY_CURRENT_USER, u"Software", true, k)) {
      win::RegDeleteTree(k, u"Corvex");
      Kest::Registry::closeKey(k);
    }
    SetSwitch(c.name, c.text, c.value);
    Kest::initialiseLibrary(u"Welcome", win::ModuleHandle(module), false, true);
    EXPECT_EQ(Kest::G_bDiagnosticsFile, c.diagnostics);
    EXPECT_EQ(Kest::G_bAssertions, c.assertions);
    Kest::trace(u"x");
    EXPECT_EQ(KestFile::FolderExists(U(Diagnostics())), c.diagnostics) << "a log only with diagnostics";
    Kest::uninitialiseLibrary();
    Kest::resetDiagnosticsState();
    // The first case creates this folder and the second expects it to be absent, so it has to go
    // between them.
    testsupport::Run("rm -rf '" + Diagnostics() + "'");
  }
}

TEST_F(LibraryTest, KeyNamesFollowTheIdentification) {
  const std::string module = MakeModule();
  EXPECT_EQ(Kest::getApplicationID(), u"");  // before start-up: nothing, and no crash
  Kest::initialiseLibrary(u"Welcome", win::ModuleHandle(module), false, true);
  EXPECT_EQ(Kest::getApplicationKeyName(), u"Welcome");
  EXPECT_EQ(Kest::getRemoteConfigurableKey(u""), u"Software\\Corvex\\Welcome\\Remote Configurable");
  EXPECT_EQ(Kest::getRemoteConfigurableKey(u"X"), u"Software\\Corvex\\X\\Remote Configurable");
  Kest::uninitialiseLibrary();

  Block atlas;
  atlas.strings = {{"ProductName", "Atlas"}, {"ProductVersion", "2, 5, 0, 1"}};
  // The second start passes the same name and the same module, so the change from Welcome to Atlas
  // comes from the version block in this file.
  MakePe(dir / "bin/application.ivx", atlas);
  Kest::initialiseLibrary(u"Welcome", win::ModuleHandle(module), false, true);
  EXPECT_EQ(Kest::getApplicationID(), u"Atlas");
  EXPECT_EQ(Kest::getApplicationKeyName(), u"Atlas");
  EXPECT_EQ(Kest::getRemoteConfigurableKey(u""), u"Software\\Corvex\\Atlas\\Remote Configurable");
  Kest::uninitialiseLibrary();
  EXPECT_EQ(Kest::getApplicationID(), u"");
}

TEST_F(LibraryTest, ShutDownLeavesTheFinalLogAndStartsAgain) {
  Block b;
  b.flags = 0x2;
  const std::string module = MakeModule(b);
  Kest::initialiseLibrary(u"Welcome", win::ModuleHandle(module), false, true);
  Kest::trace(u"first run\n");
  const std::string working = N(Kest::getWorkingLogPath());
  const auto bytes = ReadFile(working);
  ASSERT_FALSE(bytes.empty());
  Kest::uninitialiseLibrary();
  EXPECT_EQ(ReadFile(Diagnostics() + "/welcome.log"), bytes);
  // access returns 0 for an existing path, so non-zero means that shut-down left no working file
  // beside the final log.
  EXPECT_NE(access(working.c_str(), F_OK), 0);

  Kest::initialiseLibrary(u"Welcome", win::ModuleHandle(module), false, true);
  EXPECT_TRUE(Kest::G_bDiagnosticsFile);
  Kest::trace(u"second run");
  // The path saved in the first run is read again, so this also checks that a second start in the
  // same process logs under the same name. The first 11 characters of a line are a prefix ahead of
  // the traced text.
  EXPECT_EQ(LogLines(working).back().substr(11), "second run");
  Kest::uninitialiseLibrary();
}

TEST_F(LibraryTest, LogManagementChoiceTakesEffectAfterTheFirstStartUp) {
  Block b;
  b.flags = 0x2;
  const std::string module = MakeModule(b);
  mkdir(Diagnostics().c_str(), 0700);
  const std::string old = Diagnostics() + "/welcome.19990101000000_19990101000000_1.log";
  // The first start-up still prunes (the choice in force before it is on);
  // shut-down and the next start-up follow the choice.
  testsupport::WriteText(old, "old");
  Kest::initialiseLibrary(u"Welcome", win::ModuleHandle(module), false, false);
  EXPECT_NE(access(old.c_str(), F_OK), 0);
  EXPECT_FALSE(Kest::G_bManageLogs);
  Kest::trace(u"x");
  const std::string working = N(Kest::getWorkingLogPath());
  Kest::uninitialiseLibrary();
  // With log management off, shut-down leaves the working file in place and produces no
  // welcome.log.
  EXPECT_EQ(access(working.c_str(), F_OK), 0);
  EXPECT_NE(access((Diagnostics() + "/welcome.log").c_str(), F_OK), 0);

  // The first start-up deleted the old log, so it is planted again; this time it must survive both
  // start-up and shut-down.
  testsupport::WriteText(old, "old");
  Kest::initialiseLibrary(u"Welcome", win::ModuleHandle(module), false, false);
  Kest::uninitialiseLibrary();
  EXPECT_EQ(access(old.c_str(), F_OK), 0);
}

TEST_F(LibraryTest, UnreadableBootTimeNeverThrows) {
  Block b;
  b.flags = 0x2;
  const std::string module = MakeModule(b);
  // The boot time is read from the file this variable names. With no such file, that part of the
  // log name becomes fourteen zeros, and logging and the final log still work.
  setenv("WIN_PROC_STAT", (dir / "missing").c_str(), 1);
  Kest::initialiseLibrary(u"Welcome", win::ModuleHandle(module), false, true);
  Kest::trace(u"x");
  const std::string working = N(Kest::getWorkingLogPath());
  EXPECT_NE(working.find("/welcome.00000000000000_"), std::string::npos) << working;
  EXPECT_EQ(access(working.c_str(), F_OK), 0);
  Kest::uninitialiseLibrary();
  EXPECT_EQ(access((Diagnostics() + "/welcome.log").c_str(), F_OK), 0);
}

}  // namespace

namespace {

TEST_F(LibraryTest, RunningProgramReadsItsOwnBlock) {
  const auto self = win::ModuleHandle::Program();
  // The block in our section is the one the resource compiler makes of the same script.
  ScratchDir work;
  testsupport::WriteText(work / "w.rc",
                     "1 VERSIONINFO\nFILEVERSION 1,0,0,6\nPRODUCTVERSION 1,0,0,6\nFILEFLAGSMASK 0x3fL\nFILEFLAGS 0x0L\n"
                     "FILEOS 0x4L\nFILETYPE 0x1L\nFILESUBTYPE 0x0L\nBEGIN\n BLOCK \"StringFileInfo\"\n BEGIN\n"
                     "  BLOCK \"040904b0\"\n  BEGIN\n   VALUE \"CompanyName\", \"Corvex\"\n   VALUE \"FileVersion\", \"1, 0, 0, 6\"\n"
                     "   VALUE \"InternalName\", \"welcome.exe\"\n   VALUE \"OriginalFilename\", \"Welcome.exe\"\n"
                     "   VALUE \"ProductName\", \"Welcome\"\n   VALUE \"ProductVersion\", \"1, 0, 0, 6\"\n  END\n END\n"
                     " BLOCK \"VarFileInfo\"\n BEGIN\n  VALUE \"Translation\", 0x409, 1200\n END\nEND\n");
  int status = 0;
  testsupport::Run("cd " + work.path() + " && llvm-rc /FO w.res w.rc", &status);
  ASSERT_EQ(status, 0);
  const auto res = ReadFile(work / "w.res");
  ASSERT_GT(res.size(), 0x40u);
  // A .res file opens with an empty 0x20-byte entry, so the version resource's header starts at
  // 0x20, with the data size there and the header size four bytes later, both little-endian. The
  // data follows the header: a header of 0x20 bytes puts it at 0x40.
  const size_t size = res[0x20] | (res[0x21] << 8), header = res[0x24] | (res[0x25] << 8);
  ASSERT_LE(0x20 + header + size, res.size());
  const std::vector<uint8_t> compiled(res.begin() + 0x20 + header, res.begin() + 0x20 + header + size);
  EXPECT_EQ(win::GetFileVersionInfo(self.path()), compiled);

  // A release build: only DebugStartup under its company and product starts the diagnostics.
  Kest::initialiseLibrary(u"Welcome", self, false, true);
  EXPECT_FALSE(Kest::CVersionBlock::isPreRelease());
  EXPECT_EQ(Kest::CVersionBlock::getString(u"InternalName"), u"welcome.exe");
  EXPECT_FALSE(Kest::G_bDiagnosticsFile);
  Kest::uninitialiseLibrary();
  SetSwitch(u"DebugStartup", nullptr, 1);
  Kest::initialiseLibrary(u"Welcome", self, false, true);
  EXPECT_TRUE(Kest::G_bDiagnosticsFile);
  Kest::uninitialiseLibrary();
}

}  // namespace

namespace {

TEST_F(LibraryTest, ModuleWithoutVersionBlockRaisesNoFalseAssertion) {
  const std::string module = dir / "bin/plain";
  testsupport::WriteText(module, "no version block here");
  // Switched on before start-up, because the check expected to fail runs inside initialiseLibrary
  // and must show its message box.
  Kest::enableAssertions();
  Kest::initialiseLibrary(u"Welcome", win::ModuleHandle(module), false, true);
  // Start-up reports the block it could not read, and only that.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("Kest::CVersionBlock::initialise()"), std::string::npos) << boxes[0].text;
  Kest::uninitialiseLibrary();
  // One box existed before shut-down, so entries from index 1 up were added by
  // uninitialiseLibrary; each is reported with its text.
  for (size_t i = 1; i < boxes.size(); ++i) ADD_FAILURE() << boxes[i].text;
}

}  // namespace
