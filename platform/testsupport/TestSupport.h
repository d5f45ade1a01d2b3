// Helpers the tests of every folder share: scratch folders, whole files read
// and written, the source tree's files, the outside tools they check against,
// run through a shell, and the message of what a call throws.
#pragma once
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// A fresh folder under /tmp, removed with its contents at the end (kept when
// KEEP_TEST_FILES is set, for a look afterwards); its path is empty when none
// could be made.
class ScratchDir {
 public:
  ScratchDir() {
    char tmpl[] = "/tmp/testsupport.XXXXXX";
    if (mkdtemp(tmpl)) path_ = tmpl;
  }
  ~ScratchDir() {
    if (path_.empty() || std::getenv("KEEP_TEST_FILES")) return;
    const std::string cmd = "rm -rf '" + path_ + "'";
    if (std::system(cmd.c_str()) != 0) {}
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Runs a command of the test's own through the shell; its standard output,
// and its wait status in `status` when asked for.
inline std::string Run(const std::string& cmd, int* status = nullptr) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) {
    if (status) *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = pclose(p);
  if (status) *status = rc;
  return out;
}

// Output and messages (standard error too) of a command run through the
// shell; "popen failed" when it could not be started.
inline std::string RunShell(const std::string& cmd) {
  int status = 0;
  std::string out = Run(cmd + " 2>&1", &status);
  return status == -1 && out.empty() ? "popen failed" : out;
}

inline bool HaveTool(const std::string& name) {
  int status = 0;
  Run("command -v " + name + " >/dev/null 2>&1", &status);
  return status == 0;
}

// Shell functions for scripts that drive windows on a virtual display, so
// that each step waits for a condition rather than for a time: "until_ok
// CMD..." runs CMD every 0.1 s until it succeeds (30 s at most, then says
// "gave up: CMD" and fails); "wm_up" succeeds once a window manager runs.
inline const std::string& WindowScriptFunctions() {
  static const std::string text =
      "until_ok() {\n"
      "  local end=$((SECONDS + 30))\n"
      "  until \"$@\"; do\n"
      "    if [ $SECONDS -ge $end ]; then echo \"gave up: $*\"; return 1; fi\n"
      "    sleep 0.1\n"
      "  done\n"
      "}\n"
      "wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }\n";
  return text;
}

// A script for RunUnderX: with `functions` (shell functions of its own)
// defined, it starts a window manager, then `program` in the background;
// once `ready` succeeds it runs `steps`, else it ends the program. It prints
// the program's exit status as "exit=N".
inline std::string WindowScript(const std::string& functions, const std::string& program, const std::string& ready,
                                const std::string& steps) {
  return WindowScriptFunctions() + functions + "openbox >/dev/null 2>&1 & WM=$!\nuntil_ok wm_up\n" + program +
         " & APP=$!\nif until_ok " + ready + "; then\n" + steps + "else\n  kill $APP\nfi\nwait $APP; echo exit=$?\nkill $WM\n";
}

// Runs the bash script at `path` on a virtual display of its own (1024x768,
// 24 bits), 90 s at most, with the variable settings `env` before it; its
// output and errors together.
inline std::string RunUnderX(const std::string& path, int* status, const std::string& env = "") {
  return Run(env + " timeout 90 xvfb-run -a -s '-screen 0 1024x768x24' bash '" + path + "' 2>&1", status);
}

// The source tree: $SOURCE_DIR as the test runner sets it, else the tree the
// test was built from, else the parent of the working folder (the tests of a
// top-level folder run in that folder).
inline std::string SourceDir() {
  const char* s = std::getenv("SOURCE_DIR");
  if (s && *s) return s;
#ifdef TEST_SOURCE_DIR
  return TEST_SOURCE_DIR;
#else
  return "..";
#endif
}

inline std::string SourcePath(const std::string& relative) { return SourceDir() + "/" + relative; }

// The message of the exception of type E that `f` throws, `none` when it
// throws nothing; other exceptions pass through.
template <class E = std::exception, class F>
std::string ErrorOf(F&& f, const std::string& none = "") {
  try {
    std::forward<F>(f)();
  } catch (const E& e) {
    return e.what();
  }
  return none;
}

}  // namespace testsupport
