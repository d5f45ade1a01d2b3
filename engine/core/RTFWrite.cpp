// RTF document of a cell's text and font runs.
#include "engine/core/RTFWrite.h"

#include "platform/vcl/Exception.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace xls {

TIndexFont& TIndexFontList::AddFont() {
  FItems.push_back(std::make_unique<TIndexFont>());
  return *FItems.back();
}

namespace {

// Font names come from the file: escaped like text, and without the ';' that
// ends an entry of the font table, so that a name can never add control words.
std::string FontName(const std::u16string& name) {
  std::u16string clean;
  for (char16_t c : name)
    if (c != u';' && c >= 0x20) clean += c;
  return TRTFWriter::EncodeText(clean);
}

std::string Format(const char* fmt, long a, long b = 0, long c = 0) {
  char buf[96];
  std::snprintf(buf, sizeof buf, fmt, a, b, c);
  return buf;
}

}  // namespace

std::string TRTFWriter::RunProperties(const TRTFFont& font) {
  // Twice the point size; a fractional size is rounded to the nearest half point.
  const double half = std::isfinite(font.Size) ? std::clamp(font.Size * 2, 0.0, 32767.0) : 20.0;
  std::string s = Format("\\fs%ld", std::lround(half));
  s += font.Bold ? "\\b1" : "\\b0";
  s += font.Italic ? "\\i1" : "\\i0";
  s += font.Underline ? "\\ul1" : "\\ul0";
  return s;
}

std::string TRTFWriter::WriteRTF() {
  if (Fonts.Count() == 0) throw vcl::Exception("No fonts in RTF");
  std::string out = "{\\rtf1\\ansi \\ansicpg1252{\\fonttbl";
  for (size_t i = 0; i < Fonts.Count(); ++i)
    out += Format("{\\f%ld\\fnil ", long(i)) + FontName(Fonts.GetFont(i).Font.Name) + "}";
  out += "}{\\colortbl\\red0\\green0\\blue0;";
  for (size_t i = 0; i < Fonts.Count(); ++i) {
    const uint32_t c = Fonts.GetFont(i).Font.Color;
    out += Format("\\red%ld\\green%ld\\blue%ld;", long(c & 0xFF), long((c >> 8) & 0xFF), long((c >> 16) & 0xFF));
  }
  out += "}{\\info}\\plain ";
  const TRTFFont& first = Fonts.GetFont(0).Font;
  out += "\\f0" + RunProperties(first);
  if (first.Color != 0) out += "\\cf1";
  // Run positions come from the file: one past the text is clipped to its end.
  const size_t length = Text.size();
  size_t b = 0;
  for (size_t i = 1; i < Fonts.Count(); ++i) {
    const TIndexFont& run = Fonts.GetFont(i);
    const size_t p = std::min(size_t(std::max<int32_t>(run.Index, 0)), length);
    // A run at the position reached so far (the first character, or right
    // after another run) takes over from there; one before it changes nothing.
    if (p < b || (p == b && p == length)) continue;
    if (p > b) out += " " + EncodeText(Text.substr(b, p - b));
    out += Format("\\f%ld", long(i)) + RunProperties(run.Font);
    out += run.Font.Color != 0 ? Format("\\cf%ld", long(i + 1)) : std::string("\\cf");
    b = p;
  }
  if (b < length) out += " " + EncodeText(Text.substr(b));
  out += "}";
  return out;
}

std::string TRTFWriter::EncodeText(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      if (c == u'\t') out += "\\tab ";
      else if (c == u'\n') out += "\\par ";
      else {
        if (c == u'\\' || c == u'{' || c == u'}') out += '\\';
        out += char(c);
      }
    } else if (c <= 0xFF) {
      out += Format("\\'%.2lx", long(c));
    } else if (c < 0x8000) {
      out += Format("\\u%ld?", long(c));
    } else {
      out += Format("\\u-%ld?", long(65536 - c));
    }
  }
  return out;
}

}  // namespace xls
