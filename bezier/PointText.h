// Point texts of the curve files: "x, y, z" read as three floats, whatever
// the process locale says about decimal separators.
#pragma once
#include <array>
#include <string_view>

namespace kavBezier {

// Cuts the text at commas and reads up to three decimal numbers; an empty,
// non-numeric or missing piece reads as 0.
std::array<float, 3> ReadPointText(std::string_view text);

// One piece read as a C decimal number (leading blanks skipped, the longest
// decimal prefix taken, "C" locale); 0 when there is none.
double ReadDecimal(std::string_view piece);

}  // namespace kavBezier
