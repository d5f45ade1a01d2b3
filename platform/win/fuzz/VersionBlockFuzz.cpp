// libFuzzer target: version blocks found in PE and ELF files and walked.
#include <cstddef>
#include <cstdint>

#include "win/VersionResource.h"

// Runs the input through both finders, then queries each block found for three paths and reads the
// values as text. The input itself is also queried as a block, so VerQueryValue meets bytes that
// no finder has checked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto pe = win::FindVersionBlockInPE(data, size);
  auto elf = win::FindVersionBlockInELF(data, size);
  std::vector<uint8_t> raw(data, data + size);
  for (const std::vector<uint8_t>* block : {pe ? &*pe : nullptr, elf ? &*elf : nullptr, &raw}) {
    if (!block) continue;
    for (const char16_t* key : {u"\\", u"\\VarFileInfo\\Translation", u"\\StringFileInfo\\040904B0\\ProductName"}) {
      win::VersionValue v;
      if (win::VerQueryValue(*block, key, &v)) {
        volatile size_t n = win::VersionText(v).size();
        (void)n;
      }
    }
  }
  return 0;
}
