// The system random source on getrandom, retried when a signal interrupts it
// and continued when it delivers fewer bytes than asked.
#include "platform/win/SystemRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

namespace win {

bool RtlGenRandom(void* buffer, size_t length) {
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < length) {
    const ssize_t got = getrandom(out + done, length - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace win
