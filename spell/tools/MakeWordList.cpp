// Build-time generator: files the words of a plain word-list file (one word
// a line) into the blob form of WordList and writes it out as C++ data.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "WordList.h"

namespace {

// Words go out as adjacent string literals, a few per line; they hold only
// letters and apostrophes, so no escaping beyond the NUL separators.
void WriteBlob(std::ostream& out, const std::string& blob) {
  out << "const char kBuiltinWordBlob[] =\n\"";
  size_t lineLength = 0;
  for (char c : blob) {
    if (c == '\0') {
      out << "\\0";
      lineLength += 2;
      if (lineLength > 96) {
        out << "\"\n\"";
        lineLength = 0;
      }
    } else {
      out << c;
      ++lineLength;
    }
  }
  out << "\";\n\n";
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: MakeWordList WORDS.txt OUTPUT.cpp\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "MakeWordList: cannot read word list " << argv[1] << "\n";
    return 1;
  }
  std::vector<std::string> words;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    words.push_back(std::move(line));
  }
  spell::WordListImage image = spell::BuildWordList(words);
  if (image.blob.size() >= std::numeric_limits<uint32_t>::max()) {
    std::cerr << "MakeWordList: word list too large\n";
    return 1;
  }

  std::string tmp = std::string(argv[2]) + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << "// Built-in word list, generated at build time by MakeWordList; do not edit.\n"
           "#include <cstddef>\n#include <cstdint>\n\nnamespace spell {\n\n"
           "extern const char kBuiltinWordBlob[];\n"
           "extern const uint32_t kBuiltinListStart[];\n"
           "extern const size_t kBuiltinWordEntries;\n\n";
    WriteBlob(out, image.blob);
    out << "const uint32_t kBuiltinListStart[" << image.listStart.size() << "] = {";
    for (size_t i = 0; i < image.listStart.size(); ++i)
      out << (i % 8 == 0 ? "\n    " : " ") << image.listStart[i] << ",";
    out << "\n};\n\nconst size_t kBuiltinWordEntries = " << image.wordCount
        << ";\n\n} // namespace spell\n";
    out.flush();
    if (!out) {
      std::cerr << "MakeWordList: cannot write " << tmp << "\n";
      std::remove(tmp.c_str());
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), argv[2]) != 0) {
    std::cerr << "MakeWordList: cannot write " << argv[2] << "\n";
    std::remove(tmp.c_str());
    return 1;
  }
  return 0;
}
