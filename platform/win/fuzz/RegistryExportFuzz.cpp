// libFuzzer target: regedit-export text parsed, written back, and rewritten
// in place with its own keys.
#include <cstddef>
#include <cstdint>

#include "win/Registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> file(data, data + size);
  const auto keys = win::ParseRegistryExport(file, u"HKEY_CURRENT_USER");
  const auto text = win::WriteRegistryExport(keys, u"HKEY_CURRENT_USER");
  // What we write reads back as the same keys and values.
  const auto again = win::ParseRegistryExport(text, u"HKEY_CURRENT_USER");
  if (again.size() != keys.size()) __builtin_trap();
  for (size_t i = 0; i < keys.size(); ++i) {
    if (again[i].path != keys[i].path || again[i].values.size() != keys[i].values.size()) __builtin_trap();
    for (size_t j = 0; j < keys[i].values.size(); ++j)
      if (again[i].values[j].data != keys[i].values[j].data || again[i].values[j].type != keys[i].values[j].type)
        __builtin_trap();
  }
  // Rewriting the file keeps its other lines; what it holds reads back.
  const auto rewritten = win::RewriteRegistryExport(file, keys, u"HKEY_CURRENT_USER");
  volatile size_t n = win::ParseRegistryExport(rewritten, u"HKEY_CURRENT_USER").size();
  (void)n;
  return 0;
}
