// Word checking, suggestions and find-and-replace on plain strings.
#include "SpellCheck.h"

#include <algorithm>
#include <cstring>

#include "RewritePairs.h"

namespace spell {

namespace {

void Put(char* out, std::string_view piece) {
  if (!piece.empty()) std::memcpy(out, piece.data(), piece.size());
}

// A text being rewritten, kept as a gap buffer: the part before the gap
// (`done`) holds no occurrence of the search text, the part after it
// (`pending`) is the rest. Replacing at the end of done and putting the
// replacement in front of pending costs only the characters involved.
class GapText {
public:
  explicit GapText(std::string_view text) : buf_(text.size() + kInitialGap, '\0') {
    begin_ = kInitialGap;
    Put(buf_.data() + begin_, text);
  }

  size_t DoneSize() const { return end_; }
  size_t PendingSize() const { return buf_.size() - begin_; }
  size_t Size() const { return DoneSize() + PendingSize(); }
  const char* Done() const { return buf_.data(); }
  const char* Pending() const { return buf_.data() + begin_; }

  // Moves the first n characters of pending to the end of done.
  void Advance(size_t n) {
    std::memmove(buf_.data() + end_, buf_.data() + begin_, n);
    end_ += n;
    begin_ += n;
  }
  void DropDone(size_t n) { end_ -= n; }
  void DropPending(size_t n) { begin_ += n; }

  // Room for n characters in front of pending, or at the end of done.
  char* Prepend(size_t n) {
    Reserve(n);
    begin_ -= n;
    return buf_.data() + begin_;
  }
  char* Append(size_t n) {
    Reserve(n);
    end_ += n;
    return buf_.data() + end_ - n;
  }

  std::string Take() && {
    buf_.erase(end_, begin_ - end_);
    return std::move(buf_);
  }

private:
  static constexpr size_t kInitialGap = 64;

  void Reserve(size_t n) {
    if (begin_ - end_ >= n) return;
    const size_t pending = PendingSize();
    const size_t gap = n + Size() / 2 + kInitialGap;
    std::string grown(end_ + gap + pending, '\0');
    std::memcpy(grown.data(), buf_.data(), end_);
    std::memcpy(grown.data() + end_ + gap, Pending(), pending);
    begin_ = end_ + gap;
    buf_.swap(grown);
  }

  std::string buf_;
  size_t end_ = 0;   // end of done
  size_t begin_ = 0; // start of pending
};

// Writes `piece` `count` times from `out` on.
void FillRepeated(char* out, std::string_view piece, size_t count) {
  const size_t total = piece.size() * count;
  if (total == 0) return;
  Put(out, piece);
  for (size_t filled = piece.size(); filled < total;) {
    const size_t n = std::min(filled, total - filled);
    std::memcpy(out + filled, out, n);
    filled += n;
  }
}

// Length of the longest suffix of text[0, n) that repeats with period p.
size_t PeriodicSuffix(const char* text, size_t n, size_t p) {
  if (n <= p) return n;
  // Positions x of [from, n - p) all satisfy text[x] == text[x + p].
  size_t from = n - p;
  constexpr size_t kChunk = 64;
  while (from >= kChunk && std::memcmp(text + from - kChunk, text + from - kChunk + p, kChunk) == 0)
    from -= kChunk;
  while (from > 0 && text[from - 1] == text[from - 1 + p]) --from;
  return n - from;
}

const char* Find(const char* text, size_t size, std::string_view what) {
  return static_cast<const char*>(memmem(text, size, what.data(), what.size()));
}

// Number of characters at the end of done that the first occurrence of
// `what` takes, 0 when it lies wholly in pending (or nowhere).
size_t OverlapWithDone(const GapText& text, std::string_view what, std::string& window) {
  const size_t tail = std::min(what.size() - 1, text.DoneSize());
  if (tail == 0) return 0;
  const char* done = text.Done() + text.DoneSize();
  if (tail <= 16) {
    // The earliest start first; one starting later needs more of pending.
    for (size_t back = tail; back > 0 && what.size() - back <= text.PendingSize(); --back)
      if (std::memcmp(done - back, what.data(), back) == 0 &&
          std::memcmp(text.Pending(), what.data() + back, what.size() - back) == 0)
        return back;
    return 0;
  }
  window.assign(done - tail, tail);
  window.append(text.Pending(), std::min(what.size() - 1, text.PendingSize()));
  const char* hit = Find(window.data(), window.size(), what);
  return hit && size_t(hit - window.data()) < tail ? tail - size_t(hit - window.data()) : 0;
}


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

  // Repeated replace-first. The text before a replacement held no
  // occurrence, so the next one starts at most lookFor.size() - 1 characters
  // before the replacement: each search goes on from there, never from the
  // start. A shorter replacement shrinks the text at every step, so that
  // always ends; otherwise the work and the growth of the text are bounded.
  const size_t keep = lookFor.size() - 1;
  const bool bounded = replaceWith.size() >= lookFor.size();
  const size_t growthLimit = text.size() + kReplaceAllGrowthLimit;
  GapText out(text);
  std::string window;
  bool replacedLast = false; // pending starts with the replacement just made
  size_t work = 0;
  for (;;) {
    const size_t inDone = OverlapWithDone(out, lookFor, window);
    size_t written = replaceWith.size();
    if (inDone == 0) {
      const char* hit = Find(out.Pending(), out.PendingSize(), lookFor);
      if (!hit) break;
      out.Advance(size_t(hit - out.Pending()));
      out.DropPending(lookFor.size());
      Put(out.Prepend(replaceWith.size()), replaceWith);
      replacedLast = true;
    } else if (!replacedLast || lookFor.size() - inDone > replaceWith.size()) {
      out.DropDone(inDone);
      out.DropPending(lookFor.size() - inDone);
      Put(out.Prepend(replaceWith.size()), replaceWith);
      replacedLast = true;
    } else {
      // The replacement made an occurrence with the last `inDone` characters
      // of done. Replacing it takes those away and leaves `rest` (the part of
      // the replacement after the occurrence) in front of pending, and the
      // next step does the same as long as the last `keep` characters of done
      // stay as they are: while done ends in a run of period inDone. All those
      // steps are taken at once.
      const size_t period = inDone;
      const std::string_view rest = replaceWith.substr(lookFor.size() - period);
      const size_t run = PeriodicSuffix(out.Done(), out.DoneSize(), period);
      size_t steps = 1 + (run >= keep ? (run - keep) / period : 0);
      if (replaceWith.size() > lookFor.size()) {
        // Stop at the step that passes the growth limit, as one at a time would.
        const size_t growth = replaceWith.size() - lookFor.size();
        steps = std::min(steps, (growthLimit - std::min(growthLimit, out.Size())) / growth + 1);
      }
      out.DropDone(steps * period);
      out.DropPending(lookFor.size() - period);
      // The text is now done, the replacement, `steps` times rest, pending.
      // Where rest repeats, an occurrence within its copies would show one
      // period further left, so when none lies in done's last `keep`
      // characters, the replacement and the first `whole` copies, none lies
      // before the last copies: those go to done at once.
      const size_t whole = rest.empty() ? 0 : 1 + (keep + rest.size() - 1) / rest.size();
      bool clear = false;
      if (whole > 0 && steps > whole) {
        window.assign(out.Done() + out.DoneSize() - std::min(keep, out.DoneSize()),
                      std::min(keep, out.DoneSize()));
        window.append(replaceWith);
        for (size_t i = 0; i < whole; ++i) window.append(rest);
        clear = !Find(window.data(), window.size(), lookFor);
      }
      written = replaceWith.size() + (steps - 1) * rest.size();
      if (clear) {
        char* at = out.Append(replaceWith.size() + (steps - whole) * rest.size());
        Put(at, replaceWith);
        FillRepeated(at + replaceWith.size(), rest, steps - whole);
        FillRepeated(out.Prepend((whole - 1) * rest.size()), rest, whole - 1);
        replacedLast = false;
      } else {
        char* at = out.Prepend(written);
        Put(at, replaceWith);
        FillRepeated(at + replaceWith.size(), rest, steps - 1);
        replacedLast = true;
      }
    }
    if (bounded) {
      work += written;
      if (work > kReplaceAllWorkLimit || out.Size() > growthLimit) break;
    }
  }
  return std::move(out).Take();
}

} // namespace spell
