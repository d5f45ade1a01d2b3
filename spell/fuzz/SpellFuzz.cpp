// libFuzzer target: arbitrary bytes as the word, search text and replacement
// of the four handlers (split at the first two NUL bytes).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "SpellCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string_view parts[3];
  for (int i = 0; i < 2; ++i) {
    size_t end = in.find('\0');
    parts[i] = in.substr(0, end);
    in = end == std::string_view::npos ? std::string_view() : in.substr(end + 1);
  }
  parts[2] = in.substr(0, in.find('\0'));
  // Lingo texts carry no NUL, so none of the parts does either.
  std::string word(parts[0]);
  spell::CheckWord(spell::BuiltinWordList(), word);
  spell::GetSuggestions(spell::BuiltinWordList(), word);
  spell::ReplaceFirst(word, parts[1], parts[2]);
  std::string all = spell::ReplaceAll(word, parts[1], parts[2]);
  if (all.size() > word.size() + spell::kReplaceAllGrowthLimit + parts[2].size()) __builtin_trap();
  return 0;
}
