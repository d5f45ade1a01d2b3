// The word list compiled into the Xtra, as a WordList view.
#include <cstddef>
#include <cstdint>

#include "WordList.h"

namespace spell {

extern const char kBuiltinWordBlob[];
extern const uint32_t kBuiltinListStart[];
extern const size_t kBuiltinWordEntries;

const WordList& BuiltinWordList() {
  static const WordList list(kBuiltinWordBlob, kBuiltinListStart);
  return list;
}

size_t BuiltinWordCount() { return kBuiltinWordEntries; }

} // namespace spell
