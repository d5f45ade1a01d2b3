// Lists of UTF-16 lines, for the texts of the VBA project store.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace xls {

class TXLSWideStringList {
public:
  virtual ~TXLSWideStringList() = default;
  size_t Add(const std::u16string& s);
  void Clear() { FItems.clear(); }
  size_t Count() const { return FItems.size(); }
  std::u16string Get(size_t index) const;
  // Every entry followed by CR LF.
  std::u16string GetText() const;
  void SetText(const std::u16string& text);
  // With a space at the second character or later: the part after the first
  // space, trimmed of spaces and control characters; else the whole string.
  size_t AddAfterSpace(const std::u16string& s);

protected:
  std::vector<std::unique_ptr<std::u16string>> FItems;
};

class TXLSValueWideStringList : public TXLSWideStringList {
public:
  char16_t Separator = u'=';
  // Every entry as prefix, a space and the entry, followed by CR LF.
  std::u16string GetPrefixedText(const std::u16string& prefix) const;
};

}  // namespace xls
