// Own-process memory access on process_vm_readv and process_vm_writev: the
// kernel checks every page and reports a bad one as a short transfer.
#include "win/ProcessMemory.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace win {

namespace {

// Remote pieces end at page boundaries, so a short transfer stops exactly at
// the first page that is not there.
constexpr uintptr_t kPage = 4096;
constexpr size_t kPiecesPerCall = 512;

// Moves up to size bytes; returns how many leading bytes were moved.
size_t transfer(uintptr_t address, void* local, size_t size, bool write) {
  if (size == 0) return 0;
  if (address + size < address) size = ~uintptr_t(0) - address + 1;  // never wrap around
  const pid_t self = getpid();
  size_t done = 0;
  while (done < size) {
    std::vector<iovec> remote;
    size_t batch = 0;
    uintptr_t a = address + done;
    while (done + batch < size && remote.size() < kPiecesPerCall) {
      size_t piece = size_t(kPage - (a % kPage));
      if (piece > size - done - batch) piece = size - done - batch;
      remote.push_back(iovec{reinterpret_cast<void*>(a), piece});
      a += piece;
      batch += piece;
    }
    iovec mine{static_cast<char*>(local) + done, batch};
    const ssize_t n = write ? process_vm_writev(self, &mine, 1, remote.data(), remote.size(), 0)
                            : process_vm_readv(self, &mine, 1, remote.data(), remote.size(), 0);
    if (n <= 0) break;
    done += size_t(n);
    if (size_t(n) < batch) break;
  }
  return done;
}

}  // namespace

bool ReadProcessMemory(uintptr_t address, void* out, size_t size) {
  if (size != 0 && address + size < address) return false;
  return transfer(address, out, size, false) == size;
}

bool WriteProcessMemory(uintptr_t address, const void* in, size_t size) {
  if (size == 0) return true;
  if (address + size < address) return false;
  // The bytes as they are are written back first: a page that refuses them
  // is found before anything changed.
  std::vector<unsigned char> before(size);
  if (transfer(address, before.data(), size, false) != size) return false;
  if (transfer(address, before.data(), size, true) != size) return false;
  std::vector<unsigned char> copy(static_cast<const unsigned char*>(in), static_cast<const unsigned char*>(in) + size);
  return transfer(address, copy.data(), size, true) == size;
}

bool ReadProcessString(uintptr_t address, size_t limit, std::string& out) {
  out.clear();
  char chunk[kPage];
  while (out.size() < limit) {
    const uintptr_t a = address + out.size();
    if (a < address) return false;  // wrapped around
    size_t want = size_t(kPage - (a % kPage));
    if (want > limit - out.size()) want = limit - out.size();
    const size_t got = transfer(a, chunk, want, false);
    const void* end = std::memchr(chunk, 0, got);
    if (end) {
      out.append(chunk, size_t(static_cast<const char*>(end) - chunk));
      return true;
    }
    out.append(chunk, got);
    if (got < want) return false;
  }
  return true;
}

}  // namespace win
