// Prefix table, list filing rule and the blob form of the word list.
#include "WordList.h"

#include <cstring>

namespace spell {

namespace {

// Finds the list a word belongs to from its first two lower-case characters, then scans that list
// from its start in the blob until the empty text that ends it. The checker passes the index from
// ListIndexFor to ListHolds, and the builder files words by the same index, so the two stay in
// step.
bool IsLowerLetter(char c) { return c >= 'a' && c <= 'z'; }

} // namespace

std::string PrefixAt(int k) {
  if (k < 0 || k >= kPrefixCount) return {};
  if (k < kTwoLetterPrefixCount)
    return {char('a' + k / 26), char('a' + k % 26)};
  return {char('a' + (k - kTwoLetterPrefixCount))};
}

int FindPrefix(std::string_view prefix) {
  // Same answer as comparing against every entry of the table in order,
  // which is what the list layout is defined by.
  if (prefix.size() == 2 && IsLowerLetter(prefix[0]) && IsLowerLetter(prefix[1]))
    return (prefix[0] - 'a') * 26 + (prefix[1] - 'a');
  if (prefix.size() == 1 && IsLowerLetter(prefix[0]))
    return kTwoLetterPrefixCount + (prefix[0] - 'a');
  return -1;
}

int ListIndexFor(std::string_view lowerWord) {
  if (lowerWord.empty()) return -1;
  return FindPrefix(lowerWord.substr(0, 2));
}

std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

bool IsFindable(std::string_view word) {
  for (char c : word) {
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!letter && c != '\'') return false;
  }
  return ListIndexFor(ToLowerAscii(word)) >= 0;
}

WordList::WordList(const char* blob, const uint32_t* listStart)
    : blob_(blob), listStart_(listStart) {}

bool WordList::ListHolds(int list, std::string_view exact, std::string_view lower) const {
  if (list < 0 || list >= kPrefixCount) return false;
  const char* p = blob_ + listStart_[list];
  // An empty list is only its end marker, so the loop ends at once.
  while (*p != '\0') {
    size_t n = std::strlen(p);
    std::string_view w(p, n);
    // "SPELLING" matches a stored "spelling" through `lower`, but "paris" never matches a stored
    // "Paris".
    if (w == exact || w == lower) return true;
    p += n + 1;
  }
  return false;
}

std::vector<std::string_view> WordList::Words(int list) const {
  std::vector<std::string_view> out;
  if (list < 0 || list >= kPrefixCount) return out;
  const char* p = blob_ + listStart_[list];
  while (*p != '\0') {
    size_t n = std::strlen(p);
    // The views point into the blob and must not outlive it.
    out.emplace_back(p, n);
    p += n + 1;
  }
  return out;
}

} // namespace spell
