// Crash handling on Linux: fatal signals on an alternate stack, a minidump
// writer over buffers made in advance, and files and programs prepared for
// use inside a signal handler.
#include "win/CrashDump.h"

#include <cpuid.h>
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>

#include "win/Unicode.h"

extern char** environ;

namespace win {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
static_assert(kSignalCount == 5);

// Minidump layout constants (all little-endian).
constexpr uint32_t kSignature = 0x504D444D;  // "MDMP"
constexpr uint32_t kVersion = 0xA793;
constexpr uint32_t kThreadListStream = 3, kModuleListStream = 4, kMemoryListStream = 5, kExceptionStream = 6,
                   kSystemInfoStream = 7, kMiscInfoStream = 15, kLinuxMapsStream = 0x47670009;
constexpr uint32_t kStreamCount = 7;
constexpr size_t kHeaderSize = 32, kDirectoryEntrySize = 12, kSystemInfoSize = 56, kContextSize = 1232,
                 kExceptionStreamSize = 168, kThreadSize = 48, kMemoryDescriptorSize = 16, kModuleSize = 108;
constexpr uint32_t kElfBuildIdSignature = 0x4270454C;  // CodeView record of an ELF build id
constexpr size_t kStackLimit = 1 << 20;                // bytes of the crashing stack kept at most
constexpr uint64_t kOverflowReach = 1 << 16;           // how far below its stack an overflowed pointer may lie
constexpr size_t kMapsCapacity = 1 << 20, kOutputCapacity = 2 << 20, kMaxModules = 4096, kAltStackSize = 128 << 10;
constexpr size_t kMaxThreads = 512;  // threads of the process kept in a dump
// How long the crashing thread waits for the other threads to stop: one that
// blocks the signal or hangs in the kernel is left out of the dump.
constexpr long kStopWaitMs = 2000;

struct Module {
  uint64_t base, end;
  const char* path;
  size_t pathLength;
};

void Put16(std::vector<uint8_t>& v, uint16_t x) {
  for (int i = 0; i < 2; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

uint32_t ParseNumber(const char*& p) {
  uint32_t n = 0;
  while (*p >= '0' && *p <= '9') n = n * 10 + static_cast<uint32_t>(*p++ - '0');
  return n;
}

// MINIDUMP_SYSTEM_INFO of this machine, with the kernel's uname text as its
// version string.
std::vector<uint8_t> SystemInfoStream() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  uint32_t vendor[3] = {0, 0, 0}, version = 0, features = 0, amdFeatures = 0;
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) {
    vendor[0] = ebx, vendor[1] = edx, vendor[2] = ecx;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) version = eax, features = edx;
    if (__get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx)) amdFeatures = ecx;
  }
  unsigned family = (version >> 8) & 0xF, model = (version >> 4) & 0xF;
  if (family == 0xF) family += (version >> 20) & 0xFF;
  if (family >= 6) model |= ((version >> 16) & 0xF) << 4;
  utsname names{};
  uname(&names);
  const char* release = names.release;
  const uint32_t major = ParseNumber(release);
  if (*release == '.') ++release;
  const uint32_t minor = ParseNumber(release);
  if (*release == '.') ++release;
  const uint32_t build = ParseNumber(release);
  long processors = sysconf(_SC_NPROCESSORS_ONLN);
  if (processors < 1) processors = 1;
  if (processors > 255) processors = 255;

  std::vector<uint8_t> v;
  Put16(v, 9);  // AMD64
  Put16(v, static_cast<uint16_t>(family));
  Put16(v, static_cast<uint16_t>((model << 8) | (version & 0xF)));
  v.push_back(static_cast<uint8_t>(processors));
  v.push_back(1);  // workstation
  Put32(v, major);
  Put32(v, minor);
  Put32(v, build);
  Put32(v, 0x8201);  // Linux
  Put32(v, 0);       // version string RVA, set when written
  Put16(v, 0);
  Put16(v, 0);
  for (uint32_t w : vendor) Put32(v, w);
  Put32(v, version);
  Put32(v, features);
  Put32(v, amdFeatures);
  const std::u16string csd = win::FromUtf8(std::string(names.sysname) + " " + names.release + " " + names.version + " " +
                                           names.machine);
  Put32(v, static_cast<uint32_t>(csd.size() * 2));
  for (char16_t c : csd) Put16(v, c);
  Put16(v, 0);
  return v;
}

// --- From here on: only what a signal handler may do. ---

// A bounded little-endian writer over the dump buffer.
struct Writer {
  uint8_t* data;
  size_t capacity, pos = 0;
  bool overflow = false;
  bool Room(size_t n) {
    if (n > capacity - pos) overflow = true;
    return !overflow;
  }
  void Bytes(const void* p, size_t n) {
    if (!Room(n)) return;
    std::memcpy(data + pos, p, n);
    pos += n;
  }
  void Zeros(size_t n) {
    if (!Room(n)) return;
    std::memset(data + pos, 0, n);
    pos += n;
  }
  void U16(uint16_t x) { Bytes(&x, 2); }
  void U32(uint32_t x) { Bytes(&x, 4); }
  void U64(uint64_t x) { Bytes(&x, 8); }
  void Align(size_t a) { Zeros((a - pos % a) % a); }
  void Set32(size_t at, uint32_t x) {
    if (at + 4 <= pos) std::memcpy(data + at, &x, 4);
  }
  void Set64(size_t at, uint64_t x) {
    if (at + 8 <= pos) std::memcpy(data + at, &x, 8);
  }
  void Set16(size_t at, uint16_t x) {
    if (at + 2 <= pos) std::memcpy(data + at, &x, 2);
  }
};

bool WriteAll(int fd, const void* p, size_t n) {
  const char* c = static_cast<const char*>(p);
  while (n > 0) {
    const ssize_t w = ::write(fd, c, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    c += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Reads our own memory without faulting on an unmapped address.
bool SafeRead(void* to, uint64_t from, size_t n) {
  iovec local{to, n}, remote{reinterpret_cast<void*>(from), n};
  return syscall(SYS_process_vm_readv, getpid(), &local, 1UL, &remote, 1UL, 0UL) == static_cast<long>(n);
}

uint64_t ParseHex(const char*& p, const char* end) {
  uint64_t n = 0;
  for (; p < end; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9') n = n * 16 + static_cast<uint64_t>(c - '0');
    else if (c >= 'a' && c <= 'f') n = n * 16 + static_cast<uint64_t>(c - 'a' + 10);
    else break;
  }
  return n;
}

const char* SkipField(const char* p, const char* end) {
  while (p < end && *p != ' ' && *p != '\n') ++p;
  while (p < end && *p == ' ') ++p;
  return p;
}

// /proc/self/maps into the prepared buffer; its length.
size_t ReadMaps(char* buffer, size_t capacity) {
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  size_t n = 0;
  while (n < capacity) {
    const ssize_t r = ::read(fd, buffer + n, capacity - n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    n += static_cast<size_t>(r);
  }
  ::close(fd);
  // A cut-off last line is dropped.
  while (n > 0 && buffer[n - 1] != '\n') --n;
  return n;
}

// One line of /proc/self/maps: its address range, and the fields after it.
struct MapsLine {
  uint64_t start = 0, stop = 0;
  const char* fields = nullptr;
  const char* end = nullptr;
};

// The line at `p`, which moves to the next one; false at the end of the text.
bool NextMapsLine(const char*& p, const char* end, MapsLine& line) {
  if (p >= end) return false;
  const char* lineEnd = p;
  while (lineEnd < end && *lineEnd != '\n') ++lineEnd;
  const char* q = p;
  line.start = ParseHex(q, lineEnd);
  if (q < lineEnd && *q == '-') ++q;
  line.stop = ParseHex(q, lineEnd);
  line.fields = q;
  line.end = lineEnd;
  p = lineEnd < end ? lineEnd + 1 : end;
  return true;
}

// File-backed modules (one per file, from its offset-0 mapping on).
size_t ParseMaps(const char* text, size_t length, Module* modules, size_t capacity) {
  size_t count = 0;
  const char* p = text;
  for (MapsLine line; NextMapsLine(p, text + length, line);) {
    const char* const lineEnd = line.end;
    const char* q = SkipField(line.fields, lineEnd);  // range
    q = SkipField(q, lineEnd);                        // permissions
    const uint64_t offset = ParseHex(q, lineEnd);
    q = SkipField(q, lineEnd);  // offset
    q = SkipField(q, lineEnd);  // device
    q = SkipField(q, lineEnd);  // inode
    const size_t pathLength = static_cast<size_t>(lineEnd - q);
    if (pathLength > 0 && *q == '/' && !(pathLength >= 5 && std::memcmp(q, "/dev/", 5) == 0)) {
      Module* last = count > 0 ? &modules[count - 1] : nullptr;
      if (last && last->pathLength == pathLength && std::memcmp(last->path, q, pathLength) == 0) {
        if (line.stop > last->end) last->end = line.stop;
      } else if (offset == 0 && count < capacity) {
        modules[count++] = Module{line.start, line.stop, q, pathLength};
      }
    }
  }
  return count;
}

// The mapping that holds `stackPointer` (after a stack overflow, the
// pointer lies just below its stack: then the mapping right above it).
void FindStack(const char* text, size_t length, uint64_t stackPointer, uint64_t& stackLow, uint64_t& stackHigh) {
  stackLow = stackHigh = 0;
  const char* p = text;
  for (MapsLine line; NextMapsLine(p, text + length, line);) {
    if (stackPointer >= line.start && stackPointer < line.stop) {
      stackLow = line.start, stackHigh = line.stop;
      return;
    }
    if (line.start > stackPointer && line.start - stackPointer <= kOverflowReach && stackHigh <= stackLow)
      stackLow = line.start, stackHigh = line.stop;
  }
}

// From below the red zone up to the top of the stack's mapping, at most
// kStackLimit bytes.
void StackRange(const char* maps, size_t mapsLength, uint64_t rsp, uint64_t& stackStart, uint64_t& stackSize) {
  uint64_t stackLow = 0, stackHigh = 0;
  FindStack(maps, mapsLength, rsp, stackLow, stackHigh);
  stackStart = stackSize = 0;
  if (stackHigh <= stackLow) return;
  stackStart = rsp >= stackLow + 128 ? (rsp - 128) & ~uint64_t{15} : stackLow;
  if (stackStart < stackLow) stackStart = stackLow;
  stackSize = stackHigh - stackStart;
  if (stackSize > kStackLimit) stackSize = kStackLimit;
}

// UTF-8 bytes as a MINIDUMP_STRING (byte length, UTF-16 text, NUL).
void PutUtf8AsString(Writer& w, const char* s, size_t n) {
  const size_t lengthAt = w.pos;
  w.U32(0);
  uint32_t units = 0;
  for (size_t i = 0; i < n;) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80) cp = c;
    else if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07;
    if (len > 1) {
      if (i + len > n) len = 1, cp = 0xFFFD;
      for (size_t k = 1; k < len && cp != 0xFFFD; ++k) {
        const unsigned char t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) cp = 0xFFFD, len = k;
        else cp = (cp << 6) | (t & 0x3F);
      }
      if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    }
    i += len;
    if (cp >= 0x10000) {
      w.U16(static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      w.U16(static_cast<uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
      units += 2;
    } else {
      w.U16(static_cast<uint16_t>(cp));
      ++units;
    }
  }
  w.U16(0);
  w.Set32(lengthAt, units * 2);
}

// The GNU build id of the ELF module mapped at `base`; its length (0: none).
size_t BuildId(uint64_t base, uint8_t* id, size_t capacity) {
  unsigned char ident[64];
  if (!SafeRead(ident, base, sizeof ident) || std::memcmp(ident, "\177ELF", 4) != 0 || ident[4] != 2) return 0;
  uint64_t phoff = 0;
  uint16_t phentsize = 0, phnum = 0;
  std::memcpy(&phoff, ident + 32, 8);
  std::memcpy(&phentsize, ident + 54, 2);
  std::memcpy(&phnum, ident + 56, 2);
  if (phentsize < 56 || phnum > 64) return 0;
  uint64_t bias = 0;
  bool haveBias = false;
  for (int pass = 0; pass < 2; ++pass) {
    for (uint16_t i = 0; i < phnum; ++i) {
      unsigned char ph[56];
      if (!SafeRead(ph, base + phoff + uint64_t{i} * phentsize, sizeof ph)) return 0;
      uint32_t type = 0;
      uint64_t vaddr = 0, filesz = 0;
      std::memcpy(&type, ph, 4);
      std::memcpy(&vaddr, ph + 16, 8);
      std::memcpy(&filesz, ph + 32, 8);
      if (pass == 0) {
        if (type == 1) {  // the first loaded segment fixes the bias
          bias = base - (vaddr & ~uint64_t{0xFFF});
          haveBias = true;
          break;
        }
        continue;
      }
      if (type != 4 || filesz > 4096) continue;  // notes
      unsigned char notes[4096];
      if (!SafeRead(notes, bias + vaddr, filesz)) continue;
      size_t at = 0;
      while (at + 12 <= filesz) {
        uint32_t namesz = 0, descsz = 0, ntype = 0;
        std::memcpy(&namesz, notes + at, 4);
        std::memcpy(&descsz, notes + at + 4, 4);
        std::memcpy(&ntype, notes + at + 8, 4);
        const size_t name = at + 12, desc = name + ((namesz + 3u) & ~3u), next = desc + ((descsz + 3u) & ~3u);
        if (namesz > filesz || descsz > filesz || next > filesz) break;
        if (ntype == 3 && namesz == 4 && std::memcmp(notes + name, "GNU", 4) == 0 && descsz <= capacity) {
          std::memcpy(id, notes + desc, descsz);
          return descsz;
        }
        at = next;
      }
    }
    if (!haveBias) return 0;
  }
  return 0;
}

// The AMD64 CONTEXT of the crashing thread.
void PutContext(Writer& w, const ucontext_t* uc) {
  const size_t at = w.pos;
  w.Zeros(kContextSize);
  if (w.overflow || !uc) return;
  const greg_t* g = uc->uc_mcontext.gregs;
  w.Set32(at + 0x30, 0x0010000F);  // control, integer, segments, floating point
  const uint64_t segments = static_cast<uint64_t>(g[REG_CSGSFS]);
  w.Set16(at + 0x38, static_cast<uint16_t>(segments));        // cs
  w.Set16(at + 0x40, static_cast<uint16_t>(segments >> 16));  // gs
  w.Set16(at + 0x3E, static_cast<uint16_t>(segments >> 32));  // fs
  w.Set16(at + 0x42, static_cast<uint16_t>(segments >> 48));  // ss
  w.Set32(at + 0x44, static_cast<uint32_t>(g[REG_EFL]));
  const int order[16] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP, REG_RSI, REG_RDI,
                         REG_R8,  REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15};
  for (int i = 0; i < 16; ++i) w.Set64(at + 0x78 + 8 * static_cast<size_t>(i), static_cast<uint64_t>(g[order[i]]));
  w.Set64(at + 0xF8, static_cast<uint64_t>(g[REG_RIP]));
  if (uc->uc_mcontext.fpregs) {
    std::memcpy(w.data + at + 0x100, uc->uc_mcontext.fpregs, 512);  // the FXSAVE area
    w.Set32(at + 0x34, uc->uc_mcontext.fpregs->mxcsr);
  }
}

void PutLocation(Writer& w, size_t at, uint32_t size, size_t rva) {
  w.Set32(at, size);
  w.Set32(at + 4, static_cast<uint32_t>(rva));
}


// --- Stopping the other threads ---
//
// The crashing thread sends each other thread a signal whose handler copies
// the thread's registers into a slot made in advance and then waits, so
// that its stack stays as it was while the dump copies it.

struct ThreadSnapshot {
  std::atomic<int> ready{0};
  pid_t tid = 0;
  ucontext_t context;
};

struct ThreadStop {
  ThreadSnapshot* slots = nullptr;
  std::atomic<size_t> taken{0};
  std::atomic<int> collecting{0};
  std::atomic<int> released{0};
  int signal = 0;
  struct sigaction previous {};
};

std::atomic<ThreadStop*> g_stop{nullptr};

void SleepMs(long ms) {
  timespec t{ms / 1000, (ms % 1000) * 1000000};
  while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

void StopHandler(int, siginfo_t*, void* context) {
  ThreadStop* stop = g_stop.load();
  if (!stop || !stop->collecting.load() || !context) return;
  const int savedErrno = errno;
  const size_t i = stop->taken.fetch_add(1);
  if (i < kMaxThreads) {
    ThreadSnapshot& slot = stop->slots[i];
    const auto* uc = static_cast<const ucontext_t*>(context);
    // Only what the dump takes: the kernel's frame is smaller than ucontext_t.
    std::memcpy(slot.context.uc_mcontext.gregs, uc->uc_mcontext.gregs, sizeof slot.context.uc_mcontext.gregs);
    slot.context.uc_mcontext.fpregs = nullptr;
    if (uc->uc_mcontext.fpregs) {
      std::memcpy(&slot.context.__fpregs_mem, uc->uc_mcontext.fpregs, sizeof slot.context.__fpregs_mem);
      slot.context.uc_mcontext.fpregs = &slot.context.__fpregs_mem;
    }
    slot.tid = static_cast<pid_t>(syscall(SYS_gettid));
    slot.ready.store(1);
  }
  while (!stop->released.load()) SleepMs(1);
  errno = savedErrno;
}

// Signals every other thread of the process to stop; how many were sent.
size_t StopOtherThreads(ThreadStop& stop, pid_t self) {
  stop.collecting.store(1);
  const int dir = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return 0;
  size_t sent = 0;
  alignas(8) char buffer[4096];
  for (;;) {
    const long n = syscall(SYS_getdents64, dir, buffer, sizeof buffer);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      uint16_t length = 0;
      std::memcpy(&length, buffer + at + 16, 2);
      if (length == 0) break;
      const char* name = buffer + at + 19;
      at += length;
      if (*name < '0' || *name > '9') continue;
      const char* q = name;
      const pid_t tid = static_cast<pid_t>(ParseNumber(q));
      if (tid == self || sent >= kMaxThreads) continue;
      if (syscall(SYS_tgkill, ::getpid(), tid, stop.signal) == 0) ++sent;
    }
  }
  ::close(dir);
  return sent;
}

// Waits until `sent` threads have answered or the time is up; how many
// slots hold a thread.
size_t WaitForStops(ThreadStop& stop, size_t sent) {
  for (long waited = 0; waited < kStopWaitMs; ++waited) {
    size_t ready = 0;
    for (size_t i = 0; i < sent; ++i) ready += stop.slots[i].ready.load() != 0;
    if (ready >= sent) break;
    SleepMs(1);
  }
  // Late answers stay out: from here on the slots are only read.
  stop.collecting.store(0);
  return sent;
}

std::atomic<UnhandledExceptionFilter> g_filter{nullptr};
std::atomic<int> g_inFilter{0};

void CrashHandler(int sig, siginfo_t* info, void* context) {
  int expected = 0;
  if (!g_inFilter.compare_exchange_strong(expected, 1)) {
    // Another thread crashed meanwhile: the first one ends the process.
    for (;;) ::pause();
  }
  const int savedErrno = errno;
  EXCEPTION_POINTERS exception;
  exception.signal = sig;
  exception.info = info;
  exception.context = context;
  const UnhandledExceptionFilter filter = g_filter.load();
  if (filter && filter(exception) == EXCEPTION_EXECUTE_HANDLER) ::_exit(128 + sig);
  // The system's course: the default action once this handler returns (a
  // fault comes back by itself; a sent signal is sent again).
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(sig, &fallback, nullptr);
  if (!info || info->si_code <= 0 || sig == SIGABRT) ::raise(sig);
  errno = savedErrno;
}

pid_t ThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

}  // namespace

// --- The filter ---

ExceptionFilterInstallation::ExceptionFilterInstallation(UnhandledExceptionFilter filter) {
  UnhandledExceptionFilter none = nullptr;
  if (!filter || !g_filter.compare_exchange_strong(none, filter)) return;
  g_inFilter = 0;
  // A crash by stack overflow leaves no room on the thread's own stack.
  altStackSize_ = kAltStackSize;
  void* stack = mmap(nullptr, altStackSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (stack != MAP_FAILED) {
    altStack_ = stack;
    stack_t alt{};
    alt.ss_sp = altStack_;
    alt.ss_size = altStackSize_;
    if (sigaltstack(&alt, &previousStack_) == 0) {
      stackInstalled_ = true;
      owner_ = ThreadId();
    }
  }
  struct sigaction action {};
  action.sa_sigaction = CrashHandler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  // A fault inside the filter cannot nest: the kernel ends the process.
  sigemptyset(&action.sa_mask);
  for (int sig : kSignals) sigaddset(&action.sa_mask, sig);
  for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &action, &previous_[i]);
  installed_ = true;
}

ExceptionFilterInstallation::~ExceptionFilterInstallation() {
  if (!installed_) return;
  for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &previous_[i], nullptr);
  bool stackFree = !stackInstalled_;
  if (stackInstalled_ && owner_ == ThreadId()) {
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == altStack_) {
      stack_t previous = previousStack_;
      if (previous.ss_flags & SS_DISABLE) previous = stack_t{nullptr, SS_DISABLE, 0};
      stackFree = sigaltstack(&previous, nullptr) == 0;
    } else {
      stackFree = true;
    }
  }
  // While another thread still has it as its alternate stack, it stays mapped.
  if (altStack_ && stackFree) munmap(altStack_, altStackSize_);
  g_filter = nullptr;
}

// --- The dump ---

MiniDumpWriter::MiniDumpWriter() : systemInfo_(SystemInfoStream()) {
  regionSize_ = kMapsCapacity + kOutputCapacity + kMaxModules * sizeof(Module) + (kMaxThreads + 1) * 64;
  void* region = mmap(nullptr, regionSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  region_ = region == MAP_FAILED ? nullptr : static_cast<uint8_t*>(region);
  // One writer of a process stops the other threads; a second one dumps
  // the crashing thread alone.
  auto stop = std::make_unique<ThreadStop>();
  stop->slots = new ThreadSnapshot[kMaxThreads];
  stop->signal = SIGRTMAX - 1;
  ThreadStop* none = nullptr;
  if (!region_ || !g_stop.compare_exchange_strong(none, stop.get())) {
    delete[] stop->slots;
    return;
  }
  struct sigaction action {};
  action.sa_sigaction = StopHandler;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigfillset(&action.sa_mask);
  if (sigaction(stop->signal, &action, &stop->previous) != 0) {
    g_stop = nullptr;
    delete[] stop->slots;
    return;
  }
  stop_ = stop.release();
}

MiniDumpWriter::~MiniDumpWriter() {
  if (stop_) {
    auto* stop = static_cast<ThreadStop*>(stop_);
    sigaction(stop->signal, &stop->previous, nullptr);
    g_stop = nullptr;
    delete[] stop->slots;
    delete stop;
  }
  if (region_) munmap(region_, regionSize_);
}

bool MiniDumpWriter::Write(int fd, const EXCEPTION_POINTERS& exception) const {
  if (!region_ || fd < 0) return false;
  char* const mapsText = reinterpret_cast<char*>(region_);
  uint8_t* const output = region_ + kMapsCapacity;
  Module* const modules = reinterpret_cast<Module*>(output + kOutputCapacity);

  const auto* uc = static_cast<const ucontext_t*>(exception.context);
  const uint64_t rip = uc ? static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RIP]) : 0;
  const uint32_t tid = static_cast<uint32_t>(ThreadId());

  // The crashing thread first, then every other thread that stopped.
  struct DumpThread {
    uint32_t tid;
    const ucontext_t* context;
    uint64_t stackStart, stackSize;
    size_t entryAt, memoryAt;
  };
  static_assert(sizeof(DumpThread) <= 64, "the region holds 64 bytes a thread");
  DumpThread* const threads = reinterpret_cast<DumpThread*>(modules + kMaxModules);
  size_t threadCount = 0;
  threads[threadCount++] = DumpThread{tid, uc, 0, 0, 0, 0};
  auto* stop = static_cast<ThreadStop*>(stop_);
  if (stop) {
    const size_t answered = WaitForStops(*stop, StopOtherThreads(*stop, static_cast<pid_t>(tid)));
    for (size_t i = 0; i < answered && threadCount < kMaxThreads + 1; ++i)
      if (stop->slots[i].ready.load()) threads[threadCount++] = DumpThread{static_cast<uint32_t>(stop->slots[i].tid), &stop->slots[i].context, 0, 0, 0, 0};
  }
  const size_t mapsLength = ReadMaps(mapsText, kMapsCapacity);
  const size_t moduleCount = ParseMaps(mapsText, mapsLength, modules, kMaxModules);
  for (size_t i = 0; i < threadCount; ++i) {
    const ucontext_t* c = threads[i].context;
    StackRange(mapsText, mapsLength, c ? static_cast<uint64_t>(c->uc_mcontext.gregs[REG_RSP]) : 0, threads[i].stackStart,
               threads[i].stackSize);
  }

  Writer w{output, kOutputCapacity};
  w.Zeros(kHeaderSize);
  const size_t directory = w.pos;
  w.Zeros(kStreamCount * kDirectoryEntrySize);
  size_t entry = directory;
  auto stream = [&](uint32_t type, size_t rva, size_t size) {
    w.Set32(entry, type);
    PutLocation(w, entry + 4, static_cast<uint32_t>(size), rva);
    entry += kDirectoryEntrySize;
  };

  w.Align(8);
  const size_t systemInfo = w.pos;
  w.Bytes(systemInfo_.data(), systemInfo_.size());
  w.Set32(systemInfo + 24, static_cast<uint32_t>(systemInfo + kSystemInfoSize));  // its version string
  stream(kSystemInfoStream, systemInfo, kSystemInfoSize);

  // Each thread's registers; the crashing thread's are the exception's too.
  size_t contexts[kMaxThreads + 1];
  for (size_t i = 0; i < threadCount; ++i) {
    w.Align(16);
    contexts[i] = w.pos;
    PutContext(w, threads[i].context);
  }
  const size_t context = contexts[0];

  w.Align(8);
  const size_t exceptionAt = w.pos;
  w.Zeros(kExceptionStreamSize);
  w.Set32(exceptionAt, tid);
  // Linux dumps carry the signal as the code and its si_code as the flags.
  w.Set32(exceptionAt + 8, static_cast<uint32_t>(exception.signal));
  w.Set32(exceptionAt + 12, exception.info ? static_cast<uint32_t>(exception.info->si_code) : 0);
  const bool fault = exception.info && exception.info->si_code > 0 && exception.signal != SIGABRT;
  w.Set64(exceptionAt + 24, fault ? reinterpret_cast<uint64_t>(exception.info->si_addr) : rip);
  PutLocation(w, exceptionAt + 160, kContextSize, context);
  stream(kExceptionStream, exceptionAt, kExceptionStreamSize);

  // The process id, so that a reader can name the process.
  const size_t miscInfo = w.pos;
  w.U32(24);
  w.U32(1);
  w.U32(static_cast<uint32_t>(::getpid()));
  w.Zeros(12);
  stream(kMiscInfoStream, miscInfo, 24);

  const size_t threadList = w.pos;
  w.U32(static_cast<uint32_t>(threadCount));
  for (size_t i = 0; i < threadCount; ++i) {
    const size_t thread = threads[i].entryAt = w.pos;
    w.Zeros(kThreadSize);
    w.Set32(thread, threads[i].tid);
    w.Set64(thread + 24, threads[i].stackStart);
    PutLocation(w, thread + 40, kContextSize, contexts[i]);
  }
  stream(kThreadListStream, threadList, 4 + threadCount * kThreadSize);

  const size_t memoryList = w.pos;
  w.U32(static_cast<uint32_t>(threadCount));
  for (size_t i = 0; i < threadCount; ++i) {
    const size_t memory = threads[i].memoryAt = w.pos;
    w.Zeros(kMemoryDescriptorSize);
    w.Set64(memory, threads[i].stackStart);
  }
  stream(kMemoryListStream, memoryList, 4 + threadCount * kMemoryDescriptorSize);

  w.Align(8);
  const size_t moduleList = w.pos;
  w.U32(static_cast<uint32_t>(moduleCount));
  const size_t moduleEntries = w.pos;
  w.Zeros(moduleCount * kModuleSize);
  stream(kModuleListStream, moduleList, 4 + moduleCount * kModuleSize);
  for (size_t i = 0; i < moduleCount && !w.overflow; ++i) {
    const Module& m = modules[i];
    const size_t at = moduleEntries + i * kModuleSize;
    w.Set64(at, m.base);
    w.Set32(at + 8, static_cast<uint32_t>(m.end - m.base > 0xFFFFFFFFu ? 0xFFFFFFFFu : m.end - m.base));
    w.Align(4);
    w.Set32(at + 20, static_cast<uint32_t>(w.pos));
    PutUtf8AsString(w, m.path, m.pathLength);
    uint8_t id[64];
    const size_t idLength = BuildId(m.base, id, sizeof id);
    if (idLength > 0) {
      w.Align(4);
      const size_t cv = w.pos;
      w.U32(kElfBuildIdSignature);
      w.Bytes(id, idLength);
      PutLocation(w, at + 76, static_cast<uint32_t>(4 + idLength), cv);
    }
  }

  const size_t maps = w.pos;
  w.Bytes(mapsText, mapsLength);
  stream(kLinuxMapsStream, maps, mapsLength);

  // The stacks go behind everything else, one after the other.
  w.Align(16);
  size_t stackRva = w.pos;
  for (size_t i = 0; i < threadCount; ++i) {
    PutLocation(w, threads[i].entryAt + 32, static_cast<uint32_t>(threads[i].stackSize), stackRva);
    PutLocation(w, threads[i].memoryAt + 8, static_cast<uint32_t>(threads[i].stackSize), stackRva);
    stackRva += threads[i].stackSize;
  }

  w.Set32(0, kSignature);
  w.Set32(4, kVersion);
  w.Set32(8, kStreamCount);
  w.Set32(12, static_cast<uint32_t>(directory));
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  w.Set32(20, static_cast<uint32_t>(now.tv_sec));

  bool ok = !w.overflow && WriteAll(fd, w.data, w.pos);
  // The stacks straight from memory; a page that cannot be read reads as zeros.
  for (size_t i = 0; i < threadCount; ++i) {
    const uint64_t stackStart = threads[i].stackStart, stackSize = threads[i].stackSize;
    for (uint64_t done = 0; ok && done < stackSize;) {
      const size_t chunk = static_cast<size_t>(stackSize - done < 4096 ? stackSize - done : 4096);
      // The raw call: memory checkers that watch write() would object to
      // reading the stack's guard zones, which a dump copies on purpose.
      const ssize_t n = syscall(SYS_write, fd, reinterpret_cast<const void*>(stackStart + done), chunk);
      if (n > 0) {
        done += static_cast<uint64_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        static const uint8_t zeros[4096] = {};
        ok = WriteAll(fd, zeros, chunk);
        done += chunk;
      }
    }
  }
  // The stopped threads go on; the filter decides what becomes of them.
  if (stop) stop->released.store(1);
  return ok;
}

// --- Files and programs ---

PreparedFile::PreparedFile(const std::string& folder, const std::string& name) : folder_(folder), name_(name) {
  while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
  if (folder_.empty() || name_.empty() || name_.find('/') != std::string::npos) {
    folder_.clear(), name_.clear();
    return;
  }
  for (size_t i = 1; i <= folder_.size(); ++i)
    if (i == folder_.size() || folder_[i] == '/') chain_.push_back(folder_.substr(0, i));
}

bool PreparedFile::CreateFolder() const {
  if (empty()) return false;
  for (const auto& f : chain_) ::mkdir(f.c_str(), 0700);
  struct stat st {};
  return ::lstat(folder_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int PreparedFile::Create() const {
  if (!CreateFolder()) return -1;
  const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return -1;
  struct stat st {};
  if (::fstat(dir, &st) != 0 || st.st_uid != ::geteuid() || ((st.st_mode & 077) != 0 && ::fchmod(dir, 0700) != 0)) {
    ::close(dir);
    return -1;
  }
  const int fd = ::openat(dir, name_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  ::close(dir);
  if (fd < 0) return -1;
  // A file that was there before keeps its mode unless we narrow it.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fchmod(fd, 0600) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

PreparedCommand::PreparedCommand(std::vector<std::string> argv) : args_(std::move(argv)) { Prepare(); }

PreparedCommand& PreparedCommand::operator=(const PreparedCommand& o) {
  if (this != &o) {
    Release();
    args_ = o.args_;
    Prepare();
  }
  return *this;
}

PreparedCommand::~PreparedCommand() { Release(); }

void PreparedCommand::Release() {
  if (attributes_) {
    posix_spawnattr_destroy(static_cast<posix_spawnattr_t*>(attributes_));
    delete static_cast<posix_spawnattr_t*>(attributes_);
    attributes_ = nullptr;
  }
}

void PreparedCommand::Prepare() {
  argv_.clear();
  if (args_.empty()) return;
  for (auto& a : args_) argv_.push_back(a.data());
  argv_.push_back(nullptr);
  auto* attributes = new posix_spawnattr_t;
  posix_spawnattr_init(attributes);
  // A filter runs with the fatal signals blocked; the child must not inherit that.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : kSignals) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(attributes, &none);
  posix_spawnattr_setsigdefault(attributes, &defaults);
  posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  attributes_ = attributes;
}

pid_t PreparedCommand::Start() const {
  if (argv_.empty()) return -1;
  pid_t pid = -1;
  if (posix_spawn(&pid, argv_[0], nullptr, static_cast<const posix_spawnattr_t*>(attributes_), argv_.data(), environ) != 0)
    return -1;
  return pid;
}

int PreparedCommand::Run() const {
  const pid_t pid = Start();
  if (pid <= 0) return -1;
  int status = 0;
  for (;;) {
    if (::waitpid(pid, &status, 0) == pid) break;
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool CloseFile(int fd) { return fd >= 0 && ::close(fd) == 0; }

bool IsRegularFile(const char* path) {
  struct stat st {};
  return path && *path && ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

void WriteStandardError(const std::string& text) { WriteAll(STDERR_FILENO, text.data(), text.size()); }

}  // namespace win
