// The workbook encryption's random bytes, drawn from the platform's system
// random source.
#include "engine/core/SystemRandom.h"

#include "engine/core/XLSUtils.h"
#include "platform/win/SystemRandom.h"

namespace xls {

void FillSystemRandom(uint8_t* buffer, size_t length) {
  if (!win::RtlGenRandom(buffer, length)) throw EXLSError("The system random source is not available");
}

}  // namespace xls
