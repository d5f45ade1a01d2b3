// The data module's stored starting values: each one reaches the component,
// whatever the component's own defaults.
#include <gtest/gtest.h>

#include "qevxls/dataXLS.h"

using namespace xls;

namespace {

TEST(DataModule, StoredDefaultsReachTheSheetAndItsPrintSettings) {
  TXLSWorkbook wb;
  // A component whose own defaults differ: the stored values still win.
  wb.DefaultPaperSize = psLetter;
  wb.SetVersion(xvExcel50);
  wb.Sheets.Add(0);
  qev::ApplyStoredDefaults(wb);
  EXPECT_EQ(wb.Version(), xvExcel97);
  ASSERT_EQ(wb.Sheets.Count(), 1);
  TSheet& sheet = *wb.Sheets[0];
  EXPECT_EQ(sheet.GetName(), u"Sheet1");
  const TPrintSettings& print = sheet.PrintSettings;
  EXPECT_EQ(print.PaperSize(), psA4);
  EXPECT_EQ(print.Copies(), 0);
  EXPECT_EQ(print.HeaderMargin(), 0.5);
  EXPECT_EQ(print.FooterMargin(), 0.5);
  for (double m : {print.MarginLeft, print.MarginRight, print.MarginTop, print.MarginBottom}) EXPECT_DOUBLE_EQ(m, -1);
  EXPECT_EQ(print.Options(), psoPortrait);
  EXPECT_EQ(print.ScalingFactor(), 100);
  EXPECT_EQ(print.StartingPage(), 1);
  EXPECT_EQ(print.Resolution(), 600);
  EXPECT_EQ(print.FitWidth(), 1);
  EXPECT_EQ(print.FitHeight(), 1);
  EXPECT_EQ(print.HorizPagebreaks.Count() + print.VertPagebreaks.Count(), 0);
}

}  // namespace
