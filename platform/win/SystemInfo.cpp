// Boot time, host name, error texts and debugger checks.
#include "win/SystemInfo.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "win/Unicode.h"

namespace win {

std::optional<int64_t> BootTime() {
  const char* path = std::getenv("WIN_PROC_STAT");
  std::ifstream in(path && *path ? path : "/proc/stat");
  std::string line;
  while (std::getline(in, line)) {
    // The blank belongs to the prefix, and 6 is its length: "btime 1700000000" yields 1700000000.
    if (line.rfind("btime ", 0) != 0) continue;
    char* end = nullptr;
    const long long v = std::strtoll(line.c_str() + 6, &end, 10);
    // end still at the start means no digits were read. The first btime line decides, even when it
    // is unusable.
    if (end == line.c_str() + 6 || v <= 0) return std::nullopt;
    return static_cast<int64_t>(v);
  }
  return std::nullopt;
}

std::u16string ComputerName() {
  char buf[256] = {};
  // The last byte is held back and stays zero, so a name cut to fit is still terminated.
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  return FromUtf8(buf);
}

std::u16string ErrorText(int error) {
  if (error == kErrorNotRegularFile) return u"Not a regular file";
  char buf[256] = {};
  // The GNU strerror_r may return a static text instead of filling buf.
  const char* text = strerror_r(error, buf, sizeof buf);
  return FromUtf8(text ? text : "");
}

bool IsDebuggerPresent() {
  std::ifstream in("/proc/self/status");
  std::string line;
  // strtol skips the tab after the colon: a value of 0 gives false, 4321 gives true. An unreadable
  // file also gives false.
  while (std::getline(in, line))
    if (line.rfind("TracerPid:", 0) == 0) return std::strtol(line.c_str() + 10, nullptr, 10) != 0;
  return false;
}

void OutputDebugString(std::u16string_view text) {
  // The status is read anew on each call, so a debugger attached or detached later is noticed.
  if (!IsDebuggerPresent()) return;
  const std::string s = ToUtf8(text);
  std::fwrite(s.data(), 1, s.size(), stderr);
}

void DebugBreak() {
  if (IsDebuggerPresent()) raise(SIGTRAP);
}

}  // namespace win
