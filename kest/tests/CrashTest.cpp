// Crash dumps: a child that crashes on purpose leaves a dump that outside
// readers (llvm's obj2yaml, lldb) accept, then starts the sender or asks the
// question, and ends as the filter decides; the handlers before the dumper
// come back when it goes.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include "KestTest.h"
#include "kest/MiniDumper.h"

using namespace kesttest;

namespace {

// What is left of a finished probe. The status is the raw one from waitpid, to be taken apart with
// WIFEXITED and its relatives, and err holds everything the probe wrote to standard error.
struct Child {
  int status = -1;
  pid_t pid = -1;
  std::string err;
};

// Brings readelf's lower-case build id into the upper-case form of obj2yaml. The cast to unsigned
// char is needed because toupper is undefined for negative values.
std::string Upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Each test works in a scratch folder of its own: the probe is copied there, its environment
// points there, and its dump lands there. Tests therefore share no files with each other or with
// the user's home.
class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"reg", "tmp", "common", "fakebin", "bin", "home"}) mkdir((dir / d).c_str(), 0700);
    Install(KEST_CRASH_PROBE, "bin/welcome");
  }

  void Install(const std::string& probe, const std::string& relative) {
    // The member moves to the new copy, so every later Crash, readelf and lldb call uses the
    // module installed last.
    module = dir / relative;
    int status = 0;
    const std::string out = testsupport::Run("mkdir -p \"$(dirname '" + module + "')\" && cp '" + probe + "' '" + module + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
  }

  void Script(const std::string& path, const std::string& body, mode_t mode = 0755) {
    testsupport::WriteText(path, "#!/bin/sh\n" + body);
    // Sets the mode explicitly: 0755 makes the script runnable, while 0644 gives a sender that
    // exists but cannot be started.
    chmod(path.c_str(), mode);
  }

  // The probe's small environment of its own.
  std::vector<std::string> Environment() const {
    // The stub folder comes first in PATH, so a fake xdg-open there wins over the real one. No
    // DISPLAY is set, so a probe has no desktop unless a test adds one.
    return {"PATH=" + dir / "fakebin" + ":/usr/bin:/bin", "HOME=" + dir / "home", "WINREG_DIR=" + dir / "reg",
            "TEMP=" + dir / "tmp", "WINFOLDER_PROGRAM_FILES_COMMON=" + dir / "common"};
  }

  // Runs the probe in that environment; no core file.
  Child Crash(const std::string& how, const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> env = Environment();
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp, argv = {module.data(), const_cast<char*>(how.c_str()), nullptr};
    // The pointers go into the strings of env, so they are collected only after the extra entries
    // are in: growing the vector later would leave them dangling.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string errPath = dir / "stderr.txt";
    Child c;
    // All strings and arrays are ready before the fork, so the child only makes system calls until
    // execve replaces it.
    c.pid = fork();
    if (c.pid == 0) {
      rlimit none{0, 0};
      // The limit survives execve and so holds for the probe as well.
      setrlimit(RLIMIT_CORE, &none);
      const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int out = open("/dev/null", O_WRONLY);
      dup2(err, 2);
      dup2(out, 1);
      execve(module.c_str(), argv.data(), envp.data());
      // Reached only when execve fails. _exit leaves out the exit handlers and buffered output
      // that the child inherited from the test program.
      _exit(127);
    }
    // The probe must have ended before its standard error is read, or the text could be cut short.
    waitpid(c.pid, &c.status, 0);
    const auto bytes = testsupport::ReadFile(errPath);
    c.err.assign(bytes.begin(), bytes.end());
    return c;
  }

  std::string Folder() const { return dir / "tmp/Corvex Diagnostics"; }
  std::string Dump(const std::string& version = "1.0.0.6") const { return Folder() + "/" + version + "_welcome.dmp"; }

  // A thread id as obj2yaml ends its line with it.
  static std::string IdLineEnd(pid_t tid) {
    // The line end is part of the text, so that id 0x12 does not match a line with 0x123.
    char text[32];
    std::snprintf(text, sizeof text, "0x%X\n", static_cast<unsigned>(tid));
    return text;
  }

  // llvm's reading of the dump.
  std::string Yaml(const std::string& path, int* status) const { return testsupport::Run("obj2yaml '" + path + "' 2>&1", status); }

  static std::string WaitForFile(const std::string& path) {
    // Looks up to 100 times, 50 ms apart, so about 5 seconds at most, and then reads whatever is
    // there. A file that never came shows up in the caller's comparison.
    for (int i = 0; i < 100 && access(path.c_str(), F_OK) != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto bytes = testsupport::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
  }

  std::string Question(const std::string& dumpPath) const {
    // The expected text comes from the library itself, so the tests check where the question
    // appears and which path it names, not its wording.
    return N(Kest::crashQuestionText(u"welcome", U(dumpPath)));
  }

  testsupport::ScratchDir dir;
  std::string module;
};

TEST_F(CrashTest, SegmentationFaultLeavesADumpThatReadersAccept) {
  // An earlier dump and a folder open to others: both are narrowed.
  mkdir(Folder().c_str(), 0755);
  chmod(Folder().c_str(), 0755);
  // The old dump has 2 MiB (1 << 21 bytes). A new dump written over it without cutting it off
  // would keep at least that size and fail the size check below.
  testsupport::WriteText(Dump(), std::string(1 << 21, 'x'));
  chmod(Dump().c_str(), 0644);

  const Child c = Crash("segv");
  ASSERT_TRUE(WIFEXITED(c.status)) << c.status;  // the filter ended it, not the signal
  // The exit status follows the shell's custom for signals: SIGSEGV is 11, so 139 is expected.
  EXPECT_EQ(WEXITSTATUS(c.status), 128 + SIGSEGV);
  EXPECT_EQ(c.err, "welcome: " + Question(Dump()) + "\n");  // no desktop: the question goes to standard error

  struct stat st {};
  ASSERT_EQ(stat(Dump().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_LT(st.st_size, 1 << 21);
  ASSERT_EQ(stat(Folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  int status = -1;
  const std::string yaml = Yaml(Dump(), &status);
  ASSERT_EQ(status, 0) << yaml;
  for (const char* type : {"SystemInfo", "Exception", "MiscInfo", "ThreadList", "MemoryList", "ModuleList", "LinuxMaps"})
    EXPECT_NE(yaml.find("- Type:            " + std::string(type) + "\n"), std::string::npos) << type;
  // "Thread ID" belongs to the exception record and "Thread Id" to the thread list. Both must name
  // the main thread, whose thread id equals the process id.
  EXPECT_NE(yaml.find("Thread ID:       " + IdLineEnd(c.pid)), std::string::npos) << yaml.substr(0, 2000);
  EXPECT_NE(yaml.find("Thread Id:       " + IdLineEnd(c.pid)), std::string::npos);
  // 0xB is 11, the number of SIGSEGV, and 0x10 below is the address the probe writes to.
  EXPECT_NE(yaml.find("Exception Code:  0xB\n"), std::string::npos);
  EXPECT_NE(yaml.find("Exception Address: 0x10\n"), std::string::npos);
  EXPECT_NE(yaml.find("Processor Arch:  AMD64"), std::string::npos);
  EXPECT_NE(yaml.find("Platform ID:     Linux"), std::string::npos);
  // The crashing function's stack frame is in the dump.
  const size_t stack = yaml.find("        Stack:\n");
  ASSERT_NE(stack, std::string::npos);
  const size_t content = yaml.find("Content:", stack);
  ASSERT_NE(content, std::string::npos);
  // The marker 0x7A41C3D2E5F60718 lies in memory low byte first, hence 18 07 F6 and so on. The
  // search is cut at the end of the Content line, so that a match elsewhere in the dump does not
  // count.
  EXPECT_NE(yaml.substr(content, yaml.find('\n', content) - content).find("1807F6E5D2C3417A"), std::string::npos);
  // The module is named and carries the build id that readelf reports.
  const std::string buildId = testsupport::Run("readelf -n '" + module + "' | awk '/Build ID/{print $3}'");
  // The last character dropped below is the line end of awk's output. An empty result has to stop
  // the test here, since its size minus one would wrap around.
  ASSERT_FALSE(buildId.empty());
  EXPECT_NE(yaml.find("Module Name:     '" + module + "'\n        CodeView Record: 4C457042" +
                      Upper(buildId.substr(0, buildId.size() - 1)) + "\n"),
            std::string::npos);

  // The lldb checks are an extra: without the tool the test still stands on what obj2yaml read.
  if (testsupport::HaveTool("lldb-14")) {
    const std::string bt = testsupport::Run("lldb-14 -b -c '" + Dump() + "' '" + module + "' -o 'thread backtrace' 2>/dev/null");
    EXPECT_NE(bt.find("stop reason = signal SIGSEGV"), std::string::npos) << bt;
    EXPECT_NE(bt.find("frame #0"), std::string::npos) << bt;
    EXPECT_NE(bt.find("Fail"), std::string::npos) << bt;
    EXPECT_NE(bt.find("CrashProbe.cpp"), std::string::npos) << bt;
  }
}

TEST_F(CrashTest, EveryFatalSignalIsDumped) {
  // Pairs each way to fail with the signal expected from it. "overflow" also ends in SIGSEGV, but
  // with the thread's stack used up, so the handler can run only on an alternate stack.
  const struct {
    const char* how;
    int signal;
  } cases[] = {{"abort", SIGABRT}, {"fpe", SIGFPE}, {"ill", SIGILL}, {"bus", SIGBUS}, {"raise", SIGSEGV},
               {"overflow", SIGSEGV}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.how);
    // Removes the dump of the round before, so that the one read below must come from this crash.
    unlink(Dump().c_str());
    const Child c = Crash(k.how);
    ASSERT_TRUE(WIFEXITED(c.status)) << c.status;
    EXPECT_EQ(WEXITSTATUS(c.status), 128 + k.signal);
    int status = -1;
    const std::string yaml = Yaml(Dump(), &status);
    ASSERT_EQ(status, 0) << yaml;
    char code[32];
    std::snprintf(code, sizeof code, "Exception Code:  0x%X\n", k.signal);
    EXPECT_NE(yaml.find(code), std::string::npos);
  }
}

TEST_F(CrashTest, CrashInAnotherThreadNamesThatThreadAndDumpsEveryThread) {
  const Child c = Crash("thread");
  ASSERT_TRUE(WIFEXITED(c.status)) << c.status;
  EXPECT_EQ(WEXITSTATUS(c.status), 128 + SIGSEGV);
  int status = -1;
  const std::string yaml = Yaml(Dump(), &status);
  ASSERT_EQ(status, 0) << yaml;
  const size_t at = yaml.find("Thread ID:       0x");
  ASSERT_NE(at, std::string::npos);
  // The label has 17 characters and "0x" two more, so the digits start at offset 19. stoul stops
  // at the line end, even if the 16 characters taken reach beyond it.
  const unsigned long tid = std::stoul(yaml.substr(at + 19, 16), nullptr, 16);
  EXPECT_NE(tid, static_cast<unsigned long>(c.pid));
  // Takes the id from offset 17, "0x" included, up to the line end, and looks for the same id in
  // the thread list.
  EXPECT_NE(yaml.find("Thread Id:       " + yaml.substr(at + 17, yaml.find('\n', at) - at - 17) + "\n"), std::string::npos);
  EXPECT_NE(yaml.find("Exception Address: 0x10\n"), std::string::npos);

  // The whole process: the main thread, waiting for the crashed one, is in
  // the dump with its registers and stack, so lldb follows it back to main.
  EXPECT_NE(yaml.find("Thread Id:       " + IdLineEnd(c.pid)), std::string::npos) << yaml.substr(0, 3000);
  // The skip comes after the obj2yaml checks, so those have run even where lldb is missing.
  if (!testsupport::HaveTool("lldb-14")) GTEST_SKIP() << "lldb-14 missing";
  const std::string bt = testsupport::Run("lldb-14 -b -c '" + Dump() + "' '" + module +
                                          "' -o 'thread list' -o 'thread backtrace all' 2>/dev/null");
  // lldb marks the selected thread with a star. The crashed thread is expected as number 1 and the
  // main thread as number 2, with no third.
  const std::string crashed = "* thread #1: tid = " + std::to_string(tid) + ", ";
  const std::string waiting = "  thread #2: tid = " + std::to_string(c.pid) + ", ";
  EXPECT_NE(bt.find(crashed), std::string::npos) << bt;
  EXPECT_NE(bt.find(waiting), std::string::npos) << bt;
  EXPECT_EQ(bt.find("thread #3"), std::string::npos) << bt;
  // The heading in the backtrace ends right after the number, unlike the line of the thread list,
  // which goes on with the tid. Searching for main from here on ties that frame to the second
  // thread.
  const size_t second = bt.find("  thread #2\n");
  ASSERT_NE(second, std::string::npos) << bt;
  EXPECT_NE(bt.find("Fail", bt.find("* thread #1, stop reason = signal SIGSEGV")), std::string::npos) << bt;
  EXPECT_NE(bt.find("welcome`main at ", second), std::string::npos) << bt;
}

TEST_F(CrashTest, ThreadThatTakesNoSignalIsLeftOut) {
  const Child c = Crash("deaf");
  ASSERT_TRUE(WIFEXITED(c.status)) << c.status;
  // The thread that blocks its signals must not hold up the dump: the probe still ends through the
  // filter.
  EXPECT_EQ(WEXITSTATUS(c.status), 128 + SIGSEGV);
  int status = -1;
  const std::string yaml = Yaml(Dump(), &status);
  ASSERT_EQ(status, 0) << yaml;
  EXPECT_NE(yaml.find("Thread Id:       " + IdLineEnd(c.pid)), std::string::npos);
  size_t threads = 0;
  // Counts the entries of the thread list. Only the main thread, which crashed, may be there.
  for (size_t at = yaml.find("Thread Id:"); at != std::string::npos; at = yaml.find("Thread Id:", at + 1)) ++threads;
  EXPECT_EQ(threads, 1u) << yaml.substr(0, 3000);
}

TEST_F(CrashTest, SenderGetsTheDumpPathAsItsOneArgument) {
  // A folder with a blank in its name, as under "Program Files".
  Install(KEST_CRASH_PROBE, "Program Files/Corvex/welcome");
  // Writes the number of arguments and then each on a line of its own. The text goes to sent.part
  // first and is renamed when complete, so WaitForFile cannot see half of it.
  Script(dir / "Program Files/Corvex/DumpPost.exe", "printf '%s\\n' \"$#\" \"$@\" > '" + dir / "sent.part" + "'\nmv '" +
                                                         dir / "sent.part" + "' '" + dir / "sent.txt" + "'\n");
  const Child c = Crash("segv");
  ASSERT_TRUE(WIFEXITED(c.status));
  EXPECT_EQ(WEXITSTATUS(c.status), 128 + SIGSEGV);
  // The sender is a process of its own and may still be running when the probe has ended, hence
  // the wait. The dump's path holds a blank too, so a path split there would give a count other
  // than 1.
  EXPECT_EQ(WaitForFile(dir / "sent.txt"), "1\n" + Dump() + "\n");
  EXPECT_EQ(c.err, "");  // no question
}

TEST_F(CrashTest, SenderThatCannotStartLeavesTheQuestion) {
  // The sender is present but lacks the execute permission, so finding the file is not enough to
  // leave out the question.
  Script(dir / "bin/DumpPost.exe", "exit 0\n", 0644);
  const Child c = Crash("segv");
  ASSERT_TRUE(WIFEXITED(c.status));
  EXPECT_EQ(c.err, "welcome: " + Question(Dump()) + "\n");
}

TEST_F(CrashTest, DesktopQuestionIsABoxThatOpensTheFolderOnlyOnYes) {
  for (const char* tool : {"xvfb-run", "openbox", "xdotool", "xprop"})
    if (!testsupport::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
  // Stands in for the desktop's opener and records its arguments, so the test can tell whether a
  // folder was opened and which one.
  Script(dir / "fakebin/xdg-open", "printf '%s\\n' \"$@\" > '" + dir / "opened.txt" + "'\n");
  std::string env;
  // Each entry is quoted so that it stays one word on the command line of env.
  for (const auto& e : Environment()) env += " '" + e + "'";
  // Return takes the box's default (Yes), Escape closes it (No). Each step
  // waits for the window it needs (30 s at most), never for a time.
  for (const std::string key : {"Escape", "Return"}) {
    SCOPED_TRACE(key);
    // Without this a file left by one round could pass for the answer of the next.
    unlink((dir / "opened.txt").c_str());
    // env -i gives the probe only the listed variables, plus the display and its authority from
    // the X session. The module's path is passed as $0, which spares a second level of quoting,
    // and exec lets the probe take the shell's place, so its exit status is the one reported.
    testsupport::WriteText(dir / "run.sh", testsupport::WindowScript(
        "shown() { F=$(xdotool search --onlyvisible --name '^welcome$' 2>/dev/null | head -1); [ -n \"$F\" ]; }\n"
        "active() { [ \"$(xdotool getactivewindow 2>/dev/null)\" = \"$F\" ]; }\n",
        "env -i" + env + " DISPLAY=\"$DISPLAY\" XAUTHORITY=\"$XAUTHORITY\" sh -c 'ulimit -c 0; exec \"$0\" segv' '" + module +
            "' 2>'" + dir / "stderr.txt" + "' >/dev/null",
        "shown",
        "  echo ASKED\n"
        "  xdotool windowactivate $F; until_ok active\n"
        "  xdotool key " + key + "\n"));
    int status = -1;
    const std::string out = testsupport::RunUnderX(dir / "run.sh", &status);
    EXPECT_NE(out.find("ASKED\n"), std::string::npos) << out;
    EXPECT_NE(out.find("exit=" + std::to_string(128 + SIGSEGV) + "\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("gave up"), std::string::npos) << out;
    EXPECT_EQ(testsupport::ReadText(dir / "stderr.txt").find(Question(Dump())), std::string::npos) << "asked in the box only";
    // Checks both directions: the file must exist after Return and must be absent after Escape.
    EXPECT_EQ(access((dir / "opened.txt").c_str(), F_OK) == 0, key == "Return");
    if (key == "Return") {
      EXPECT_EQ(testsupport::ReadText(dir / "opened.txt"), Folder() + "/\n");
    }
  }
  // A display that cannot be opened leaves the question on standard error.
  unlink((dir / "opened.txt").c_str());
  const Child c = Crash("segv", {"DISPLAY=:97"});
  EXPECT_EQ(c.err, "welcome: " + Question(Dump()) + "\n");
  EXPECT_NE(access((dir / "opened.txt").c_str(), F_OK), 0);
}

TEST_F(CrashTest, NoDumpLeavesTheCrashToTheSystem) {
  // The folder's name taken by a file; the dump's name a link to a file elsewhere.
  testsupport::WriteText(dir / "victim.txt", "keep");
  // Each setup answers whether it could be made here.
  const std::vector<std::function<bool()>> setups = {
      [&] {
        testsupport::WriteText(Folder(), "not a folder");
        return true;
      },
      [&] {
        mkdir(Folder().c_str(), 0700);
        // A dump written through this link would overwrite victim.txt, which is checked at the
        // end.
        return symlink((dir / "victim.txt").c_str(), Dump().c_str()) == 0;
      },
      // A folder of another user (only root can make one here).
      [&] {
        mkdir(Folder().c_str(), 0777);
        chmod(Folder().c_str(), 0777);
        // Without root the chown is not tried and the setup answers false, so the loop passes over
        // this case.
        return geteuid() == 0 && chown(Folder().c_str(), 65534, 65534) == 0;
      }};
  for (size_t i = 0; i < setups.size(); ++i) {
    SCOPED_TRACE(i);
    // Clears what the setup before left under the folder's name. rm removes a link itself and not
    // the file it points to.
    testsupport::Run("rm -rf '" + Folder() + "'");
    if (!setups[i]()) continue;
    const Child c = Crash("segv");
    // Here the signal itself must end the probe, unlike in the tests above, where the filter turns
    // it into an exit status.
    ASSERT_TRUE(WIFSIGNALED(c.status)) << c.status;
    EXPECT_EQ(WTERMSIG(c.status), SIGSEGV);
    EXPECT_EQ(c.err, "");
    struct stat st {};
    // lstat does not follow links, so the planted link counts as what it is. Either nothing is
    // under the dump's name or it is no regular file.
    EXPECT_TRUE(lstat(Dump().c_str(), &st) != 0 || !S_ISREG(st.st_mode));
  }
  const auto victim = testsupport::ReadFile(dir / "victim.txt");
  EXPECT_EQ(std::string(victim.begin(), victim.end()), "keep");
}

TEST_F(CrashTest, ModuleWithoutVersionBlockDumpsAsUnknownVersion) {
  // Replaces the probe from SetUp by one without a version block, under the same path, so only the
  // version part of the dump's name changes.
  Install(KEST_CRASH_PROBE_PLAIN, "bin/welcome");
  const Child c = Crash("segv");
  ASSERT_TRUE(WIFEXITED(c.status));
  int status = -1;
  Yaml(Dump("UnknownVersion"), &status);
  EXPECT_EQ(status, 0);
}

// The in-process part: names, and the handlers put back.
class MiniDumperTest : public KestTest {};

// Only its address matters: it is a handler that the test can recognise.
void Previous(int) {}

TEST_F(MiniDumperTest, PreviousHandlersComeBack) {
  const std::string path = MakeModule();
  UseModule(path);
  const int signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
  struct sigaction mine {}, saved[5];
  mine.sa_handler = Previous;
  sigemptyset(&mine.sa_mask);
  // Puts the marker handler in place before the dumper is made, and keeps the test program's own
  // handlers for the end.
  for (int i = 0; i < 5; ++i) sigaction(signals[i], &mine, &saved[i]);
  stack_t stackBefore{};
  // Only asks for the current alternate stack, to compare it once the dumper is gone.
  sigaltstack(nullptr, &stackBefore);
  {
    // The inner block sets the dumper's lifetime: its destructor has to undo everything before the
    // checks below the block.
    Kest::CMiniDumper dumper;
    EXPECT_TRUE(dumper.isInstalled());
    EXPECT_EQ(N(Kest::CMiniDumper::m_sDumpPath), Diagnostics() + "/1.0.0.6_welcome.dmp");
    EXPECT_EQ(N(Kest::CMiniDumper::m_sDumpPost), N(Kest::getPathLocation(Kest::LOCATION_DIR_COMMONFILESCORVEX)) + "DumpPost.exe");
    for (int sig : signals) {
      struct sigaction now {};
      sigaction(sig, nullptr, &now);
      EXPECT_NE(now.sa_handler, &Previous) << sig;
      EXPECT_TRUE(now.sa_flags & SA_ONSTACK) << sig;
    }
    // One dumper per process: a second one changes nothing, coming or going.
    { Kest::CMiniDumper second; EXPECT_FALSE(second.isInstalled()); }
    // Had the second dumper put handlers back when it went, Previous would be found here while the
    // first one is still alive.
    struct sigaction now {};
    sigaction(SIGSEGV, nullptr, &now);
    EXPECT_NE(now.sa_handler, &Previous);
  }
  for (int i = 0; i < 5; ++i) {
    struct sigaction now {};
    sigaction(signals[i], nullptr, &now);
    // An EXPECT rather than an ASSERT, so that a failure does not end the loop before all five
    // handlers of the test program are back.
    EXPECT_EQ(now.sa_handler, &Previous) << signals[i];
    sigaction(signals[i], &saved[i], nullptr);
  }
  stack_t stackAfter{};
  sigaltstack(nullptr, &stackAfter);
  // Both the address and the flags are compared, so an alternate stack left installed by the
  // dumper would show.
  EXPECT_EQ(stackAfter.ss_sp, stackBefore.ss_sp);
  EXPECT_EQ(stackAfter.ss_flags, stackBefore.ss_flags);
  // The path is a static member and would outlive the dumper, so it has to be emptied with it.
  EXPECT_TRUE(Kest::CMiniDumper::m_sDumpPath.empty());
}

}  // namespace
