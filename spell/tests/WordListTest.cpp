// Prefix table, filing rule and the built-in word list, checked against the
// source word file and against an awk rendering of the lookup rule.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "SpellCheck.h"
#include "WordList.h"

namespace spell {
namespace {

// Lines are split at '\n' alone, so a '\r' would stay in the text. A file that cannot be opened
// gives an empty list rather than an error, which is why callers assert on the size of what they
// get.
std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(PrefixTable, OrderAndLookup) {
  EXPECT_EQ(PrefixAt(0), "aa");
  EXPECT_EQ(PrefixAt(1), "ab");
  // Two-letter prefixes count in base 26: "ba" is 1*26+0 = 26 and "zz" is 25*26+25 = 675. The 26
  // single letters follow at 676 to 701, and 702 is one past the end.
  EXPECT_EQ(PrefixAt(26), "ba");
  EXPECT_EQ(PrefixAt(675), "zz");
  EXPECT_EQ(PrefixAt(676), "a");
  EXPECT_EQ(PrefixAt(701), "z");
  EXPECT_EQ(PrefixAt(702), "");
  std::set<std::string> distinct;
  for (int k = 0; k < kPrefixCount; ++k) {
    distinct.insert(PrefixAt(k));
    EXPECT_EQ(FindPrefix(PrefixAt(k)), k);
    // Ascending order is checked inside the two-letter block alone, because the step from "zz" to
    // "a" at 676 goes backwards.
    if (k > 0 && k < kTwoLetterPrefixCount) {
      EXPECT_LT(PrefixAt(k - 1), PrefixAt(k));
    }
  }
  EXPECT_EQ(distinct.size(), 702u);
  // '{' and '`' are the ASCII neighbours of 'z' and 'a', so these cases catch a range test that is
  // off by one.
  for (const char* bad : {"", "A", "Ab", "a'", "'a", "1a", "abc", "{a", "a`"})
    EXPECT_EQ(FindPrefix(bad), -1) << bad;
}

TEST(PrefixTable, FilingRule) {
  struct Case { const char* lower; int list; };
  // Filing goes by the first two characters. "don't" files under "do", while "i'm" has an
  // apostrophe in second place and belongs to no list.
  const Case cases[] = {
      {"apple", FindPrefix("ap")}, {"a", FindPrefix("a")}, {"zz", FindPrefix("zz")},
      {"don't", FindPrefix("do")}, {"i'm", -1}, {"o'clock", -1},
      {"'twas", -1}, {"", -1}, {"'", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(ListIndexFor(c.lower), c.list) << c.lower;
  EXPECT_TRUE(IsFindable("don't"));
  EXPECT_TRUE(IsFindable("Paris"));
  EXPECT_FALSE(IsFindable("caf\xc3\xa9"));
  EXPECT_FALSE(IsFindable("'twas"));
  EXPECT_FALSE(IsFindable("I'm"));
  EXPECT_FALSE(IsFindable("x-ray"));
}

TEST(BuiltinWordList, EveryListEndsAndHoldsOnlyItsOwnWords) {
  const WordList& words = BuiltinWordList();
  const char* blob = words.Blob();
  size_t entries = 0, empty = 0;
  for (int k = 0; k < kPrefixCount; ++k) {
    // The last k reads the start of list kPrefixCount, so the start table needs one entry more
    // than there are lists. Even an empty list takes a byte for its end marker, hence the strict
    // comparison.
    uint32_t begin = words.ListStart(k), end = words.ListStart(k + 1);
    ASSERT_LT(begin, end);
    ASSERT_LE(end, words.BlobSize());
    // The end marker is the empty text just before the next list.
    ASSERT_EQ(blob[end - 1], '\0');
    std::vector<std::string_view> list = words.Words(k);
    if (list.empty()) ++empty;
    // Counting starts at 1 for the end marker, and each word adds its length plus its NUL. A list
    // of "ab" and "abs" takes 1+3+4 = 8 bytes.
    size_t used = 1;
    for (std::string_view w : list) {
      used += w.size() + 1;
      ASSERT_EQ(ListIndexFor(ToLowerAscii(w)), k) << w;
      ASSERT_TRUE(IsFindable(w)) << w;
    }
    ASSERT_EQ(begin + used, end) << PrefixAt(k);
    entries += list.size();
  }
  EXPECT_EQ(entries, BuiltinWordCount());
  EXPECT_GT(entries, 150000u);
  EXPECT_LT(empty, 200u);
}

TEST(BuiltinWordList, EveryFindableSourceWordChecks) {
  std::vector<std::string> source = ReadLines(SPELL_WORD_SOURCE);
  ASSERT_GT(source.size(), 100000u);
  std::set<std::string> findable;
  size_t wrong = 0;
  for (const std::string& w : source) {
    if (!IsFindable(w)) continue;
    // A set, so that a word repeated in the source counts once against the built-in total.
    findable.insert(w);
    // The counter moves on failures alone; the first ten are printed and the rest are still
    // counted.
    if (!CheckWord(BuiltinWordList(), w) && ++wrong <= 10) ADD_FAILURE() << w;
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(findable.size(), BuiltinWordCount());
}

// Random non-words and altered real words, judged by the lookup rule
// written as an awk program over the source file.
TEST(BuiltinWordList, AgreesWithAwkOracle) {
  std::vector<std::string> source = ReadLines(SPELL_WORD_SOURCE);
  std::vector<std::string> real;
  for (const std::string& w : source)
    if (IsFindable(w)) real.push_back(w);
  ASSERT_FALSE(real.empty());

  std::mt19937 rng(20240611);
  auto pick = [&](std::string_view from) { return from[rng() % from.size()]; };
  const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ'";
  const std::string noise = "0123456789-!.,? \xe9\x80";
  std::vector<std::string> samples;
  for (int i = 0; i < 10000; ++i) {
    std::string s;
    for (size_t n = 1 + rng() % 10; n > 0; --n)
      s.push_back(rng() % 12 == 0 ? pick(noise) : pick(letters));
    samples.push_back(s);
  }
  for (int i = 0; i < 3000; ++i) {
    std::string s = real[rng() % real.size()];
    for (char& c : s) {
      // Setting bit 0x20 folds case for the range test. Without the test, the flip below would
      // turn an apostrophe (0x27) into the control character 0x07.
      bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
      if (letter && rng() % 4 == 0) c = char(c ^ 0x20); // flip its case
    }
    if (rng() % 3 == 0) s.insert(rng() % (s.size() + 1), 1, pick(noise));
    samples.push_back(s);
  }

  auto dir = std::filesystem::temp_directory_path() /
             ("spell-oracle-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    // The inner block closes the stream, and so flushes the samples, before awk opens the file.
    std::ofstream out(dir / "samples.txt", std::ios::binary);
    for (const std::string& s : samples) out << s << '\n';
  }
  // NR==FNR holds while awk reads the first file, which fills dict; sample lines then go to the
  // second rule. The apostrophe comes in as q because the program itself stands in single quotes,
  // and LC_ALL=C makes awk work on bytes.
  std::string cmd =
      "LC_ALL=C awk -v q=\"'\" 'NR==FNR { dict[$0] = 1; next }"
      " { c = $0; gsub(\"[^A-Za-z\" q \"]\", \"\", c); l = tolower(c);"
      "   print (c == \"\" || (c in dict) || (l in dict)) ? 1 : 0 }' " +
      std::string(SPELL_WORD_SOURCE) + " " + (dir / "samples.txt").string() + " > " +
      (dir / "verdicts.txt").string();
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::vector<std::string> verdicts = ReadLines(dir / "verdicts.txt");
  std::filesystem::remove_all(dir);
  ASSERT_EQ(verdicts.size(), samples.size());

  size_t correct = 0, mismatches = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    bool expected = verdicts[i] == "1";
    correct += expected;
    if (CheckWord(BuiltinWordList(), samples[i]) != expected && ++mismatches <= 10)
      ADD_FAILURE() << "\"" << samples[i] << "\" expected " << expected;
  }
  EXPECT_EQ(mismatches, 0u);
  // Both outcomes must be well represented for the comparison to mean anything.
  EXPECT_GT(correct, 1000u);
  // There are 10000 + 3000 samples, so this bound leaves at least 5001 rejected words.
  EXPECT_LT(correct, samples.size() - 5000);
}

} // namespace
} // namespace spell
