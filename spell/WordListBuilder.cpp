// Files a word sequence into the blob form of the word list; used by the
// build-time generator and by tests, never by the Xtra itself.
#include <unordered_set>

#include "WordList.h"

namespace spell {

WordListImage BuildWordList(const std::vector<std::string>& words) {
  std::vector<std::vector<std::string_view>> lists(kPrefixCount);
  std::vector<std::unordered_set<std::string_view>> seen(kPrefixCount);
  WordListImage image;
  for (const std::string& w : words) {
    if (w.empty() || !IsFindable(w)) continue;
    int k = ListIndexFor(ToLowerAscii(w));
    if (!seen[k].insert(w).second) continue;
    lists[k].push_back(w);
    ++image.wordCount;
  }
  image.listStart.reserve(kPrefixCount + 1);
  for (const auto& list : lists) {
    image.listStart.push_back(uint32_t(image.blob.size()));
    for (std::string_view w : list) {
      image.blob.append(w);
      image.blob.push_back('\0');
    }
    image.blob.push_back('\0');
  }
  image.listStart.push_back(uint32_t(image.blob.size()));
  return image;
}

} // namespace spell
