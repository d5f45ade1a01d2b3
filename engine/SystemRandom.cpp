// The system random source on Linux: getrandom, retried when interrupted.
#include "engine/SystemRandom.h"

#include <cerrno>
#include <sys/random.h>

#include "engine/XLSUtils.h"

namespace xls {

void FillSystemRandom(uint8_t* buffer, size_t length) {
  size_t done = 0;
  while (done < length) {
    ssize_t got = getrandom(buffer + done, length - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw EXLSError("The system random source is not available");
    }
    done += static_cast<size_t>(got);
  }
}

}  // namespace xls
