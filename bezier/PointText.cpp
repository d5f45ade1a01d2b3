// Locale-independent number reading for point texts: the decimal prefix is
// picked out by hand and converted with strtod_l in the "C" locale.
#include "PointText.h"

#include <clocale>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>

namespace kavBezier {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

locale_t CLocale() {
  // Made once and kept for the life of the Xtra; newlocale of "C" cannot fail.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

// Out-of-range values become infinities explicitly rather than by an
// undefined narrowing.
float ToFloat(double v) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (v > kMax) return std::numeric_limits<float>::infinity();
  if (v < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

}  // namespace

double ReadDecimal(std::string_view piece) {
  size_t i = 0;
  while (i < piece.size() && IsBlank(piece[i])) ++i;
  const size_t from = i;
  if (i < piece.size() && (piece[i] == '+' || piece[i] == '-')) ++i;
  size_t digits = 0;
  while (i < piece.size() && IsDigit(piece[i])) ++i, ++digits;
  if (i < piece.size() && piece[i] == '.') {
    ++i;
    while (i < piece.size() && IsDigit(piece[i])) ++i, ++digits;
  }
  if (digits == 0) return 0.0;
  // An exponent counts only when digits follow it ("1e" is 1).
  if (i < piece.size() && (piece[i] == 'e' || piece[i] == 'E')) {
    size_t j = i + 1;
    if (j < piece.size() && (piece[j] == '+' || piece[j] == '-')) ++j;
    if (j < piece.size() && IsDigit(piece[j])) {
      while (j < piece.size() && IsDigit(piece[j])) ++j;
      i = j;
    }
  }
  const std::string number(piece.substr(from, i - from));
  return strtod_l(number.c_str(), nullptr, CLocale());
}

std::array<float, 3> ReadPointText(std::string_view text) {
  std::array<float, 3> point{0.0f, 0.0f, 0.0f};
  for (size_t axis = 0; axis < 3; ++axis) {
    const size_t comma = text.find(',');
    point[axis] = ToFloat(ReadDecimal(text.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return point;
}

}  // namespace kavBezier
