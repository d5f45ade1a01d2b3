// Word check, suggestions and find-and-replace over small fixture lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <set>
#include <utility>

#include "RewritePairs.h"
#include "SpellCheck.h"
#include "WordList.h"

namespace spell {
namespace {

class Fixture {
public:
  explicit Fixture(std::vector<std::string> words) : image_(BuildWordList(words)) {}
  const WordList& List() {
    view_ = image_.View();
    return *view_;
  }
private:
  WordListImage image_;
  std::optional<WordList> view_;
};

TEST(RewritePairs, ShapeOfTheTable) {
  std::set<std::pair<std::string, std::string>> distinct;
  for (int i = 0; i < kRewritePairCount; ++i) {
    std::string pattern = kRewritePairs[i].pattern, replacement = kRewritePairs[i].replacement;
    EXPECT_TRUE(pattern.size() >= 1 && pattern.size() <= 5) << i;
    EXPECT_LE(replacement.size(), 5u) << i;
    EXPECT_EQ(pattern + replacement, ToLowerAscii(pattern + replacement)) << i;
    EXPECT_NE(pattern, replacement) << i;
    distinct.insert({pattern, replacement});
  }
  EXPECT_EQ(distinct.size(), size_t(kRewritePairCount - 34));
  EXPECT_STREQ(kRewritePairs[kRewritePairCount].pattern, "");
  EXPECT_STREQ(kRewritePairs[kRewritePairCount].replacement, "");
}

TEST(CheckWord, CleaningAndCase) {
  Fixture f({"apple", "Paris", "phone", "don't", "I'm", "o'clock", "a"});
  struct Case { const char* word; bool correct; };
  const Case cases[] = {
      {"apple", true},  {"APPLE", true},  {"ApPlE", true}, {"apple!", true},
      {"ap3ple", true}, {"(apple)", true}, {"Paris", true}, {"paris", false},
      {"PARIS", false}, {"", true},       {"123", true},   {"...", true},
      {"'twas", false}, {"'", false},     {"don't", true}, {"DON'T", true},
      {"dont", false},  {"I'm", false},   {"i'm", false},  {"O'Clock", false},
      {"a", true},      {"A.", true},     {"b", false},    {"pear", false},
      {"appl", false},  {"apples", false}, {"caf\xc3\xa9", false},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckWord(f.List(), c.word), c.correct) << c.word;
}

TEST(CheckWord, CleansInPlace) {
  Fixture f({"apple"});
  std::string word = "a-p'p1le!";
  EXPECT_FALSE(CheckWordInPlace(f.List(), word));
  EXPECT_EQ(word, "ap'ple");
}

TEST(GetSuggestions, CapitalisedFormFirstThenRewrites) {
  Fixture f({"Paris", "pars", "phone", "apple", "Apple"});
  using V = std::vector<std::string>;
  EXPECT_EQ(GetSuggestions(f.List(), "paris"), (V{"Paris", "pars"}));
  // A correct word gets no capitalised form, even when one is listed.
  EXPECT_EQ(GetSuggestions(f.List(), "apple"), V{});
  // Rewrites see the word as given; what is kept is the cleaned result.
  EXPECT_EQ(GetSuggestions(f.List(), "fone!"), V{"phone"});
  EXPECT_EQ(GetSuggestions(f.List(), "FONE"), V{});
  EXPECT_EQ(GetSuggestions(f.List(), ""), V{});
}

TEST(GetSuggestions, NeverTwice) {
  Fixture f({"phone", "phones"});
  // "m" to "n" and "x" to "" stand twice in the rewrite table; "nn" to "n"
  // and "n" to "" give the same text.
  for (const char* word : {"fone", "phome", "phoxne", "phonne"}) {
    std::vector<std::string> s = GetSuggestions(f.List(), word);
    EXPECT_EQ(std::count(s.begin(), s.end(), "phone"), 1) << word;
    std::vector<std::string> sorted = s;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << word;
  }
}

TEST(Replace, FirstAndAll) {
  struct Case { const char* text; const char* find; const char* with; const char* first; const char* all; };
  const Case cases[] = {
      {"aXbX", "X", "", "abX", "ab"},
      {"abc", "X", "Y", "abc", "abc"},
      {"abc", "", "Y", "abc", "abc"},
      {"", "a", "b", "", ""},
      {"abc", "abc", "", "", ""},
      {"abcc", "bc", "b", "abc", "ab"},   // repetition, not one pass
      {"a", "a", "aa", "aa", "aa"},       // replacement holds the search text
      {"aXa", "a", "ba", "baXa", "baXba"},
      {"xxxx", "xx", "x", "xxx", "x"},
      {"aab", "ab", "ba", "aba", "baa"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReplaceFirst(c.text, c.find, c.with), c.first) << c.text << "/" << c.find;
    EXPECT_EQ(ReplaceAll(c.text, c.find, c.with), c.all) << c.text << "/" << c.find;
  }
}

// Where plain repetition of replace-first ends, ReplaceAll gives its result.
TEST(Replace, AllMatchesPlainRepetition) {
  std::mt19937 rng(7);
  auto text = [&](size_t maxLen, size_t minLen) {
    std::string s;
    for (size_t n = minLen + rng() % (maxLen - minLen + 1); n > 0; --n) s.push_back("abc"[rng() % 3]);
    return s;
  };
  int compared = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string t = text(12, 0), find = text(3, 1), with = text(3, 0);
    if (with.find(find) != std::string::npos) continue;
    std::string slow = t;
    int steps = 0;
    for (std::string next; (next = ReplaceFirst(slow, find, with)) != slow && steps < 200; ++steps)
      slow = next;
    if (steps == 200) continue;
    ASSERT_EQ(ReplaceAll(t, find, with), slow) << t << " " << find << "->" << with;
    ++compared;
  }
  EXPECT_GT(compared, 5000);
}

// Replace-first repeated on texts made of runs (where one replacement sets off
// a long chain of others), against the plain loop with a step limit.
TEST(Replace, AllMatchesPlainRepetitionOnRuns) {
  std::mt19937 rng(11);
  auto pick = [&](size_t lo, size_t hi) { return lo + rng() % (hi - lo + 1); };
  auto letters = [&](const char* alphabet, size_t n) {
    std::string s;
    while (s.size() < n) s.push_back(alphabet[rng() % std::strlen(alphabet)]);
    return s;
  };
  int compared = 0, long_chains = 0;
  for (int i = 0; i < 6000; ++i) {
    const char* alphabet = i % 2 ? "ab" : "abc";
    std::string t;
    for (size_t runs = pick(1, 5); runs > 0; --runs) {
      std::string block = letters(alphabet, pick(1, 3));
      for (size_t n = pick(1, 25); n > 0; --n) t += block;
    }
    std::string find = letters(alphabet, pick(1, 4)), with = letters(alphabet, pick(0, 5));
    if (i % 4 == 0) {
      // A long search text made of a run, and a replacement of its pieces.
      std::string block = letters(alphabet, pick(1, 3));
      find.clear();
      for (size_t n = pick(1, 8); n > 0; --n) find += block;
      find += letters(alphabet, pick(0, 2));
      with = letters(alphabet, pick(0, 2)) + find.substr(pick(0, find.size() - 1)) +
             letters(alphabet, pick(0, 2)) + find.substr(0, pick(0, find.size() - 1));
    }
    if (with.find(find) != std::string::npos) continue;
    std::string slow = t;
    int steps = 0;
    for (size_t at; (at = slow.find(find)) != std::string::npos && steps < 20000 && slow.size() < 4000;
         ++steps)
      slow.replace(at, find.size(), with);
    if (steps == 20000 || slow.size() >= 4000) continue;
    ASSERT_EQ(ReplaceAll(t, find, with), slow) << t << " " << find << "->" << with;
    ++compared;
    if (steps > 50) ++long_chains;
  }
  EXPECT_GT(compared, 3000);
  EXPECT_GT(long_chains, 100);
}

// Rewrites that end only after a number of steps that grows with the square
// of the text: sorting by swaps, and runs that grow as they move.
TEST(Replace, AllRunsLongChainsToTheEnd) {
  std::string ab;
  for (int i = 0; i < 30000; ++i) ab += "ab";
  EXPECT_EQ(ReplaceAll(ab, "ab", "ba"), std::string(30000, 'b') + std::string(30000, 'a'));
  EXPECT_EQ(ReplaceAll(std::string(20, 'a') + "b", "ab", "bba"),
            std::string(size_t(1) << 20, 'b') + std::string(20, 'a'));
}

TEST(Replace, AllEndsWhenRepetitionWouldNot) {
  // Each step here makes a new occurrence and a longer text.
  std::string out = ReplaceAll("aab", "ab", "bbaa");
  EXPECT_GT(out.size(), 1000u);
  EXPECT_LE(out.size(), kReplaceAllGrowthLimit + 8);
  std::string big(kReplaceAllGrowthLimit / 2, 'a');
  big += "b";
  EXPECT_LE(ReplaceAll(big, "ab", "bbaaaaaaaa").size(), big.size() + kReplaceAllGrowthLimit + 16);
}

// Inputs past the growth limit still get their full result when the
// repetition ends by itself.
TEST(Replace, AllIsNotCutShortOnLongTexts) {
  std::string big(kReplaceAllGrowthLimit + 1000, 'X');
  EXPECT_EQ(ReplaceAll(big, "X", ""), "");
  EXPECT_EQ(ReplaceAll(big + "y", "XX", "X"), "Xy");
  std::string sorted = ReplaceAll(std::string(2000, 'b') + std::string(2000, 'a'), "ba", "ab");
  EXPECT_EQ(sorted, std::string(2000, 'a') + std::string(2000, 'b'));
}

} // namespace
} // namespace spell
