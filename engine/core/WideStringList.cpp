// Lists of UTF-16 lines: line splitting, joined texts and values after a key.
#include "engine/core/WideStringList.h"

#include "platform/vcl/Exception.h"

namespace xls {

size_t TXLSWideStringList::Add(const std::u16string& s) {
  FItems.push_back(std::make_unique<std::u16string>(s));
  return FItems.size() - 1;
}

std::u16string TXLSWideStringList::Get(size_t index) const {
  if (index >= FItems.size()) throw vcl::EListError("List index out of bounds (" + std::to_string(index) + ")");
  return *FItems[index];
}

std::u16string TXLSWideStringList::GetText() const {
  std::u16string out;
  for (const auto& s : FItems) out += *s + u"\r\n";
  return out;
}

namespace {
bool IsLineEnd(char16_t c) {
  return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x2028 || c == 0x2029;
}
}  // namespace

void TXLSWideStringList::SetText(const std::u16string& text) {
  Clear();
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    size_t j = i;
    while (j < n && !IsLineEnd(text[j])) ++j;
    Add(text.substr(i, j - i));
    if (j >= n || j == n - 1) break;
    ++j;
    if (text[j] == u'\r' || text[j] == u'\n') ++j;
    i = j;
  }
}

size_t TXLSWideStringList::AddAfterSpace(const std::u16string& s) {
  // The test is for a space from the second character on; the cut is at the first space.
  if (s.find(u' ', 1) == std::u16string::npos) return Add(s);
  const size_t space = s.find(u' ');
  size_t a = space + 1, e = s.size();
  while (a < e && s[a] <= 0x20) ++a;
  while (e > a && s[e - 1] <= 0x20) --e;
  return Add(s.substr(a, e - a));
}

std::u16string TXLSValueWideStringList::GetPrefixedText(const std::u16string& prefix) const {
  std::u16string out;
  for (const auto& s : FItems) out += prefix + u" " + *s + u"\r\n";
  return out;
}

}  // namespace xls
