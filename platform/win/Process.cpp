// Command-line splitting, posix_spawn and the process identifier.
#include "win/Process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "win/Unicode.h"

// Turns command-line text into arguments and starts them as a child process without a shell. Text
// stays UTF-16 while it is split and becomes UTF-8 when the child is started. CreateProcess builds
// the null-terminated pointer arrays posix_spawn expects, then either waits for the child or
// leaves that to a detached thread. The exit status is dropped in both cases.
extern char** environ;

namespace win {

std::vector<std::u16string> SplitCommandLine(std::u16string_view s) {
  std::vector<std::u16string> args;
  size_t i = 0;
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
  while (i < s.size() && blank(s[i])) ++i;
  if (i == s.size()) return args;
  // The program name: quotes group, nothing escapes.
  std::u16string first;
  // Backslashes are plain characters here, so "C:\a b\x.exe" in quotes yields C:\a b\x.exe, and a
  // bare pair of quotes yields an empty name.
  bool quoted = false;
  for (; i < s.size() && (quoted || !blank(s[i])); ++i) {
    if (s[i] == u'"') quoted = !quoted;
    else first += s[i];
  }
  args.push_back(std::move(first));
  for (;;) {
    while (i < s.size() && blank(s[i])) ++i;
    if (i == s.size()) break;
    std::u16string arg;
    bool inQuotes = false;
    while (i < s.size() && (inQuotes || !blank(s[i]))) {
      if (s[i] == u'\\') {
        size_t n = 0;
        while (i < s.size() && s[i] == u'\\') { ++n; ++i; }
        if (i < s.size() && s[i] == u'"') {
          // Three backslashes before a quote give one backslash and a literal quote. Two give one
          // backslash, and the quote is left for the next round, where it opens or closes a group.
          arg.append(n / 2, u'\\');
          if (n % 2) { arg += u'"'; ++i; }
        } else {
          arg.append(n, u'\\');
        }
      } else if (s[i] == u'"') {
        // A doubled quote inside a group is one literal quote and the group stays open: "a""b"
        // becomes a"b.
        if (inQuotes && i + 1 < s.size() && s[i + 1] == u'"') {
          arg += u'"';
          i += 2;
        } else {
          inQuotes = !inQuotes;
          ++i;
        }
      } else {
        arg += s[i++];
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}

std::vector<std::u16string> SplitEnvironmentBlock(std::u16string_view block) {
  std::vector<std::u16string> entries;
  size_t start = 0;
  while (start < block.size()) {
    size_t end = block.find(u'\0', start);
    // A block that lacks its closing NULs still yields its last entry.
    if (end == std::u16string_view::npos) end = block.size();
    if (end == start) break;  // the second NUL ends the block
    entries.emplace_back(block.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

bool CreateProcess(const std::vector<std::u16string>& argv, const ProcessOptions& o, int* error) {
  if (error) *error = 0;
  if (argv.empty() || argv[0].empty()) {
    if (error) *error = ENOENT;
    return false;
  }
  std::vector<std::string> args, env;
  for (const auto& a : argv) args.push_back(ToUtf8(a));
  std::vector<char*> argp, envp;
  // Pointers are taken only once args is complete, because a growing vector moves its strings and
  // would leave earlier pointers dangling.
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  if (o.environment) {
    for (const auto& e : *o.environment) env.push_back(ToUtf8(e));
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  std::string folder;
  if (o.startFolder && !o.startFolder->empty()) {
    folder = ToUtf8(*o.startFolder);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  }
  if (o.newSession) posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const bool search = args[0].find('/') == std::string::npos;
  // An empty environment list gives the child no variables at all; only a null pointer passes on
  // the caller's.
  char** envArg = o.environment ? envp.data() : environ;
  const int rc = search ? posix_spawnp(&pid, args[0].c_str(), &actions, &attr, argp.data(), envArg)
                        : posix_spawn(&pid, args[0].c_str(), &actions, &attr, argp.data(), envArg);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number itself instead of setting errno.
  if (rc != 0) {
    if (error) *error = rc;
    return false;
  }
  auto reap = [pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  };
  // A program left running is still reaped when it ends, so none lingers as a zombie.
  if (o.wait) reap();
  else std::thread(reap).detach();
  return true;
}

unsigned long GetCurrentProcessId() { return static_cast<unsigned long>(getpid()); }

}  // namespace win
