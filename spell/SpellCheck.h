// Word checking, suggestions from the rewrite pairs, and find-and-replace:
// the work behind the Xtra's four global handlers, on plain strings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "WordList.h"

namespace spell {

// Removes every character that is neither an ASCII letter nor an apostrophe
// from `word` (in place), then looks the rest up. Empty and letterless words
// are spelled correctly.
bool CheckWordInPlace(const WordList& words, std::string& word);

bool CheckWord(const WordList& words, std::string_view word);

// The capitalised form first (only when the word itself fails), then every
// distinct spelled-correctly result of the rewrite pairs, each cleaned.
std::vector<std::string> GetSuggestions(const WordList& words, std::string_view word);

// The text with the first occurrence of lookFor replaced; an empty lookFor
// never occurs.
std::string ReplaceFirst(std::string_view text, std::string_view lookFor,
                         std::string_view replaceWith);

// Replace-first repeated on its own result until nothing changes. When the
// replacement contains the search text that would never end, so each
// occurrence in the given text is replaced once, left to right. A replacement
// at least as long as the search text may still keep going (each step making
// a new occurrence): that stops once the replacements have written
// kReplaceAllWorkLimit characters, or once the text has grown by
// kReplaceAllGrowthLimit bytes.
std::string ReplaceAll(std::string_view text, std::string_view lookFor,
                       std::string_view replaceWith);

inline constexpr size_t kReplaceAllWorkLimit = size_t(1) << 30;
inline constexpr size_t kReplaceAllGrowthLimit = size_t(16) << 20;

} // namespace spell
