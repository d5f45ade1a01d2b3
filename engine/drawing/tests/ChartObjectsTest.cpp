// Chart object model over a chart made from the whole-chart template: series
// formulas and names, axis scaling, 3-D settings, legend and sheet options.
#include <gtest/gtest.h>

#include "engine/cells/XFont.h"
#include "engine/drawing/ChartObjects.h"
#include "engine/drawing/EscherDrawing.h"
#include "engine/drawing/EscherGroup.h"
#include "engine/drawing/tests/DrawingTestSupport.h"

using namespace xls;
using drwtest::ErrorOf;

namespace {

// Formulas as their token bytes in hexadecimal.
struct HexFormulas : IChartFormulas {
  // Each byte becomes two upper-case digits, high half first, so the token 0x3B gives "3B". No
  // tokens give an empty text, and a test can compare formulas without a real parser.
  std::u16string DecodeFormula(const std::vector<uint8_t>& tokens) override {
    std::u16string out;
    for (uint8_t b : tokens) {
      const char* hex = "0123456789ABCDEF";
      out += static_cast<char16_t>(hex[b >> 4]);
      out += static_cast<char16_t>(hex[b & 15]);
    }
    return out;
  }
  // The reverse of DecodeFormula: "2401" gives the bytes 0x24 and 0x01. An odd length is refused
  // first, because the last digit would have no partner. The quoted name "Sales" in the tests has
  // 7 characters with its quotes, so it would fail here: literal names have to be stored without
  // being encoded.
  std::vector<uint8_t> EncodeFormula(const std::u16string& text) override {
    if (text.size() % 2) throw EXLSError("Syntax error");
    std::vector<uint8_t> out;
    for (size_t i = 0; i < text.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(vcl::WideToUtf8(text.substr(i, 2)), nullptr, 16)));
    return out;
  }
  // The leading "=" marks a text that came by evaluation, so a test can tell it from a decoded
  // formula or a literal name.
  std::u16string EvaluateFormula(const std::vector<uint8_t>& tokens) override {
    return u"=" + DecodeFormula(tokens);
  }
};

// Member order matters: drawing takes the addresses of group and fonts, and charts those of
// drawing and formulas, so each is declared after what it points to and destroyed before it. The
// chart pointer is not deleted here.
struct Chart {
  TEscherGroup group;
  TXFonts fonts;
  HexFormulas formulas;
  TEscherDrawing drawing{&group, &fonts, nullptr};
  TDrwCharts charts{&drawing, &formulas};
  TDrwChart* chart = nullptr;
  // A new chart starts from the whole-chart template, mapped.
  Chart() : chart(charts.Add()) {}
};

}  // namespace

TEST(ChartObjects, SeriesFormulasAndLiteralName) {
  Chart c;
  ASSERT_EQ(c.chart->Series.Count(), 1);
  TXLSChartSerie& serie = *c.chart->Series[0];
  // After the token byte 3B come five little-endian words: sheet reference 0, rows 0 to 9 and
  // columns 0 to 0, that is ten cells of the first column.
  EXPECT_EQ(serie.GetValues(), u"3B00000000090000000000");  // a 3-D area reference
  serie.SetValues(u"2401000100");
  EXPECT_EQ(serie.GetValues(), u"2401000100");
  EXPECT_EQ(serie.GetCategory(), u"");
  serie.SetSerieName(u"\"Sales\"");
  EXPECT_EQ(serie.GetSerieName(), u"\"Sales\"");
  // The values AI moved behind the new SERIESTEXT and is still found.
  EXPECT_EQ(serie.GetValues(), u"2401000100");
  // Without quotes the text is taken as a formula: it is encoded to tokens, and reading the name
  // evaluates them, hence the "=" in the result.
  serie.SetSerieName(u"2401");
  EXPECT_EQ(serie.GetSerieName(), u"=2401");
  // Made literal again, the name keeps none of the reference it had: the
  // name's AI (its first byte 0) holds no tokens.
  serie.SetSerieName(u"\"Sales\"");
  EXPECT_EQ(serie.GetSerieName(), u"\"Sales\"");
  for (const auto& child : serie.Node()->Children)
    if (child->RecId == 0x1051 && child->Data[0] == 0) {
      // Eight bytes are the fixed part of the record alone; bytes 6 and 7 are the length of the
      // tokens that would follow, so both must be zero once the reference is gone.
      EXPECT_EQ(child->Data.size(), 8u);
      EXPECT_EQ(child->Data[6] | child->Data[7], 0);
    }
  EXPECT_EQ(serie.GetGeomtery(), sigDefault);
  serie.SetGeomtery(sigCone);
  EXPECT_EQ(serie.GetGeomtery(), sigCone);
  EXPECT_EQ(c.chart->PlotArea.GetChartType(), xctColumn);
}

TEST(ChartObjects, AxisScalingAnd3DSettings) {
  Chart c;
  TValueAxisScaling& scaling = c.chart->PlotArea.ValueAxis.ValueAxisScaling;
  // A maximum of 0 leaves the axis on automatic scaling, while 100 clears the flag and is kept as
  // the fixed maximum.
  scaling.SetMaxValue(0);
  EXPECT_TRUE(scaling.GetOptions() & vasoAutoMax);
  scaling.SetMaxValue(100);
  EXPECT_FALSE(scaling.GetOptions() & vasoAutoMax);
  EXPECT_DOUBLE_EQ(scaling.GetMaxValue(), 100.0);
  EXPECT_EQ(ErrorOf([&] { c.chart->PlotArea.CategoryAxis.CatSerAxisScaling.SetLabelsFrequency(0); }),
            "Value out of range");

  TChartPlotArea& plot = c.chart->PlotArea;
  EXPECT_FALSE(plot.GetIs3D());
  // The 3-D settings live in a record of their own that a flat chart lacks, so reading them fails
  // until SetIs3D(true) has added it with rotation 20 and elevation 15.
  EXPECT_EQ(ErrorOf([&] { plot.ChartStyle->Chart3D.GetRotation(); }), "Property has no data.");
  plot.SetIs3D(true);
  EXPECT_TRUE(plot.GetIs3D());
  TChart3D& c3d = plot.ChartStyle->Chart3D;
  EXPECT_EQ(c3d.GetRotation(), 20);
  // A refused value must leave the old one in place, which the next line checks: elevation is
  // still 15.
  EXPECT_EQ(ErrorOf([&] { c3d.SetElevation(91); }), "Invalid value");
  EXPECT_EQ(c3d.GetElevation(), 15);
  c3d.SetRotation(360);
  EXPECT_EQ(c3d.GetRotation(), 360);
  plot.SetIs3D(false);
  EXPECT_FALSE(plot.GetIs3D());
}

TEST(ChartObjects, LegendSwitchAndSheetOptions) {
  Chart c;
  TChartPlotArea& plot = c.chart->PlotArea;
  ASSERT_TRUE(plot.GetHasLegend());
  plot.SetHasLegend(false);
  EXPECT_FALSE(plot.GetHasLegend());
  // Switching the legend off takes its record out of the style's node instead of hiding it;
  // FindRecord gives -1 when there is none.
  EXPECT_EQ(plot.ChartStyle->Node()->FindRecord(0x1015), -1);
  plot.SetHasLegend(true);
  EXPECT_TRUE(plot.GetHasLegend());
  plot.ChartStyle->Legend.SetVertical(true);
  EXPECT_TRUE(plot.ChartStyle->Legend.GetVertical());
  EXPECT_EQ(plot.ChartStyle->Legend.Node()->Children.size(), 2u);  // POS and its text label

  EXPECT_EQ(c.chart->GetSheetOptions(), csoOnlyVisibleCells);
  // The setter replaces the whole option set: the visible-cells option that the template gave is
  // gone afterwards, not combined with the new one.
  c.chart->SetSheetOptions(csoDoNotSize);
  EXPECT_EQ(c.chart->GetSheetOptions(), csoDoNotSize);
  // The template puts its two fonts at the end of the table, and this default text uses the first
  // of them. With 7 fonts that is index 5.
  EXPECT_EQ(c.chart->DefaultTextA.Font(), c.fonts[c.fonts.Count() - 2]);
}

TEST(ChartObjects, DataPointsFramesAndOptions) {
  Chart c;
  TChartStyle& style = *c.chart->PlotArea.ChartStyle;
  EXPECT_FALSE(style.GetHasDefDataPoint());
  style.SetHasDefDataPoint(true);
  ASSERT_TRUE(style.GetHasDefDataPoint());
  TDataPoint& point = style.DefDataPoint;
  EXPECT_EQ(point.GetPieSliceDist(), 0);
  // The distance may be 0 to 100 inclusive: 101 is refused here and 100 is accepted next.
  EXPECT_EQ(ErrorOf([&] { point.SetPieSliceDist(101); }), "Value out of range");
  point.SetPieSliceDist(100);
  EXPECT_EQ(point.GetPieSliceDist(), 100);
  EXPECT_EQ(ErrorOf([&] { point.GetDataLablel(); }), "Property has no data.");
  // Choosing a marker style by hand must also end automatic formatting, or the automatic flag
  // would contradict the chosen style.
  point.MarkerFormat.SetMarkerStyle(cmsDiamond);
  EXPECT_EQ(point.MarkerFormat.GetMarkerStyle(), cmsDiamond);
  EXPECT_FALSE(point.MarkerFormat.GetAutomatic());
  point.AreaFormat.SetForegroundColor(static_cast<TExcelColor>(10));
  EXPECT_EQ(point.AreaFormat.GetForegroundColor(), 10);
  // The colour is held twice, as an index and as an RGB value in the first four bytes of the
  // record. Setting the index has to update both.
  EXPECT_EQ(GetU32(point.AreaFormat.Node()->Data.data()), ExcelColorToRGB(10));

  TChartLegend& legend = style.Legend;
  EXPECT_FALSE(legend.GetHasFrame());
  legend.SetHasFrame(true);
  ASSERT_TRUE(legend.GetHasFrame());
  EXPECT_EQ(legend.Frame.AreaFormat.GetForegroundColor(), ColorIndexToExcelColor(0x4E));
  legend.SetHasFrame(false);
  EXPECT_EQ(legend.Node()->FindRecord(0x1032), -1);

  c.chart->PlotArea.SetIs3D(true);
  TChart3D& c3d = style.Chart3D;
  EXPECT_EQ(c3d.GetOptions(), 0x06);  // flags 0x16: clustered columns and auto-scaling
  // The flags sit at byte 12, behind six 16-bit settings. Options cover only part of them: 0x16
  // reads as 0x06, and writing 0x01 clears bits 1 and 2 but leaves bit 4, giving 0x11.
  c3d.SetOptions(0x01);
  EXPECT_EQ(c3d.GetOptions(), 0x01);
  EXPECT_EQ(c3d.Node()->Data[12], 0x11);  // bit 4 of the flags is kept
}
