// libFuzzer entry: parse arbitrary bytes as a compound file, read every
// stream, and write the tree back; damage must end in CompoundFileError only.
#include <cstddef>
#include <cstdint>

#include "platform/cfb/CompoundFile.h"

namespace {
size_t Touch(const cfb::Storage& s) {
  size_t total = 0;
  for (const auto& c : s.Children()) {
    if (auto* st = dynamic_cast<const cfb::Storage*>(c.get())) total += Touch(*st);
    if (auto* sm = dynamic_cast<const cfb::Stream*>(c.get())) total += sm->Size();
  }
  return total;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    auto file = cfb::CompoundFile::Open(data, size);
    Touch(file->Root());
    file->Root().OpenStream(u"WORKBOOK");
    auto image = file->Save();
    auto again = cfb::CompoundFile::Open(image);
    (void)again;
  } catch (const cfb::CompoundFileError&) {
  }
  return 0;
}
