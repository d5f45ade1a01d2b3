// The file a sibling library's load call hands back: its bytes, kept until the
// next load, and the stream that points at them.
#pragma once

#include "siblings/QevSibling.h"

#include <cstdint>
#include <vector>

namespace qev {

class LoadedFile {
 public:
  // Forgets the last load, its memory too.
  void Reset() {
    bytes.clear();
    bytes.shrink_to_fit();
    stream_ = {};
  }
  // The stream over what was read; null, and nothing kept, when the load failed.
  const QevStream* Finish(bool ok) {
    if (!ok) {
      bytes.clear();
      return nullptr;
    }
    stream_.Data = bytes.empty() ? nullptr : bytes.data();
    stream_.Size = bytes.size();
    return &stream_;
  }

  std::vector<uint8_t> bytes;

 private:
  QevStream stream_{};
};

}  // namespace qev
