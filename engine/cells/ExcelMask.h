// Number-format masks: a format string parsed into up to four sections of
// tokens (positive, negative, zero, text) and numbers rendered with them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/cells/FormatSettings.h"

namespace xls {

class TExcelMask {
public:
  enum TokenKind : uint8_t {
    tkAt = 0,  // "@", or "E+"/"E-"
    tkChar = 1,
    tkString = 2,
    tkHash = 3,
    tkQuestion = 4,
    tkZero = 5,
    tkYear2 = 6,
    tkYear4 = 7,
    tkMonth = 8,
    tkMonth2 = 9,
    tkMonthShort = 10,
    tkMonthLong = 11,
    tkMonthLetter = 12,
    tkDay = 13,
    tkDay2 = 14,
    tkDayShort = 15,
    tkDayLong = 16,
    tkHour = 17,
    tkHour2 = 18,
    tkHour12 = 19,
    tkHour12_2 = 20,
    tkElapsedHours = 21,
    tkMinute = 22,
    tkMinute2 = 23,
    tkElapsedMinutes = 24,
    tkSecond = 25,
    tkSecond2 = 26,
    tkElapsedSeconds = 27,
    tkAMPM = 28,
    tkampm = 29,
    tkAP = 30,
    tkDecimalPoint = 31,
    tkPercent = 32,
    tkIntStart = 33,
  };

  enum SectionFlag : uint8_t {
    sfText = 0x01,
    sfComma = 0x02,
    sfDecimal = 0x04,
    sfPercent = 0x08,
    sfScientific = 0x10,
    sfDateTime = 0x20,
    sfZeroSection = 0x40,
  };

  struct Token {
    uint8_t Kind;
    std::string Text;  // the character (kind 1) or the string (kind 2)
    uint8_t Width = 0;  // digits of an elapsed-time token ("[hh]" 2)
  };

  // A condition in brackets ("[>=100]") that chooses the section.
  enum ConditionOp : uint8_t { coNone, coLess, coLessEqual, coGreater, coGreaterEqual, coEqual, coNotEqual };

  struct Section {
    std::vector<Token> Tokens;
    int Color = 0;  // 1 black .. 8 yellow, 0 none; parsed, not used in rendering
    uint8_t Flags = 0;
    int DecimalPointIndex = -1;
    int DecimalPlaceholders = 0;  // "#", "0" and "?" after the decimal point
    int TrailingCommas = 0;
    ConditionOp Condition = coNone;
    double ConditionValue = 0;
    bool Test(double v) const;
  };

  static constexpr int MaxMaskLength = 255;
  // At most 299 characters are shown; built text takes up to 4 bytes each.
  static constexpr size_t MaxChars = 299;
  static constexpr size_t MaxOutput = MaxChars * 4;

  // The mask is UTF-8 text. Raises "Format string more than 255 characthers"
  // for 256 characters or more, keeping the old mask.
  void SetMask(const std::string& mask);
  const std::string& Mask() const { return FMask; }
  // The text (UTF-8) of the value under the mask.
  std::string FormatValue(double v) const;
  void Clear();

  // Dates count their days from 1 January 1904 rather than 30 December 1899.
  bool Date1904 = false;

  // The parsed section in a slot (0..3), or nullptr when the mask has no such
  // section; a section given empty ("0;;") has no tokens and shows nothing.
  const Section* GetSection(int slot) const { return FSections[slot].get(); }

private:
  static std::unique_ptr<Section> ParseSection(const std::string& text, bool zeroSection);
  std::string FormatSection(double v) const;
  std::string FormatNumber(const Section& s, double v) const;
  std::string FormatDigits(const Section& s, double v, size_t end, bool zeroSection) const;
  std::string FormatScientific(const Section& s, double v) const;
  std::string FormatFraction(const Section& s, double v) const;
  std::string FormatDateTime(const Section& s, double v) const;

  std::string FMask;
  std::array<std::unique_ptr<Section>, 4> FSections;
};

}  // namespace xls
