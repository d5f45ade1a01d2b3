// Rich text of one cell as a self-contained RTF document (font runs with
// their colours).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace xls {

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

}  // namespace xls
