// A program that starts the library with crash dumps and then fails in the
// way its argument names; the crash tests run it as a child process.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "kest/Library.h"
#include "ui/Gui.h"

namespace {

volatile int g_zero = 0, g_one = 1;
volatile int* volatile g_badAddress = reinterpret_cast<volatile int*>(0x10);

// Endless recursion until the stack runs out.
[[gnu::noinline]] int Overflow(int depth) {
  if (g_zero) return 0;
  volatile char frame[256];
  frame[0] = static_cast<char>(depth);
  return Overflow(depth + 1) + frame[0];
}

[[gnu::noinline]] void Fail(const std::string& how) {
  // Found again in the dump's copy of this thread's stack.
  volatile uint64_t marker = 0x7A41C3D2E5F60718;
  if (how == "segv") *g_badAddress = 1;
  if (how == "abort") std::abort();
  if (how == "fpe") std::printf("%d\n", g_one / g_zero);
  if (how == "ill") __builtin_trap();
  if (how == "raise") raise(SIGSEGV);
  if (how == "overflow") std::printf("%d\n", Overflow(0));
  if (how == "bus") {
    // Reading a mapped page past the end of its file.
    char name[] = "/tmp/kest-bus.XXXXXX";
    const int fd = mkstemp(name);
    unlink(name);
    auto* page = static_cast<volatile char*>(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
    std::printf("%d\n", page[0]);
  }
  std::printf("%llx\n", static_cast<unsigned long long>(marker));
}

}  // namespace

int main(int argc, char** argv) {
  // Windows when a display is there, as the launcher starts.
  ui::InitGui("welcome");
  Kest::initialiseLibrary(u"welcome", win::ModuleHandle::Program(), true, false);
  std::fflush(stdout);
  const std::string how = argc > 1 ? argv[1] : "segv";
  // A thread of its own: the dump names that thread, not the main one.
  if (how == "thread") std::thread([] { Fail("segv"); }).join();
  // A thread that takes no signal at all: the dump goes on without it.
  if (how == "deaf") {
    static std::atomic<bool> deaf{false};
    std::thread([] {
      sigset_t all;
      sigfillset(&all);
      pthread_sigmask(SIG_BLOCK, &all, nullptr);
      deaf = true;
      for (;;) pause();
    }).detach();
    while (!deaf) std::this_thread::yield();
  }
  Fail(how == "deaf" ? "segv" : how);
  Kest::uninitialiseLibrary();
  return 0;
}
