// Number-format masks: a format string parsed into up to four sections of
// tokens (positive, negative, zero, text) and numbers rendered with them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/FormatSettings.h"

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
  };

  struct Section {
    std::vector<Token> Tokens;
    int Color = 0;  // 1 black .. 8 yellow, 0 none; parsed, not used in rendering
    uint8_t Flags = 0;
    int DecimalPointIndex = -1;
    int DecimalPlaceholders = 0;
    int TrailingCommas = 0;
  };

  static constexpr int MaxMaskLength = 255;
  static constexpr size_t MaxOutput = 299;

  // Raises "Format string more than 255 characthers" for 256 characters or
  // more, keeping the old mask.
  void SetMask(const std::string& mask);
  const std::string& Mask() const { return FMask; }
  std::string FormatValue(double v) const;
  void Clear();

  // The parsed section in a slot (0..3), or nullptr when the slot is empty.
  const Section* GetSection(int slot) const { return FSections[slot].get(); }

private:
  static std::unique_ptr<Section> ParseSection(const std::string& text, bool zeroSection);
  std::string FormatNumber(const Section& s, double v) const;
  std::string FormatDateTime(const Section& s, double v) const;

  std::string FMask;
  std::array<std::unique_ptr<Section>, 4> FSections;
};

}  // namespace xls
