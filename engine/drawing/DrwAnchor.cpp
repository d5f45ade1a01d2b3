// Cell-anchor properties of drawing collection items.
#include "engine/drawing/DrwAnchor.h"

#include <cfenv>
#include <cmath>

namespace xls {

uint16_t TDrwAnchor::Offset(double fraction, int scale) {
  if (!(fraction > 0)) fraction = 0;  // also not a number
  if (fraction > 1) fraction = 1;
  return static_cast<uint16_t>(std::nearbyint(fraction * scale));
}

TShapeClientAnchor& TDrwAnchor::Shape() const {
  if (!FShape) throw EXLSError("[int] The drawing item has no shape");
  return *FShape;
}

}  // namespace xls
