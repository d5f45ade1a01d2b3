// A program that starts the library with crash dumps and then fails in the
// way its argument names; the crash tests run it as a child process.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kest/Library.h"

namespace {

volatile int g_zero = 0, g_one = 1;
volatile int* volatile g_badAddress = reinterpret_cast<volatile int*>(0x10);

[[gnu::noinline]] void Fail(const std::string& how) {
  // Found again in the dump's copy of this thread's stack.
  volatile char marker[32];
  std::memcpy(const_cast<char*>(marker), "KEST-STACK-MARKER-7a41c3", 25);
  if (how == "segv") *g_badAddress = 1;
  if (how == "abort") std::abort();
  if (how == "fpe") std::printf("%d\n", g_one / g_zero);
  if (how == "ill") __builtin_trap();
  if (how == "raise") raise(SIGSEGV);
  if (how == "bus") {
    // Reading a mapped page past the end of its file.
    char name[] = "/tmp/kest-bus.XXXXXX";
    const int fd = mkstemp(name);
    unlink(name);
    auto* page = static_cast<volatile char*>(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
    std::printf("%d\n", page[0]);
  }
  std::printf("%c\n", marker[0]);
}

}  // namespace

int main(int argc, char** argv) {
  Kest::initialiseLibrary(u"welcome", win::ModuleHandle::Program(), true, false);
  std::fflush(stdout);
  Fail(argc > 1 ? argv[1] : "segv");
  Kest::uninitialiseLibrary();
  return 0;
}
