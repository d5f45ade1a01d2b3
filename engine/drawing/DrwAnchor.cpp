// Cell-anchor properties of drawing collection items.
#include "engine/drawing/DrwAnchor.h"

#include <cfenv>
#include <cmath>
#include <string>

namespace xls {

// Converts cell fractions to anchor units, checks column and row numbers before they are narrowed
// to 16 bits, and guards access to the bound shape.
uint16_t TDrwAnchor::Offset(double fraction, int scale) {
  if (!(fraction > 0)) fraction = 0;  // also not a number
  if (fraction > 1) fraction = 1;
  // With scale 256, 0.3 gives 76.8 and is stored as 77; 1 gives the full 256.
  return static_cast<uint16_t>(std::nearbyint(fraction * scale));
}

namespace {
uint16_t Checked(const char* property, int v, int last, const char* what) {
  if (v < 0 || v > last)
    throw EXLSError(std::string(property) + " " + std::to_string(v) + " is outside the " + what + " 0 to " +
                    std::to_string(last) + " of a sheet");
  return static_cast<uint16_t>(v);
}
}  // namespace

uint16_t TDrwAnchor::CheckedCol(const char* property, int v) { return Checked(property, v, 255, "columns"); }
uint16_t TDrwAnchor::CheckedRow(const char* property, int v) { return Checked(property, v, 65535, "rows"); }

// Anchor accessors pass through here, so an unbound item raises an error instead of dereferencing
// null.
TShapeClientAnchor& TDrwAnchor::Shape() const {
  if (!FShape) throw EXLSError("[int] The drawing item has no shape");
  return *FShape;
}

}  // namespace xls
