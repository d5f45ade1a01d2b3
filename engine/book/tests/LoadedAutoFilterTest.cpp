// The auto-filter of a loaded workbook and its drop-down arrows, the combo
// boxes of the sheet's drawing: bound to the filters, and removed with them.
#include <gtest/gtest.h>

#include "engine/book/Sheet.h"
#include "engine/book/XLSWorkbook.h"
#include "engine/book/tests/BookTestSupport.h"

namespace {

using namespace xls;
using namespace booktest;
using coretest::RunShell;

std::string Tool(const std::string& script, const std::string& file) {
  return RunShell("/usr/bin/python3 " + coretest::TestFile(script) + " '" + file + "'");
}

// A LibreOffice auto-filter over three columns, one of them filtered: the
// filter holds the id of the drop-down over its column, and clearing the
// auto-filter removes all three drop-downs, so that the saved sheet has
// neither a filter for LibreOffice nor an arrow left in its drawing.
TEST(LoadedAutoFilter, DropDownsAreBoundAndGoWithTheFilter) {
  coretest::TempDir dir;
  const std::string src = dir / "original.xls", out = dir / "cleared.xls";
  RunShell("cp '" + coretest::SourceDir() + "/engine/drawing/tests/data/lo-autofilter.xls' '" + src + "'");
  TXLSWorkbook wb;
  LoadFile(wb, src);
  TSheet& sheet = *wb.Sheets[0];
  auto& boxes = sheet.ControlsObjects->ComboBoxes;
  ASSERT_EQ(boxes.Count(), 3);
  ASSERT_EQ(sheet.AutoFilters.Count(), 1);
  TAutoFilter& filter = *sheet.AutoFilters.GetItem(0);
  EXPECT_EQ(filter.Column, 0);
  ASSERT_TRUE(filter.HasCombo);
  TControlComboBox* arrow = boxes.FindItemID(static_cast<int>(filter.ComboId));
  ASSERT_NE(arrow, nullptr);
  EXPECT_EQ(arrow->GetCol1(), 0);
  EXPECT_EQ(sheet.AutoFilters.ArrowCombos.size(), 2u);

  sheet.AutoFilters.Clear();
  EXPECT_EQ(boxes.Count(), 0);
  EXPECT_EQ(sheet.Drawing->GetShapeCount(), 0);
  SaveFile(wb, out);

  EXPECT_EQ(Tool("SheetPartsListing.py", src), "original.xls: filter Filter!A1:Filter!C6\n");
  EXPECT_EQ(Tool("SheetPartsListing.py", out), "");
  const std::string records = Tool("DrawingRecords.py", out);
  EXPECT_EQ(records.find("005D"), std::string::npos) << records;
  std::string verdict = XlrdVerdict(out, Listing(wb));
  EXPECT_EQ(verdict.substr(0, 3), "OK ") << verdict.substr(0, 1000);
}

// A LibreOffice auto-filter over A1:D7 with conditions on its second
// ("count" > 5) and third ("shop" = x) columns. A column inserted inside the
// range widens it and leaves both conditions on their columns; the range's
// first column deleted narrows it, the conditions still on their columns; the
// third column deleted takes its condition with it. Drop-downs of deleted
// columns go. So LibreOffice reads the three saved files, and xlrd the last.
TEST(LoadedAutoFilter, ConditionsStayOnTheirColumnsThroughColumnEdits) {
  coretest::TempDir dir;
  TXLSWorkbook wb;
  LoadFile(wb, coretest::DataFile("lo-filter-columns.xls"));
  TSheet& sheet = *wb.Sheets[0];
  ASSERT_EQ(sheet.AutoFilters.Count(), 2);
  ASSERT_EQ(sheet.ControlsObjects->ComboBoxes.Count(), 4);
  sheet.InsertColumns(1, 1);
  SaveFile(wb, dir / "inserted.xls");
  sheet.DeleteColumns(0, 0);
  SaveFile(wb, dir / "first-gone.xls");
  sheet.DeleteColumns(2, 2);
  SaveFile(wb, dir / "shop-gone.xls");
  // The drop-downs of the deleted first and third columns went; the inserted
  // column has none of its own.
  EXPECT_EQ(sheet.ControlsObjects->ComboBoxes.Count(), 2);

  const std::string seen =
      RunShell("/usr/bin/python3 " + coretest::SourceDir() + "/engine/book/tests/SheetPartsListing.py --fields '" +
               (dir / "inserted.xls") + "' '" + (dir / "first-gone.xls") + "' '" + (dir / "shop-gone.xls") + "'");
  EXPECT_EQ(seen,
            "inserted.xls: filter Filter!A1:Filter!E7\n"
            "inserted.xls: filter-field 2 > 5\n"
            "inserted.xls: filter-field 3 = x\n"
            "first-gone.xls: filter Filter!A1:Filter!D7\n"
            "first-gone.xls: filter-field 1 > 5\n"
            "first-gone.xls: filter-field 2 = x\n"
            "shop-gone.xls: filter Filter!A1:Filter!C7\n"
            "shop-gone.xls: filter-field 1 > 5\n");
  std::string verdict = XlrdVerdict(dir / "shop-gone.xls", Listing(wb));
  EXPECT_EQ(verdict.substr(0, 3), "OK ") << verdict.substr(0, 1000);
}

}  // namespace
