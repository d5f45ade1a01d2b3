// The word list: 702 lists selected by a prefix table ("aa".."zz", then
// "a".."z"), stored as one blob of NUL-terminated words per list, each list
// ended by an empty text. Also the builder that files words into that form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace spell {

inline constexpr int kPrefixCount = 702;
inline constexpr int kTwoLetterPrefixCount = 676;

// Prefix table entry k ("aa" for 0, "zz" for 675, "a" for 676, "z" for 701).
std::string PrefixAt(int k);

// Index of an equal prefix table entry, or -1.
int FindPrefix(std::string_view prefix);

// The list a word belongs to, from its lower-case form: its first two
// characters, or its only one. -1 when the prefix table has no such entry:
// a word that starts with an apostrophe, or whose second character is one
// ("i'm", "o'clock"), is filed nowhere and so never found.
int ListIndexFor(std::string_view lowerWord);

// ASCII-only case mapping, as the checker does it.
std::string ToLowerAscii(std::string_view text);

// True when a list word can ever be found by the checker: only ASCII
// letters and apostrophes, and a list to file it under.
bool IsFindable(std::string_view word);

// Read-only view of a word blob: list k starts at listStart[k] and runs to
// its empty end marker; listStart[702] is the size of the blob.
class WordList {
public:
  WordList(const char* blob, const uint32_t* listStart);

  // True when list `list` holds `exact` or `lower` (compared exactly).
  bool ListHolds(int list, std::string_view exact, std::string_view lower) const;

  // Words of list `list` in stored order.
  std::vector<std::string_view> Words(int list) const;

  const char* Blob() const { return blob_; }
  uint32_t BlobSize() const { return listStart_[kPrefixCount]; }
  uint32_t ListStart(int list) const { return listStart_[list]; }

private:
  const char* blob_;
  const uint32_t* listStart_;
};

// Blob and list offsets built from a word sequence; words that can never be
// found are dropped, and a text repeated within its list is stored once.
struct WordListImage {
  std::string blob;
  std::vector<uint32_t> listStart; // kPrefixCount + 1 entries
  size_t wordCount = 0;
  WordList View() const { return WordList(blob.data(), listStart.data()); }
};

WordListImage BuildWordList(const std::vector<std::string>& words);

// The list compiled into the Xtra.
const WordList& BuiltinWordList();
size_t BuiltinWordCount();

} // namespace spell
