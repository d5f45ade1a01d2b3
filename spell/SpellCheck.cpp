// Word checking, suggestions and find-and-replace on plain strings.
#include "SpellCheck.h"

#include <algorithm>

#include "RewritePairs.h"

namespace spell {

namespace {

bool IsKept(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '\'';
}

bool Contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

} // namespace

bool CheckWordInPlace(const WordList& words, std::string& word) {
  if (word.empty()) return true;
  word.erase(std::remove_if(word.begin(), word.end(), [](char c) { return !IsKept(c); }),
             word.end());
  if (word.empty()) return true;
  std::string lower = ToLowerAscii(word);
  int list = ListIndexFor(lower);
  if (list < 0) return false;
  return words.ListHolds(list, word, lower);
}

bool CheckWord(const WordList& words, std::string_view word) {
  std::string copy(word);
  return CheckWordInPlace(words, copy);
}

std::vector<std::string> GetSuggestions(const WordList& words, std::string_view word) {
  std::vector<std::string> kept;
  for (int i = 0; i < kRewritePairCount; ++i) {
    const RewritePair& pair = kRewritePairs[i];
    // Rewrites apply to the word as given: uncleaned, case-sensitive.
    if (word.find(pair.pattern) == std::string_view::npos) continue;
    std::string candidate = ReplaceFirst(word, pair.pattern, pair.replacement);
    if (candidate == word) continue;
    if (CheckWordInPlace(words, candidate) && !Contains(kept, candidate))
      kept.push_back(std::move(candidate));
  }

  std::vector<std::string> result;
  std::string self(word);
  if (!CheckWordInPlace(words, self) && !self.empty()) {
    if (self[0] >= 'a' && self[0] <= 'z') self[0] = char(self[0] - 'a' + 'A');
    if (CheckWordInPlace(words, self)) result.push_back(self);
  }
  for (std::string& s : kept)
    if (!Contains(result, s)) result.push_back(std::move(s));
  return result;
}

std::string ReplaceFirst(std::string_view text, std::string_view lookFor,
                         std::string_view replaceWith) {
  if (lookFor.empty()) return std::string(text);
  size_t at = text.find(lookFor);
  if (at == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size() - lookFor.size() + replaceWith.size());
  out.append(text.substr(0, at));
  out.append(replaceWith);
  out.append(text.substr(at + lookFor.size()));
  return out;
}

std::string ReplaceAll(std::string_view text, std::string_view lookFor,
                       std::string_view replaceWith) {
  if (lookFor.empty()) return std::string(text);

  if (replaceWith.find(lookFor) != std::string_view::npos) {
    std::string out;
    size_t from = 0;
    for (size_t at; (at = text.find(lookFor, from)) != std::string_view::npos;
         from = at + lookFor.size()) {
      out.append(text.substr(from, at - from));
      out.append(replaceWith);
    }
    out.append(text.substr(from));
    return out;
  }

  // Repeated replace-first without rescanning from the start: `done` never
  // holds an occurrence, so the next first occurrence is the first point at
  // which `done` ends with the search text while characters move over from
  // `pending` (kept reversed, so a replacement is pushed back in front
  // cheaply). This gives exactly the result of rescanning each time.
  // A shorter replacement shrinks the text at every step, so that always
  // ends; otherwise the work and the growth of the text are bounded.
  const bool bounded = replaceWith.size() >= lookFor.size();
  const size_t growthLimit = text.size() + kReplaceAllGrowthLimit;
  std::string done;
  std::string pending(text.rbegin(), text.rend());
  std::string replacementReversed(replaceWith.rbegin(), replaceWith.rend());
  const char last = lookFor.back();
  size_t work = 0;
  while (!pending.empty()) {
    done.push_back(pending.back());
    pending.pop_back();
    if (done.back() != last || done.size() < lookFor.size() ||
        std::string_view(done).substr(done.size() - lookFor.size()) != lookFor)
      continue;
    done.resize(done.size() - lookFor.size());
    pending.append(replacementReversed);
    if (bounded) {
      work += lookFor.size() + replaceWith.size();
      if (work > kReplaceAllWorkLimit || done.size() + pending.size() > growthLimit) break;
    }
  }
  done.append(pending.rbegin(), pending.rend());
  return done;
}

} // namespace spell
