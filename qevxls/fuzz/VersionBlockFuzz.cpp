// Fuzz target: version blocks as they come out of a file, walked by every
// query the reader makes.
#include "qevxls/qevVersion.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> block(data, data + size);
  qev::VersionInfoOfBlock(block);
  qev::TVersionValue v;
  qev::QueryVersionValue(block, u"\\StringFileInfo\\040904b0\\CompanyName", v);
  qev::QueryVersionValue(block, u"\\\\\\", v);
  return 0;
}
