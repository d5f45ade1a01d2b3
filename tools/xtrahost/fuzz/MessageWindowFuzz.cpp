// Fuzz target: message-window scripts (and method-table texts) never crash the host.
#include "MessageWindow.h"

#include "host/HostImpl.h"

#include <cstddef>
#include <cstdint>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string name;
  host::ParseMsgTable(text, &name);

  // Both ways of reading text: UTF-8 converted to the code page, and bytes as they are.
  for (const xtrahost::TextMode mode : {xtrahost::TextMode::Utf8, xtrahost::TextMode::Bytes}) {
    host::Host h;
    h.Load(TINY_XTRA_PATH);
    std::ostringstream out;
    xtrahost::MessageWindow w(h, out, mode);
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      try {
        w.Run(line);
      } catch (const xtrahost::ScriptError&) {
      } catch (const host::HostError&) {
      }
    }
  }
  return 0;
}
