// Fonts of a workbook: the font object of one FONT record, the font table with
// its default fonts, reserved index 4 and use counting, and the FONT records.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/RecordBody.h"
#include "engine/core/SSTEntry.h"
#include "engine/core/XLSUtils.h"

namespace xls {

enum TXFontStyleBits : uint8_t { xfsBold = 0x01, xfsItalic = 0x02, xfsStrikeOut = 0x04 };
using TXFontStyles = uint8_t;  // set of the bits above

enum TXSubSuperscript : uint8_t { xssNone = 0, xssSuperscript = 1, xssSubscript = 2 };
enum TXUnderline : uint8_t { xulNone = 0, xulSingle = 1, xulDouble = 2, xulSingleAccount = 3, xulDoubleAccount = 4 };

// The windowing system's font as callers hand it over.
struct TFont {
  std::u16string Name = u"Arial";
  uint8_t Charset = 0;
  int Size = 10;  // points
  bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
  uint32_t Color = 0;  // 0x00BBGGRR
};

// Palette index of a windowing-system colour: exact table, then the nearest
// colour of the palette.
int TColorToExcelColor(uint32_t color, const TPalette& palette);

class TXFont {
public:
  TXFont() = default;
  // Takes the name and the attribute group of another font, nothing else.
  TXFont(const TXFont& other) : Name(other.Name), Attr(other.Attr) {}
  TXFont& operator=(const TXFont&) = delete;

  // The attribute group that equality compares.
  struct Attributes {
    uint8_t Charset = 0;
    uint8_t Family = 2;
    uint8_t Color = xcBlack;
    int32_t Size20 = 200;
    TXFontStyles Style = 0;
    uint8_t SubSuperScript = xssNone;
    uint8_t Underline = xulNone;
    bool operator==(const Attributes&) const = default;
  };

  std::u16string Name = u"Arial";
  Attributes Attr;
  int Index = 0;
  int UseCount = 0;
  uint8_t ChartFont = 0;
  // Stays the same while fonts before it come and go; string runs keep it.
  uint32_t Id = 0;
  // The default font that keeps index 4, which files never store.
  bool Filler = false;

  int Size() const { return Attr.Size20 / 20; }
  void SetSize(int points) {
    if (points > 0) Attr.Size20 = points * 20;
  }
  bool Bold() const { return Attr.Style & xfsBold; }

  bool Equals(const TXFont& other) const;
  // The colour of a windowing-system font is a palette index here: these go
  // through the palette of the font's workbook.
  bool EqualsTFont(const TFont& f, const TPalette& palette) const;
  void AssignTFont(const TFont& f, const TPalette& palette);
  void AssignToTFont(TFont& f, const TPalette& palette) const;
};

class TXFonts : public ISSTFontTable {
public:
  // The palette that the fonts' colour indexes name (the workbook's).
  explicit TXFonts(const TPalette* palette = &DefaultPalette) : Palette(palette) { AddDefaults(); }
  TXFonts(const TXFonts&) = delete;
  TXFonts& operator=(const TXFonts&) = delete;

  int Count() const { return static_cast<int>(FItems.size()); }
  int FixedCount = 0;
  const TPalette* Palette;

  void Clear();
  void AddDefaults();
  // Appends a default font; index 4 is never handed out but kept by a filler.
  TXFont* Add();
  TXFont* GetItem(int index) const;
  TXFont* operator[](int index) const { return GetItem(index); }
  // Removes the font and renumbers the later fonts and every XF naming them.
  void Delete(int index);
  int IndexOf(const TXFont& font) const;
  TXFont* FindOrAdd(const TXFont& font);
  TXFont* FindOrAddTFont(const TFont& font);
  void FixCount() { FixedCount = Count(); }

  // One use of a font by a holder (an XF beyond the fixed part, a rich string).
  void AddUse(TXFont* font);
  // Gives a use back; a non-fixed, non-chart font without users is deleted.
  void Release(TXFont* font);

  // Fonts of shared-string runs, known to the string table by id.
  uint32_t FontIdOfIndex(int index) override;
  int FontIndexOfId(uint32_t id) override;
  void AddFontUse(uint32_t id) override;
  void ReleaseFontUse(uint32_t id) override;
  TXFont* FindById(uint32_t id) const;

  // Called after a deletion with old index -> new index (-1: deleted), so that
  // the XF table can renumber its font indexes.
  std::function<void(const std::vector<int>& mapping)> OnRenumber;

  // FONT records (index 4 left out).
  static uint16_t RecordId(TExcelVersion version);
  // Names of BIFF5 and older files are 8-bit text in `codePage`.
  void ReadFONT(const uint8_t* body, size_t size, TExcelVersion version, unsigned codePage = 0);
  static std::vector<uint8_t> WriteFONT(const TXFont& font, TExcelVersion version, unsigned codePage = 0);
  void WriteFONTs(const TRecordSink& sink, TExcelVersion version, unsigned codePage = 0) const;

private:
  TXFont* Append(bool filler);

  std::vector<std::unique_ptr<TXFont>> FItems;
  uint32_t FNextId = 0;
};

}  // namespace xls
