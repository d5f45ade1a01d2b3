// The diagnostics log (names, header block, retries, pruning, final
// rename) and the report of a failed check.
#include "kest/Diagnostics.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kest/Console.h"
#include "kest/Exceptions.h"
#include "kest/File.h"
#include "kest/Library.h"
#include "kest/PathLocator.h"
#include "kest/Registry.h"
#include "kest/StackWalker.h"
#include "kest/VersionBlock.h"
#include "ui/MessageBox.h"
#include "win/FileSystem.h"
#include "win/Process.h"
#include "win/SystemInfo.h"
#include "win/Unicode.h"

namespace Kest {

// Sends timed trace lines to standard output and a log file, and reports failed checks through a
// message box and that same trace. startDiagnostics() turns the three flags on and, where logs are
// managed, prunes those of other boots; stopDiagnostics() ends the file output and renames the
// working log to its final name. In between, trace() formats a line and writeLogEntry() appends
// it, creating the log with its header block when needed. Registry notices wait in a list of their
// own until tracing drains them. Cached paths and the pause hook are shared under one mutex, while
// re-entry is counted per thread.
bool G_bDiagnosticsOutput = false;
bool G_bDiagnosticsFile = false;
bool G_bAssertions = false;

namespace {

// Guards g_pause and both path maps. It is not recursive, so it is held only to copy or store, not
// while a path is built or the pause hook runs.
std::mutex g_mutex;
// The console while diagnostics run.
std::unique_ptr<CGUIConsole> g_console;
std::function<void(int)> g_pause;
std::map<std::u16string, std::u16string> g_workingLogs, g_finalLogs;

// Re-entry on one thread: a trace made while a trace writes the log (its
// header may fail a check, and the report traces) goes to standard output
// only, and a check failing inside a report is not reported again.
thread_local int t_traceDepth = 0;
thread_local bool t_inAssertion = false;

// Gives an empty string when the time cannot be converted or the result does not fit the buffer,
// so callers need no error path.
std::u16string TimeText(const char* format, time_t when) {
  struct tm local {};
  char buf[128];
  if (!localtime_r(&when, &local) || std::strftime(buf, sizeof buf, format, &local) == 0) return {};
  return win::FromUtf8(buf);
}

std::u16string ModuleTitle() { return KestFile::GetFileName(getPathLocation(LOCATION_FILE_MODULE)); }

// Without a readable boot time every log of this module counts as one boot:
// nothing is pruned wrongly and nothing throws.
std::u16string BootStamp() {
  const auto boot = win::BootTime();
  const std::u16string text = boot ? TimeText("%Y%m%d%H%M%S", static_cast<time_t>(*boot)) : u"";
  return text.empty() ? u"00000000000000" : text;
}

std::string Native(const std::u16string& p) { return win::ToUtf8(p); }

// A lone "/" stays, and "/a/b//" becomes "/a/b". On POSIX a path ending in a slash resolves
// through a symbolic link, which would hide the link from a check made on that path.
std::u16string WithoutSlash(std::u16string p) {
  while (p.size() > 1 && p.back() == u'/') p.pop_back();
  return p;
}

// The folder is shared in a common temporary folder: it must be a real
// folder (not a link) of this user, open to nobody else.
bool FolderIsOurs(const std::u16string& folder) { return win::MakeFolderPrivate(Native(WithoutSlash(folder))); }

bool EnsureFolder(const std::u16string& sDirectory) {
  if (sDirectory.empty()) return false;
  const bool created = KestFile::RecursiveCreateDirectory(sDirectory, 0700);
  // The literal is always true, so created alone decides. trace() calls this at depth 1, so the
  // report of a failure here traces at depth 2 and does not come back to the log file.
  KEST_ASSERT(created && "KestFile::RecursiveCreateDirectory(sDirectory)");
  return created && FolderIsOurs(sDirectory);
}

std::vector<std::u16string> HeaderLines() {
  std::vector<std::u16string> lines;
  lines.push_back(u"Diagnostics started: " + TimeText("%c", std::time(nullptr)));
  lines.push_back(u"::HostName=" + GetComputerName());
  struct Entry {
    const char16_t* group;
    const char16_t* key;
    const char16_t* value;
  };
  static const Entry kEntries[] = {
      {u"OS", u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", u"ProductName"},
      {u"OS", u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", u"CurrentVersion"},
      {u"OS", u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", u"CSDVersion"},
      {u"OS", u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", u"CurrentBuildNumber"},
      {u"Folders", u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", u"Common AppData"},
      {u"Folders", u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", u"Common Desktop"},
      {u"Folders", u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", u"SystemRoot"},
      {u"Folders", u"SYSTEM\\CurrentControlSet\\Control\\Windows", u"SystemDirectory"},
      {u"Folders", u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", u"ProgramFilesDir"},
      {u"Folders", u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", u"CommonFilesDir"},
      {u"Hardware", u"HARDWARE\\DESCRIPTION\\System", u"SystemBiosDate"},
  };
  // An entry that cannot be read leaves no line. The group is only a label in the output, as in
  // "OS::ProductName=...", and plays no part in the lookup.
  for (const Entry& e : kEntries) {
    std::u16string value;
    if (Registry::readStringAt(win::HKEY_LOCAL_MACHINE, e.key, e.value, value))
      lines.push_back(Format(u"%s::%s=%s", e.group, e.value, value));
  }
  std::vector<std::u16string> bios;
  if (Registry::readMultiStringAt(win::HKEY_LOCAL_MACHINE, u"HARDWARE\\DESCRIPTION\\System", u"SystemBiosVersion", bios))
    for (size_t i = 0; i < bios.size(); ++i)
      lines.push_back(Format(u"%s::%s (%Id)=%s", u"Hardware", u"SystemBiosVersion", i, bios[i]));
  lines.push_back(GetHardwareId());
  lines.push_back(Format(u"PathLocation::%s=%s", u"LOCATION_FILE_MODULE", getPathLocation(LOCATION_FILE_MODULE)));
  lines.push_back(Format(u"PathLocation::%s=%s", u"LOCATION_DIR_PROGRAM", getPathLocation(LOCATION_DIR_PROGRAM)));
  lines.push_back(Format(u"PathLocation::%s=%s", u"LOCATION_DIR_USERCORVEXDATA", getPathLocation(LOCATION_DIR_USERCORVEXDATA)));
  lines.push_back(u":-------------------------");
  lines.push_back(u":");
  return lines;
}

void Pause(int ms) {
  // The hook is copied out and called without the lock; otherwise other threads would wait out the
  // whole pause, and a hook that calls setLogRetryPause() would deadlock.
  std::function<void(int)> pause;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    pause = g_pause;
  }
  if (pause) pause(ms);
  else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Counts down in the destructor so that an exception during a write restores the depth too. A
// count left above zero would keep this thread's later lines out of the log file.
struct Depth {
  Depth() { ++t_traceDepth; }
  ~Depth() { --t_traceDepth; }
};

}  // namespace

std::u16string getDiagnosticsFolder() { return getPathLocation(LOCATION_DIR_TEMP) + u"Corvex Diagnostics/"; }

// The name holds the current second, so it is built once per module title and then served from the
// map; a second build would name another file. For title "tool" and process 42 it is
// "tool.<boot>_<now>_42.log". When two threads build it at once, emplace keeps the first and both
// get that one.
std::u16string getWorkingLogPath() {
  const std::u16string title = ModuleTitle();
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (auto it = g_workingLogs.find(title); it != g_workingLogs.end()) return it->second;
  }
  const std::u16string path = getDiagnosticsFolder() + title + u"." + BootStamp() + u"_" +
                              TimeText("%Y%m%d%H%M%S", std::time(nullptr)) + u"_" +
                              Format(u"%lu", win::GetCurrentProcessId()) + u".log";
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_workingLogs.emplace(title, path).first->second;
}

std::u16string getFinalLogPath() {
  const std::u16string title = ModuleTitle();
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (auto it = g_finalLogs.find(title); it != g_finalLogs.end()) return it->second;
  }
  // Without boot stamp, time or process id, every run of a module shares this name, and a later
  // rename replaces the log of an earlier run.
  const std::u16string path = getDiagnosticsFolder() + title + u".log";
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_finalLogs.emplace(title, path).first->second;
}

void setLogRetryPause(std::function<void(int)> pause) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_pause = std::move(pause);
}

// Clearing the maps makes the next path request build fresh names. The pause hook and any held
// registry notices stay as they are.
void resetDiagnosticsState() {
  g_console.reset();
  G_bDiagnosticsOutput = G_bDiagnosticsFile = G_bAssertions = false;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_workingLogs.clear();
  g_finalLogs.clear();
}

void breakIntoDebugger() { win::DebugBreak(); }

namespace {

// What the registry layer said about hives it does not read, kept until the
// next trace line: the layer speaks with its own lock held, often before the
// diagnostics start (the switch that starts them is in the registry).
std::mutex g_noticeMutex;
std::vector<std::u16string> g_notices;
constexpr size_t kMaxNotices = 32;

// Only stores the text, because the caller holds the registry layer's lock and tracing from here
// could read the registry for the log header. Once 32 notices are held, further ones are dropped
// until the list is drained.
void KeepRegistryNotice(std::u16string_view text) {
  std::lock_guard<std::mutex> lock(g_noticeMutex);
  if (g_notices.size() < kMaxNotices) g_notices.emplace_back(text);
}

void TraceRegistryNotices() {
  std::vector<std::u16string> notices;
  {
    std::lock_guard<std::mutex> lock(g_noticeMutex);
    // Taking the list out first matters twice: trace() locks g_noticeMutex itself, and it calls
    // back here while notices are pending. With the list already empty, that nested call finds
    // nothing and the recursion ends.
    notices.swap(g_notices);
  }
  for (const auto& n : notices) trace(n + u"\n");
}

}  // namespace

void listenToRegistry() { win::SetRegistryNoticeSink(&KeepRegistryNotice); }

void enableAssertions() { G_bAssertions = true; }

namespace {

// A missing key, a missing value and a stored false all read as off. Once opened, the key is
// closed on the way out whether or not the value was found.
bool ReadSwitch(const char16_t* name) {
  // A module without a readable block names no company and no product.
  const auto text = [](const char16_t* key) {
    return CVersionBlock::isInitialised() ? CVersionBlock::getString(key) : std::u16string();
  };
  const std::u16string key = u"Software\\" + text(u"CompanyName") + u"\\" + text(u"ProductName");
  HKEY hkRegistryKey = nullptr;
  if (!Registry::openKey(win::HKEY_CURRENT_USER, key, false, hkRegistryKey)) return false;
  bool on = false;
  const bool found = Registry::readBool(hkRegistryKey, name, on);
  KEST_VERIFY(::win::RegCloseKey(hkRegistryKey) == win::ERROR_SUCCESS);
  return found && on;
}

}  // namespace

bool isDebugStartup() { return ReadSwitch(u"DebugStartup"); }
bool isAssertStartup() { return ReadSwitch(u"AssertStartup"); }

void writeLogEntry(const std::u16string& logPath, std::u16string_view text) {
  std::u16string entry(text);
  while (!entry.empty() && (entry.back() == u'\n' || entry.back() == u'\r')) entry.pop_back();
  // Ten attempts with nine pauses of 500 ms give a locked or failing log about 4.5 seconds by
  // default; after that the entry is dropped silently. Only CException is retried, and anything
  // else goes to the caller. The open test runs again on each attempt, so a log that was created
  // before the append failed does not get a second header.
  for (int attempt = 1; attempt <= 10; ++attempt) {
    try {
      if (!KestFile::CanOpenForWriting(logPath)) KestFile::CreateTextFile(logPath, HeaderLines());
      KestFile::AppendTextFile(logPath, {entry});
      return;
    } catch (const CException&) {
      if (attempt < 10) Pause(500);
    }
  }
}

void trace(std::u16string_view text) {
  if (!G_bDiagnosticsOutput && !G_bDiagnosticsFile) return;
  // Only the outermost trace drains the notices, and it does so before its own line, so they
  // appear ahead of it. A notice raised while the header is being written waits for a later trace.
  if (t_traceDepth == 0) {
    bool pending = false;
    {
      std::lock_guard<std::mutex> lock(g_noticeMutex);
      pending = !g_notices.empty();
    }
    if (pending) TraceRegistryNotices();
  }
  try {
    Depth depth;
    const std::u16string line = TimeText("[%H:%M:%S]", std::time(nullptr)) + u" " + std::u16string(text);
    if (G_bDiagnosticsOutput) {
      const std::string out = win::ToUtf8(line);
      std::fwrite(out.data(), 1, out.size(), stdout);
      std::fflush(stdout);
      win::OutputDebugString(line);
    }
    if (G_bDiagnosticsFile && t_traceDepth == 1) {
      const std::u16string log = getPathLocation(LOCATION_FILE_LOG);
      if (EnsureFolder(KestFile::GetFolder(log))) writeLogEntry(log, line);
    }
  } catch (...) {
    // Tracing never disturbs the traced program.
  }
}

void startDiagnostics() {
  try {
    const std::u16string log = getPathLocation(LOCATION_FILE_LOG);
    // The old log must go before the flags are set, since the notices traced below may already
    // create the new one.
    if (KestFile::FileExists(log)) win::DeleteFile(Native(log));
    if (!g_console) g_console.reset(new CGUIConsole());
    // The flags come before the notices: trace() returns at once while both outputs are off, and
    // the notices, already taken from their list, would be lost.
    G_bDiagnosticsOutput = G_bDiagnosticsFile = G_bAssertions = true;
    TraceRegistryNotices();
    if (!G_bManageLogs) return;
    const std::u16string folder = KestFile::GetFolder(log);
    if (!FolderIsOurs(folder)) return;
    const std::u16string title = ModuleTitle();
    const std::u16string prefix = title + u"." + BootStamp();
    const std::u16string finalLog = getFinalLogPath();
    // Only this module's logs ("<title>." ...) of other boots go.
    for (const auto& sLogPath : KestFile::FindFiles(folder + u"*.log")) {
      const std::u16string name = KestFile::GetFileName(sLogPath);
      // With title "tool", "tool.log" is kept as the final log and "tool.<this boot>_..." may
      // belong to a process still running; "tool.<other boot>_..." is deleted, and "other.log" is
      // left alone.
      if (win::EqualsNoCase(sLogPath, finalLog) || !win::StartsWithNoCase(name, title + u".") ||
          win::StartsWithNoCase(name, prefix))
        continue;
      KEST_VERIFY(win::DeleteFile(Native(sLogPath)));
    }
  } catch (...) {
  }
}

void stopDiagnostics() {
  try {
    // The notices need the file output still on. It is then switched off before the rename, so
    // that a later trace does not create the working log anew.
    TraceRegistryNotices();
    g_console.reset();
    G_bDiagnosticsFile = false;
    if (!G_bManageLogs) return;
    const std::u16string sWorkingLog = getWorkingLogPath();
    if (!KestFile::FileExists(sWorkingLog)) return;
    const std::u16string sFinalLog = getFinalLogPath();
    // rename replaces the final log in one step.
    KEST_VERIFY(::rename(Native(sWorkingLog).c_str(), Native(sFinalLog).c_str()) == 0);
  } catch (...) {
  }
}

void assertionFailed(const char* file, int line, const char* expression) {
  if (t_inAssertion) return;
  // Set before the stack walk and the message box, as a check failing in either would otherwise
  // report itself without end. The flag is cleared after the catch, so a report that throws does
  // not silence later ones on this thread.
  t_inAssertion = true;
  try {
    CStackWalker walker;
    std::u16string stack;
    for (const auto& l : walker.getLines(50)) stack += (stack.empty() ? u"" : u"\n") + l;
    while (!stack.empty() && stack.back() == u'\n') stack.pop_back();
    const std::u16string module = KestFile::GetFileTitle(getPathLocation(LOCATION_FILE_MODULE));
    const std::u16string logLine = Format(u"%s(%d): Assertion in \"%s\" (%s).\n", file, line, module, expression);
    const std::u16string box = Format(u"Module : <%s>\nAssertion : <%s>\nFile : <%s>\nLine : %d\n\n%s", module, expression,
                                      file, line, stack);
    ui::MessageBox(win::ToUtf8(box), win::ToUtf8(u"Assertion Failure: " + module), ui::MB_OK | ui::MB_ICONERROR);
    trace(logLine);
    if (!stack.empty()) trace(stack);
  } catch (...) {
  }
  t_inAssertion = false;
}

}  // namespace Kest
