// Rich text of one cell as a self-contained RTF document (font runs with
// their colours), and lists of UTF-16 lines used for module and project texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qev {

// A run's font: what the document needs of the workbook font.
struct TRTFFont {
  std::u16string Name = u"Arial";
  double Size = 10;  // points
  bool Bold = false, Italic = false, Underline = false;
  uint32_t Color = 0;  // 0x00BBGGRR: red in the low byte
};

// A font and the 0-based character position where its run starts.
struct TIndexFont {
  TRTFFont Font;
  int32_t Index = 0;
};

// The first entry is the font of the whole cell (position 0), then the runs
// in ascending position.
class TIndexFontList {
public:
  TIndexFont& AddFont();
  TIndexFont& GetFont(size_t index) const { return *FItems.at(index); }
  size_t Count() const { return FItems.size(); }

private:
  std::vector<std::unique_ptr<TIndexFont>> FItems;
};

class TRTFWriter {
public:
  TIndexFontList Fonts;
  std::u16string Text;

  // The document; raises "No fonts in RTF" without runs.
  std::string WriteRTF();
  static std::string EncodeText(const std::u16string& text);

private:
  static std::string RunProperties(const TRTFFont& font);
};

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

}  // namespace qev
