// A program that reports its own call stack, directly or from deep inside a
// recursion; the call-stack tests run it with and without its debug file.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kest/Diagnostics.h"
#include "kest/Library.h"
#include "kest/StackWalker.h"
#include "ui/MessageBox.h"
#include "win/Unicode.h"

namespace {

[[gnu::noinline]] size_t ReportHere(bool print) {
  Kest::CStackWalker walker; const int line = __LINE__;
  const auto lines = walker.getLines(50);
  if (print) {
    std::printf("line=%d\n", line);
    for (const auto& l : lines) std::printf("%s\n", win::ToUtf8(l).c_str());
  }
  return lines.size();
}

// A failed check: its message box, call stack included, goes to standard output.
[[gnu::noinline]] void AssertHere() {
  ui::SetMessageBoxSink([](const std::string& text, const std::string&, unsigned) {
    std::printf("%s\n", text.c_str());
    return ui::IDOK;
  });
  Kest::enableAssertions();
  KEST_ASSERT(std::getenv("KEST_NEVER_SET") != nullptr);
}

[[gnu::noinline]] size_t Recurse(int depth) {
  if (depth == 0) return ReportHere(false);
  const size_t n = Recurse(depth - 1);
  // Keeps the call from becoming a jump.
  asm volatile("" ::: "memory");
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  Kest::initialiseLibrary(u"stackprobe", win::ModuleHandle::Program(), false, false);
  const std::string mode = argc > 1 ? argv[1] : "";
  const int depth = mode.empty() || mode == "assert" ? -1 : std::atoi(argv[1]);
  if (mode == "assert") AssertHere();
  else if (depth < 0) ReportHere(true);
  else std::printf("lines=%zu\n", Recurse(depth));
  Kest::uninitialiseLibrary();
  return 0;
}
