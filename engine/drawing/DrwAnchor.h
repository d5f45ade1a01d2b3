// The collection item through which callers see one top-level, cell-anchored
// shape: its cell anchor as columns, rows and fractional offsets, and its flips.
#pragma once

#include <cstdint>
#include <string>

#include "engine/drawing/EscherDrawing.h"
#include "platform/vcl/Lists.h"

namespace xls {

class TDrwAnchor : public vcl::TCollectionItem {
public:
  virtual void SetShape(TShapeClientAnchor* shape) { FShape = shape; }
  virtual std::string GetDisplayName() const { return DisplayName; }
  TShapeClientAnchor* BoundShape() const { return FShape; }

  int GetCol1() const { return Shape().AnchorWord(0); }
  void SetCol1(int v) { Shape().SetAnchorWord(0, CheckedCol("Col1", v)); }
  double GetCol1Offset() const { return Shape().AnchorWord(1) / 1024.0; }
  void SetCol1Offset(double v) { Shape().SetAnchorWord(1, Offset(v, 1024)); }
  int GetRow1() const { return Shape().AnchorWord(2); }
  void SetRow1(int v) { Shape().SetAnchorWord(2, CheckedRow("Row1", v)); }
  double GetRow1Offset() const { return Shape().AnchorWord(3) / 256.0; }
  void SetRow1Offset(double v) { Shape().SetAnchorWord(3, Offset(v, 256)); }
  int GetCol2() const { return Shape().AnchorWord(4); }
  void SetCol2(int v) { Shape().SetAnchorWord(4, CheckedCol("Col2", v)); }
  double GetCol2Offset() const { return Shape().AnchorWord(5) / 1024.0; }
  void SetCol2Offset(double v) { Shape().SetAnchorWord(5, Offset(v, 1024)); }
  int GetRow2() const { return Shape().AnchorWord(6); }
  void SetRow2(int v) { Shape().SetAnchorWord(6, CheckedRow("Row2", v)); }
  double GetRow2Offset() const { return Shape().AnchorWord(7) / 256.0; }
  void SetRow2Offset(double v) { Shape().SetAnchorWord(7, Offset(v, 256)); }
  bool GetFlipHorizontal() const { return Shape().GetFlipHorizontal(); }
  void SetFlipHorizontal(bool v) { Shape().SetFlipHorizontal(v); }
  bool GetFlipVertical() const { return Shape().GetFlipVertical(); }
  void SetFlipVertical(bool v) { Shape().SetFlipVertical(v); }
  uint32_t GetSpId() const { return Shape().ShapeId; }

  // Clamps a fraction of the cell to 0..1 (not a number gives 0) and scales it,
  // rounding halves to even.
  static uint16_t Offset(double fraction, int scale);
  // A column (0 to 255) or a row (0 to 65535) of the anchor; one outside the
  // sheet is refused with a message naming the property, the value and the
  // bound, and the anchor keeps its own.
  static uint16_t CheckedCol(const char* property, int v);
  static uint16_t CheckedRow(const char* property, int v);

  std::string DisplayName;
  // Display name from a prefix and the collection id ("Basic 3").
  virtual void SetDisplayNameFrom(const char* prefix) { DisplayName = std::string(prefix) + std::to_string(ID()); }

private:
  TShapeClientAnchor& Shape() const;
  TShapeClientAnchor* FShape = nullptr;
};

}  // namespace xls
