// The diagnostics log: its header block, line ends, pruning, retries, the
// private folder, and the report of a failed check.
#include <sys/stat.h>

#include <ctime>

#include "KestTest.h"
#include "kest/File.h"
#include "kest/Registry.h"
#include "win/Registry.h"
#include "win/SystemInfo.h"

using namespace kesttest;

namespace {

// Exercises the log through its public calls and judges it by what ends up on disk, in the
// recorded message boxes or on standard output. SetUp builds a module named welcome and makes it
// the running one, so that name opens the log file names and appears in the reports. A test then
// plants files or takes a name if it needs to, starts the diagnostics, and traces or fails a
// check. The order matters: pruning happens at the start, while the header is looked for after the
// first trace. Folder, boxes and pauses come from the base fixture.
class DiagnosticsTest : public KestTest {
 protected:
  void SetUp() override {
    KestTest::SetUp();
    // GTEST_SKIP in the base only leaves the base's SetUp. Without this return the module would
    // still be built with tools that are missing.
    if (IsSkipped()) return;
    module = MakeModule();
    UseModule(module);
  }
  // Formats the boot time in local time as 14 digits: 2 January 2026, 03:04:05 becomes
  // 20260102030405. Log names carry this stamp right after the program name. The boot time is
  // dereferenced unchecked, so the tests need a system that can tell it.
  std::string BootStamp() const {
    const time_t boot = static_cast<time_t>(*win::BootTime());
    char buf[32];
    struct tm local {};
    std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", localtime_r(&boot, &local));
    return buf;
  }
  std::string module;
};

TEST_F(DiagnosticsTest, OffWritesNothing) {
  Kest::trace(u"x");
  Kest::traceFormat(u"%s", u"y");
  struct stat st {};
  // stat has to fail: with diagnostics off not even the folder may appear.
  EXPECT_NE(stat(Diagnostics().c_str(), &st), 0);
}

TEST_F(DiagnosticsTest, FirstTraceWritesHeaderThenLine) {
  Kest::startDiagnostics();
  Kest::trace(u"x\n");
  Kest::traceFormat(u"value %d of %s\n", 2, u"\u00e9t\u00e9");
  const std::string log = N(Kest::getWorkingLogPath());
  // rfind with start 0 can match only at the very beginning, so this is a "starts with" test.
  EXPECT_EQ(log.rfind(Diagnostics() + "/welcome." + BootStamp() + "_", 0), 0u) << log;
  EXPECT_NE(log.find("_" + std::to_string(getpid()) + ".log"), std::string::npos);

  const auto bytes = ReadFile(log);
  ASSERT_GE(bytes.size(), 4u);
  // FF FE is the UTF-16 little-endian byte order mark. Text begins at byte 2, in units of two
  // bytes.
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFE);
  // Every line feed follows a carriage return, and the text ends with one pair.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    if (bytes[i] == '\n' && bytes[i + 1] == 0) {
      // i is at least 2, so looking two bytes back stays inside the buffer. A line feed as the
      // very first character would meet the mark there and fail.
      EXPECT_TRUE(bytes[i - 2] == '\r' && bytes[i - 1] == 0) << i;
    }
  EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 4, bytes.end()), (std::vector<uint8_t>{'\r', 0, '\n', 0}));
  const std::string kind = testsupport::Run("file -b '" + log + "'");
  EXPECT_NE(kind.find("UTF-16"), std::string::npos) << kind;
  EXPECT_NE(kind.find("CRLF"), std::string::npos) << kind;

  const auto lines = LogLines(log);
  ASSERT_GE(lines.size(), 9u);
  // One index walks the whole header. Each check moves it on, so the order of the checks is the
  // order required of the lines.
  size_t i = 0;
  EXPECT_EQ(lines[i++].rfind("Diagnostics started: ", 0), 0u);
  EXPECT_EQ(lines[i++], "::HostName=" + testsupport::Run("hostname | tr -d '\\n'"));
  // Then the registry lines that exist: "OS::", "Folders::" and "Hardware::" ones.
  for (; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    // Stops at the first line outside the three groups, and also at "Hardware::id=", which is left
    // for the check after the loop.
    if (l.rfind("OS::", 0) != 0 && l.rfind("Folders::", 0) != 0 && (l.rfind("Hardware::", 0) != 0 || l.rfind("Hardware::id=", 0) == 0))
      break;
    EXPECT_NE(l.find('='), std::string::npos) << l;
  }
  ASSERT_LT(i, lines.size());
  // The hardware id may be missing, then the line is empty. If present it needs a blank after the
  // equals sign; "Hardware::id=x" ends the loop too, but fails here.
  EXPECT_TRUE(lines[i].empty() || lines[i].rfind("Hardware::id= ", 0) == 0) << lines[i];
  ++i;
  EXPECT_EQ(lines[i++], "PathLocation::LOCATION_FILE_MODULE=" + module);
  EXPECT_EQ(lines[i++], "PathLocation::LOCATION_DIR_PROGRAM=" + dir.path() + "/bin/");
  EXPECT_EQ(lines[i++], "PathLocation::LOCATION_DIR_USERCORVEXDATA=" + dir.path() + "/appdata/Corvex/");
  EXPECT_EQ(lines[i++], ":-------------------------");
  EXPECT_EQ(lines[i++], ":");
  // Just the two traced lines may remain after the header.
  ASSERT_EQ(lines.size(), i + 2);
  EXPECT_EQ(lines[i].size(), 12u);  // "[hh:mm:ss] x"
  EXPECT_EQ(lines[i][0], '[');
  // The stamp "[hh:mm:ss]" fills positions 0 to 9 and a blank position 10, so the bracket is at 9
  // and the text starts at 11.
  EXPECT_EQ(lines[i].substr(9), "] x");
  EXPECT_EQ(lines[i + 1].substr(11), "value 2 of \xc3\xa9t\xc3\xa9");
}

// A hive the registry layer refuses is named in the log once, also when it
// was met before the diagnostics started, and its values are missing.
TEST_F(DiagnosticsTest, ARefusedHiveIsNamedInTheLogOnce) {
  Kest::listenToRegistry();
  const std::string hive = dir / "reg/HKEY_CURRENT_USER.reg";
  // FE FF marks big-endian text, and the loop puts the zero byte before each character: W becomes
  // 00 57.
  std::string big = "\xFE\xFF";
  for (char c : std::string("Windows Registry Editor Version 5.00\r\n")) big += std::string{'\0', c};
  testsupport::WriteText(hive, big);
  EXPECT_FALSE(Kest::isDebugStartup());  // read before the diagnostics start
  Kest::startDiagnostics();
  EXPECT_FALSE(Kest::isDebugStartup());
  EXPECT_FALSE(Kest::Registry::writeStringAt(win::HKEY_CURRENT_USER, u"Software\\Corvex", u"x", u"y"));
  Kest::trace(u"after\n");
  int named = 0;
  for (const auto& l : LogLines(N(Kest::getWorkingLogPath())))
    if (l.find("The registry hive HKEY_CURRENT_USER in " + hive + " is not read") != std::string::npos) {
      ++named;
      EXPECT_NE(l.find("big-endian"), std::string::npos) << l;
    }
  // The hive is met once before the start and twice after it, yet one line is expected.
  EXPECT_EQ(named, 1);
  // TearDown does not clear this sink itself, so the test does.
  win::SetRegistryNoticeSink(nullptr);
}

TEST_F(DiagnosticsTest, PruneKeepsThisBootAndOtherPrograms) {
  mkdir(Diagnostics().c_str(), 0700);
  const std::string boot = BootStamp();
  // Kept are a file with this boot's stamp, one with no stamp, a longer program name, another
  // program and another extension.
  const std::vector<std::string> kept = {"welcome." + boot + "_20260101000000_7.log", "welcome.log", "welcomeX.19990101000000_1_2.log",
                                         "other.19990101000000_1_2.log", "welcome.19990101000000_1_2.txt"};
  // Both carry a foreign boot stamp. The second shows that the program name matches in either
  // case.
  const std::vector<std::string> gone = {"welcome.19990101000000_1_2.log", "WELCOME.20000101000000_1_2.log"};
  for (const auto& f : kept) testsupport::WriteText(Diagnostics() + "/" + f, "x");
  for (const auto& f : gone) testsupport::WriteText(Diagnostics() + "/" + f, "x");
  Kest::startDiagnostics();
  for (const auto& f : kept) EXPECT_EQ(access((Diagnostics() + "/" + f).c_str(), F_OK), 0) << f;
  for (const auto& f : gone) EXPECT_NE(access((Diagnostics() + "/" + f).c_str(), F_OK), 0) << f;
}

TEST_F(DiagnosticsTest, FolderIsPrivateAndNeverALink) {
  Kest::startDiagnostics();
  Kest::trace(u"x");
  struct stat st {};
  // lstat looks at the entry itself; stat would follow a link and report the folder behind it.
  ASSERT_EQ(lstat(Diagnostics().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(N(Kest::getWorkingLogPath()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Someone else's link in the shared folder: nothing is written through it.
  Kest::stopDiagnostics();
  Kest::resetDiagnosticsState();
  // The real folder has to go first, since symlink fails on a name that exists.
  testsupport::Run("rm -rf '" + Diagnostics() + "'");
  mkdir((dir / "elsewhere").c_str(), 0700);
  ASSERT_EQ(symlink((dir / "elsewhere").c_str(), Diagnostics().c_str()), 0);
  Kest::startDiagnostics();
  Kest::trace(u"x");
  EXPECT_TRUE(KestFile::FindFiles(U(dir / "elsewhere/*")).empty());
}

TEST_F(DiagnosticsTest, UnwritableLogIsTriedTenTimes) {
  // The log's name is taken by a folder, so no attempt can open it.
  Kest::startDiagnostics();
  // The path can be asked for before anything is traced, while its name is still free for the
  // folder.
  const std::string log = N(Kest::getWorkingLogPath());
  ASSERT_TRUE(KestFile::RecursiveCreateDirectory(U(log)));
  Kest::trace(u"x");
  // Ten attempts have nine gaps. The fixture records each 500 ms pause instead of waiting, which
  // saves 4.5 seconds.
  EXPECT_EQ(pauses, std::vector<int>(9, 500));
}

TEST_F(DiagnosticsTest, FailedCheckIsShownLoggedAndGoesOn) {
  Kest::startDiagnostics();
  int x = 2;
  bool after = false;
  // Holds the number of the line directly below, so the check must stay there.
  const int line = __LINE__ + 1;
  KEST_ASSERT(x == 1);
  after = true;
  EXPECT_TRUE(after);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Assertion Failure: welcome");
  EXPECT_EQ(boxes[0].text, "Module : <welcome>\nAssertion : <x == 1>\nFile : <" __FILE__ ">\nLine : " + std::to_string(line) + "\n\n");
  EXPECT_EQ(boxes[0].type, ui::MB_OK | ui::MB_ICONERROR);
  const auto lines = LogLines(N(Kest::getWorkingLogPath()));
  ASSERT_FALSE(lines.empty());
  // The logged form puts file and line first, after the 11 characters of the time stamp.
  EXPECT_EQ(lines.back().substr(11), __FILE__ "(" + std::to_string(line) + "): Assertion in \"welcome\" (x == 1).");

  // With assertions off the condition is not even evaluated.
  Kest::G_bAssertions = false;
  int evaluated = 0;
  KEST_ASSERT(++evaluated == 0);
  EXPECT_EQ(evaluated, 0);
  EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(DiagnosticsTest, CheckFailingWhileTheLogIsWrittenDoesNotRecurse) {
  // The folder's name is taken by a file: the trace's own check fails, and
  // its report traces again while the first trace runs.
  testsupport::WriteText(Diagnostics(), "not a folder");
  Kest::startDiagnostics();
  testing::internal::CaptureStdout();
  Kest::trace(u"x");
  const std::string out = testing::internal::GetCapturedStdout();
  // Two traces run into the blocked folder, but one box is shown.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("KestFile::RecursiveCreateDirectory(sDirectory)"), std::string::npos) << boxes[0].text;
  // The nested report cannot reach the log file, so its line is expected on standard output.
  EXPECT_NE(out.find("): Assertion in \"welcome\""), std::string::npos) << out;
  EXPECT_EQ(ReadFile(Diagnostics()), (std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'l', 'd', 'e', 'r'}));
}

TEST_F(DiagnosticsTest, CheckFailingInsideAReportIsNotReportedAgain) {
  Kest::startDiagnostics();
  ui::SetMessageBoxSink([this](const std::string& text, const std::string& caption, unsigned type) {
    boxes.push_back({text, caption, type});
    // The box is stored before this check, so the condition is sure to be false. If it were
    // reported, the sink would call itself without end.
    KEST_ASSERT(boxes.empty());  // fails while the first report runs
    return ui::IDOK;
  });
  KEST_ASSERT(false);
  EXPECT_EQ(boxes.size(), 1u);
}

}  // namespace
