// Typed access to an embedded chart: series and their formulas, plot area with
// chart type, axes and scaling, legend, 3-D settings, texts and frames, each
// mapped onto a node of the chart's record tree and read and written in place.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/XLSUtils.h"
#include "engine/drawing/ChartRecords.h"
#include "engine/drawing/DrwAnchor.h"
#include "engine/drawing/EscherGroup.h"
#include "engine/drawing/EscherRecords.h"
#include "engine/formula/ChartFormulas.h"
#include "platform/vcl/Lists.h"

namespace xls {

// Declares the wrappers through which a chart's record tree is edited, and the enumerations that
// their values use. TDrwCharts owns TDrwChart items, an item owns its series, plot area and
// frames, and these hold further wrappers for nested records. Most share TRecordObject, which
// keeps one node pointer and checks the bounds of field access. Map has to run before the
// properties are used; a property whose record is absent or too short raises an exception.
enum TXLSChartType { xctNone, xctArea, xctBubble, xctColumn, xctLine, xctPie, xctRadar, xctScatter, xctSurface };
// The ordinal is the value stored in the line record, so the order of the members is fixed by the
// data.
enum TChartLineStyle { clsSolid, clsDash, clsDot, clsDashDot, clsDashDotDot, clsNone, clsDarkGray, clsMediumGray, clsLightGray };
// Stored by ordinal in the marker record; reordering would change the meaning of existing charts.
enum TChartMarkerStyle { cmsNone, cmsSquare, cmsDiamond, cmsTriangle, cmsX, cmsStar, cmsDowJones, cmsStandardDeviation, cmsCircle, cmsPlus };
// Stored by ordinal in byte 16 of the legend record, so new members must not shift the present
// ones.
enum TChartLegendType { cltBottom, cltCorner, cltTop, cltRight, cltLeft, cltNotDocked };
// Stored by ordinal in byte 17 of the legend record.
enum TChartLegendSpacing { clsClose, clsMedium, clsOpen };
// These ordinals are not stored. They index the table of shape codes in the source file, and
// sigLast only marks the end.
enum TSerieItemGeomtery { sigDefault, sigCylinder, sigPyramid, sigChoppedPyramid, sigCone, sigChoppedCone, sigLast };
// Sets as bit masks of the members' ordinals.
enum : uint8_t { vasoAutoMin = 1, vasoAutoMax = 2, vasoAutoMajor = 4, vasoAutoMinor = 8, vasoAutoCross = 16, vasoLogScale = 32, vasoReverse = 64, vasoCategoryAxisCrossing = 128 };
// The masks do not match the record, where the same options sit one bit higher; the accessors of
// TDrwChart translate.
enum : uint8_t { csoOnlyVisibleCells = 1, csoDoNotSize = 2 };

// Base of the wrappers: it points at a record without owning it. The tree must outlive the
// wrapper, or the wrapper must be mapped to null before its node is deleted.
class TRecordObject {
public:
  virtual ~TRecordObject() = default;
  // Null detaches the wrapper. Overrides call this first and then look for their parts among the
  // node's children.
  virtual void Map(TChartRecord* node) { FNode = node; }
  TChartRecord* Node() const { return FNode; }

protected:
  // Field access on the mapped record; an absent record or a short one raises.
  uint8_t* Field(size_t offset, size_t width) const;
  uint16_t Word(size_t offset) const { return GetU16(Field(offset, 2)); }
  void SetWord(size_t offset, uint16_t v) { PutU16(Field(offset, 2), v); }
  // Takes the low byte where a setting is stored as a little-endian word, so one byte of data is
  // enough to read it.
  uint8_t Byte(size_t offset) const { return *Field(offset, 1); }
  bool Bit(size_t offset, int bit) const { return (Word(offset) >> bit) & 1; }
  void SetBit(size_t offset, int bit, bool on);
  TChartRecord* FNode = nullptr;
};

class TChartText : public TRecordObject {
public:
  void Map(TChartRecord* node) override;
  TExcelColor GetColor() const;
  void SetColor(TExcelColor color);
  // Null when nothing is mapped or the text has no FONTX child, so callers must test it.
  TXFont* Font() const { return FFont; }

private:
  TXFont* FFont = nullptr;
};

// Wraps a LINEFORMAT of 12 bytes: RGB at 0, style at 4, flags at 8 and colour index at 10. The
// getter uses the index and ignores the RGB.
class TLineFormat : public TRecordObject {
public:
  TExcelColor GetLineColor() const { return ColorIndexToExcelColor(Word(10)); }
  void SetLineColor(TExcelColor c);
  TChartLineStyle GetLineStyle() const { return static_cast<TChartLineStyle>(Byte(4)); }
  // Writes a whole word although the getter reads one byte, which also resets the high byte.
  void SetLineStyle(TChartLineStyle s) { SetWord(4, static_cast<uint16_t>(s)); }
  bool GetAutomatic() const { return Bit(8, 0); }
  void SetAutomatic(bool on) { SetBit(8, 0, on); }
};

// Wraps an AREAFORMAT of 16 bytes: two RGB values at 0 and 4, the pattern at 8, flags at 10 and
// two colour indexes at 12 and 14.
class TAreaFormat : public TRecordObject {
public:
  TExcelFillPattern GetPattern() const { return static_cast<TExcelFillPattern>(Byte(8)); }
  void SetPattern(TExcelFillPattern p) { SetWord(8, static_cast<uint16_t>(p)); }
  TExcelColor GetForegroundColor() const { return ColorIndexToExcelColor(Word(12)); }
  void SetForegroundColor(TExcelColor c);
  TExcelColor GetBackgroundColor() const { return ColorIndexToExcelColor(Word(14)); }
  void SetBackgroundColor(TExcelColor c);
  bool GetAutomatic() const { return Bit(10, 0); }
  void SetAutomatic(bool on) { SetBit(10, 0, on); }
  bool GetSwapColorWhenNeg() const { return Bit(10, 1); }
  void SetSwapColorWhenNeg(bool on) { SetBit(10, 1, on); }
};

// Shares its colour and flag offsets with TAreaFormat, but has a style at 8 and a 32-bit size at
// 16, so full access needs 20 bytes.
class TMarkerFormat : public TRecordObject {
public:
  TChartMarkerStyle GetMarkerStyle() const { return static_cast<TChartMarkerStyle>(Byte(8)); }
  void SetMarkerStyle(TChartMarkerStyle s);
  TExcelColor GetForegroundColor() const { return ColorIndexToExcelColor(Word(12)); }
  void SetForegroundColor(TExcelColor c);
  TExcelColor GetBackgroundColor() const { return ColorIndexToExcelColor(Word(14)); }
  void SetBackgroundColor(TExcelColor c);
  bool GetAutomatic() const { return Bit(10, 0); }
  void SetAutomatic(bool on) { SetBit(10, 0, on); }
  uint32_t GetSize() const { return GetU32(Field(16, 4)); }
  void SetSize(uint32_t size) { PutU32(Field(16, 4), size); }
};

// The fill of a frame: a property table kept in the GELFRAME record.
class TGelFrame : public TRecordObject {
public:
  void Map(TChartRecord* node) override;
  // Binds a new, empty record without reading it.
  void Bind(TChartRecord* node) { TRecordObject::Map(node); }
  // The record's data rebuilt from the table; run before the record is written.
  void RebuildData(TChartRecord& node) const { RebuildData(*FProperties, node); }
  void SetDefaultFill();
  TMSOBlipType GetPictureType() const;
  // Changes made through this reference reach the record when it is written, provided the write
  // callback is bound to this table. Map and SetDefaultFill put another table in place, so fetch
  // the reference again after them.
  TOPT& Properties() const { return *FProperties; }

private:
  static void RebuildData(const TOPT& properties, TChartRecord& node) { node.Data = properties.SaveToBuffer(true); }
  // Shared with the record's write callback, so that neither outlives the other's data.
  void BindWrite();
  // Made at construction, so that Properties and GetPictureType work before anything has been
  // mapped.
  std::shared_ptr<TOPT> FProperties = std::make_shared<TOPT>();
};

// Groups the line, area and fill records found under one FRAME. The line or area may be missing,
// in which case its wrapper has no node and its properties raise.
class TPaintFrame : public TRecordObject {
public:
  void Map(TChartRecord* node) override;
  TLineFormat LineFormat;
  TAreaFormat AreaFormat;
  TGelFrame FillEffects;
  // The node of the wrapper is the only sign of a fill, so it must be cleared whenever the record
  // is deleted.
  bool GetHasFillEffects() const { return FillEffects.Node() != nullptr; }
  void SetHasFillEffects(bool on);
};

// Formatting of one point or, in a default record, of a whole series or style. TXLSChartSerie and
// TChartStyle decide which it is when they map it.
class TDataPoint : public TRecordObject {
public:
  void Map(TChartRecord* node) override;
  int GetPointIndex() const { return Word(0); }
  void SetPointIndex(int index);
  int GetPieSliceDist() const;
  void SetPieSliceDist(int distance);
  // Set of cdlValue (bit 0), cdlValuePercent, cdlSmoothedLine, cdlCategory, cdlBubbleSize.
  uint8_t GetDataLablel() const;
  void SetDataLablel(uint8_t labels);
  TLineFormat LineFormat;
  TAreaFormat AreaFormat;
  TMarkerFormat MarkerFormat;
  // Null when the point has no such child; the slice distance then raises on reading and on
  // writing.
  TChartRecord* PieFormat = nullptr;
  TChartRecord* AttachedLabel = nullptr;
};

// Three positive words at offsets 0, 2 and 4, followed by a flags word at 6, so a complete record
// has 8 bytes.
class TCatSerAxisScaling : public TRecordObject {
public:
  int GetCrossingPoint() const { return Word(0); }
  void SetCrossingPoint(int v) { SetPositive(0, v); }
  int GetLabelsFrequency() const { return Word(2); }
  void SetLabelsFrequency(int v) { SetPositive(2, v); }
  int GetTickMarksFrequency() const { return Word(4); }
  void SetTickMarksFrequency(int v) { SetPositive(4, v); }
  // csasoCrossesMidCategory, csasoValueCrossesRight, csasoReverseCategories: bits 0-2.
  uint8_t GetOptions() const { return static_cast<uint8_t>(Word(6) & 7); }
  // Replaces the three low bits and keeps the rest: options 5 on a word of 0x000A gives 0x000D.
  void SetOptions(uint8_t options) { SetWord(6, static_cast<uint16_t>((Word(6) & ~7u) | (options & 7u))); }

private:
  void SetPositive(size_t offset, int v);
};

// Five doubles fill bytes 0 to 39 and the flags follow at 40. Bits 0 to 4 of the flags say, in the
// same order, which of the numbers are automatic.
class TValueAxisScaling : public TRecordObject {
public:
  double GetMinValue() const { return Value(0); }
  void SetMinValue(double v) { SetValue(0, v); }
  double GetMaxValue() const { return Value(1); }
  void SetMaxValue(double v) { SetValue(1, v); }
  double GetMajorInc() const { return Value(2); }
  void SetMajorInc(double v) { SetValue(2, v); }
  double GetMinorInc() const { return Value(3); }
  void SetMinorInc(double v) { SetValue(3, v); }
  double GetCategoryAxisCrossing() const { return Value(4); }
  void SetCategoryAxisCrossing(double v) { SetValue(4, v); }
  uint8_t GetOptions() const { return Byte(40); }
  // Changes the flags but not the numbers. A later call to one of the value setters sets or clears
  // its own automatic bit again.
  void SetOptions(uint8_t options) { *Field(40, 1) = options; }

private:
  double Value(int index) const;
  void SetValue(int index, double v);
};

class TChartAxis : public TRecordObject {
public:
  void Map(TChartRecord* node) override;
  TRecordObject Tick;
  TCatSerAxisScaling CatSerAxisScaling;
  TValueAxisScaling ValueAxisScaling;
};

class TChart3D : public TRecordObject {
public:
  int GetRotation() const { return Word(0); }
  // Both ends of the range are allowed; a value outside raises and the record keeps the old one.
  void SetRotation(int v) { SetChecked(0, v, 0, 360); }
  // The only signed field here, hence the cast: without it -90 would read as 65446.
  int GetElevation() const { return static_cast<int16_t>(Word(2)); }
  void SetElevation(int v) { SetChecked(2, v, -90, 90); }
  int GetDistance() const { return Word(4); }
  void SetDistance(int v) { SetChecked(4, v, 0, 100); }
  int GetRelHeight() const { return Word(6); }
  void SetRelHeight(int v) { SetWord(6, static_cast<uint16_t>(v)); }
  int GetRelDepth() const { return Word(8); }
  void SetRelDepth(int v) { SetWord(8, static_cast<uint16_t>(v)); }
  int GetSeriesSpace() const { return Word(10); }
  void SetSeriesSpace(int v) { SetWord(10, static_cast<uint16_t>(v)); }
  // c3doPerspectiveTrans, c3doClusterdCols, c3doAutoScaling (bits 0-2 of the set and
  // of the flags), c3do2dWalls (bit 3 of the set, bit 5 of the flags).
  uint8_t GetOptions() const;
  void SetOptions(uint8_t options);

private:
  void SetChecked(size_t offset, int v, int low, int high);
};

class TChartLegend : public TRecordObject {
public:
  void Map(TChartRecord* node) override;
  TChartLegendType GetLegendType() const { return static_cast<TChartLegendType>(Byte(16)); }
  void SetLegendType(TChartLegendType t) { *Field(16, 1) = static_cast<uint8_t>(t); }
  TChartLegendSpacing GetLegendSpacing() const { return static_cast<TChartLegendSpacing>(Byte(17)); }
  void SetLegendSpacing(TChartLegendSpacing s) { *Field(17, 1) = static_cast<uint8_t>(s); }
  bool GetVertical() const { return Bit(18, 4); }
  // Touches bit 4 alone and leaves the docking type and the other flags as they are.
  void SetVertical(bool on) { SetBit(18, 4, on); }
  bool GetHasFrame() const { return Frame.Node() != nullptr; }
  void SetHasFrame(bool on);
  TPaintFrame Frame;
};

// One chart type inside the plot area, mapped on a CHARTFORMAT. The type is fixed at construction,
// so a change of type means a new object, which TChartPlotArea::SetChartType creates.
class TChartStyle : public TRecordObject {
public:
  explicit TChartStyle(TXLSChartType type) : FType(type) {}
  void Map(TChartRecord* node) override;
  virtual TXLSChartType GetChartType() const { return FType; }
  bool GetVaryColors() const { return Bit(16, 0); }
  void SetVaryColors(bool on) { SetBit(16, 0, on); }
  TChart3D Chart3D;
  TChartLegend Legend;
  // Mapped only from a DATAFORMAT that is marked as the default, or created by SetHasDefDataPoint.
  TDataPoint DefDataPoint;
  bool GetHasDefDataPoint() const { return DefDataPoint.Node() != nullptr; }
  void SetHasDefDataPoint(bool on);

private:
  TXLSChartType FType;
};

// Wraps the AXISPARENT record with its axes, frame and chart style. Legend and 3-D settings belong
// to the style, so the plot area adds and removes them under the CHARTFORMAT.
class TChartPlotArea : public TRecordObject {
public:
  void Map(TChartRecord* node) override;
  // Gives xctNone without a style, and also for a style that was recognised but has no type of its
  // own.
  TXLSChartType GetChartType() const { return ChartStyle ? ChartStyle->GetChartType() : xctNone; }
  void SetChartType(TXLSChartType type);
  bool GetIs3D() const { return ChartStyle && ChartStyle->Chart3D.Node(); }
  void SetIs3D(bool on);
  bool GetHasLegend() const { return ChartStyle && ChartStyle->Legend.Node(); }
  void SetHasLegend(bool on);
  TChartAxis CategoryAxis, SerieAxis, ValueAxis;
  // Null until a CHARTFORMAT has been mapped, and replaced when the type changes, so do not keep
  // pointers to its parts across SetChartType.
  std::unique_ptr<TChartStyle> ChartStyle;
  TPaintFrame Frame;

private:
  void MapStyle(TChartRecord* chartFormat);
  // The CHARTFORMAT that ChartStyle is mapped on. It is kept apart because it stays in the tree
  // while its children and the style are exchanged.
  TChartRecord* FChartFormat = nullptr;
};

class TDrwChart;

// A series with its name, values and categories as formulas in AI child records. Reading or
// writing one that the series lacks raises. This class does not derive from TRecordObject and
// keeps its own node pointer.
class TXLSChartSerie : public vcl::TCollectionItem {
public:
  explicit TXLSChartSerie(IChartFormulas* formulas) : FFormulas(formulas) {}
  void Map(TChartRecord* series);
  std::u16string GetValues() const { return Formula(FValues); }
  // Takes the formula as text and stores it as tokens, which requires the formula handler.
  void SetValues(const std::u16string& text) { SetFormula(FValues, text); }
  std::u16string GetValues2() const { return Formula(FValues2); }
  void SetValues2(const std::u16string& text) { SetFormula(FValues2, text); }
  std::u16string GetCategory() const { return Formula(FCategory); }
  void SetCategory(const std::u16string& text) { SetFormula(FCategory, text); }
  std::u16string GetSerieName() const;
  void SetSerieName(const std::u16string& text);
  TSerieItemGeomtery GetGeomtery() const;
  void SetGeomtery(TSerieItemGeomtery g);
  TChartRecord* Node() const { return FSeries; }
  bool GetHasDefDataPoint() const;
  void SetHasDefDataPoint(bool on);
  TDataPoint DefDataPoint;
  // Formats of single points in record order. A point's place here is not its index, which
  // GetPointIndex reads from the record.
  std::vector<std::unique_ptr<TDataPoint>> DataPoints;

private:
  TChartRecord& AI(int index) const;
  std::u16string Formula(int index) const;
  void SetFormula(int index, const std::u16string& text);
  // Not owned, and may be null: formula access then raises, while literal names still work.
  IChartFormulas* FFormulas;
  TChartRecord* FSeries = nullptr;
  // Taken from the first child of the default DATAFORMAT; null means that the geometry reads as
  // sigDefault and cannot be set.
  TChartRecord* FBarShape = nullptr;
  // Positions in the children of FSeries, so inserting a child before one of them means adjusting
  // it.
  int FName = -1, FValues = -1, FValues2 = -1, FCategory = -1;
};

class TDrwChart : public TDrwAnchor {
public:
  explicit TDrwChart(IChartFormulas* formulas) : FFormulas(formulas) {}
  // Maps the record tree of the bound shape's chart.
  void MapRecords();
  // The texts announced by DEFAULTTEXT records with id 2 and id 3, in that order.
  TChartText DefaultTextA, DefaultTextB;
  vcl::TCollection<TXLSChartSerie> Series;
  // Points into the record tree without owning it, and leaves out the default texts.
  std::vector<TChartRecord*> Labels;  // TEXT nodes
  TChartPlotArea PlotArea;
  TPaintFrame Frame;
  uint8_t GetSheetOptions() const;
  void SetSheetOptions(uint8_t options);

private:
  IChartFormulas* FFormulas;
  TChartRecord* FShtProps = nullptr;
};

// The list of a sheet's charts. It owns the items but neither the drawing nor the formula handler,
// which must both outlive it.
class TDrwCharts {
public:
  // sheetName gives the name of the sheet the charts stand on.
  TDrwCharts(TEscherDrawing* drawing, IChartFormulas* formulas, std::function<std::u16string()> sheetName = {})
      : FDrawing(drawing), FFormulas(formulas), FSheetName(std::move(sheetName)) {}
  // A new chart shape filled from the whole-chart template, so that it is
  // saved with a chart substream; its series shows A1:A10 of the chart's sheet.
  TDrwChart* Add();
  // For a shape that already has its chart records. Nothing is created in the drawing, and a
  // failed mapping removes the new item but not the shape.
  TDrwChart* AddFromShape(TShapeClientAnchor* shape);
  int Count() const { return FItems.Count(); }
  TDrwChart* Items(int index) const { return FItems.Items(index); }
  // The item only; its shape stays in the drawing.
  void Delete(int index) { FItems.Delete(index); }
  void Clear() { FItems.Clear(); }

private:
  TEscherDrawing* FDrawing;
  IChartFormulas* FFormulas;
  // Called at the moment a chart is added, so it gives the name the sheet has then. When empty,
  // the template's own reference is left in place.
  std::function<std::u16string()> FSheetName;
  vcl::TCollection<TDrwChart> FItems;
};

}  // namespace xls
