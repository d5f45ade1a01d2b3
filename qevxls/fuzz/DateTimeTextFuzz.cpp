// Fuzz target: date-time text from Lingo, parsed, and format texts from
// Lingo applied to a serial.
#include "qevxls/DateTimeText.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    qev::StrToDateTime(text);
  } catch (const std::exception&) {
  }
  double serial = 0;
  if (size >= sizeof serial) std::memcpy(&serial, data, sizeof serial);
  qev::FormatDateTime(text, serial);
  return 0;
}
