// Charts and macros of loaded workbooks: series formulas as text through the
// sheets' chart collections, following inserted rows and deleted defined
// names, new charts; macros of shapes and controls through the workbook's
// defined names; saved and checked with LibreOffice, Gnumeric, xlrd and the
// records themselves.
#include <gtest/gtest.h>

#include <sstream>

#include "engine/Sheet.h"
#include "engine/XLSWorkbook.h"
#include "engine/tests/BookTestSupport.h"

namespace {

using namespace xls;
using namespace booktest;
using coretest::RunShell;

std::string DrawingFixture(const std::string& name) {
  return coretest::SourceDir() + "/engine/drawing/tests/data/" + name;
}

// The lines ChartsListing.py prints for one file, without the file's name.
std::string ChartsOf(const std::string& listing, const std::string& file) {
  std::istringstream in(listing);
  std::string line, out, prefix = file + ": ";
  while (std::getline(in, line))
    if (line.compare(0, prefix.size(), prefix) == 0) out += line.substr(prefix.size()) + "\n";
  return out;
}

std::string ChartsListing(const std::string& files) {
  return RunShell("/usr/bin/python3 " + coretest::SourceDir() + "/engine/tests/ChartsListing.py " + files);
}

std::string Values(TDrwChart* chart, int serie = 0) { return Utf8(chart->Series.Items(serie)->GetValues()); }

// A LibreOffice workbook with a column, a line, a pie, an area and a scatter
// chart: each is an item of its sheet's chart collection; a series set to a
// defined name, rows inserted above the data, a defined name before it
// deleted and a chart added show LibreOffice and Gnumeric, after a save, the
// chart kinds and series ranges a spreadsheet shows after the same changes.
TEST(LoadedCharts, SeriesFollowRowsAndNamesAndNewChartsAreSaved) {
  coretest::TempDir dir;
  const std::string src = dir / "original.xls", out = dir / "changed.xls";
  RunShell("cp '" + DrawingFixture("lo-charts.xls") + "' '" + src + "'");
  TXLSWorkbook wb;
  LoadFile(wb, src);
  TSheet& data = *wb.Sheets[0];
  ASSERT_EQ(data.Charts->Count(), 5);
  std::vector<TXLSChartType> kinds;
  for (int i = 0; i < data.Charts->Count(); ++i) kinds.push_back(data.Charts->Items(i)->PlotArea.GetChartType());
  EXPECT_EQ(kinds, (std::vector<TXLSChartType>{xctColumn, xctLine, xctPie, xctArea, xctScatter}));
  EXPECT_EQ(Values(data.Charts->Items(0)), "Data!$B$2:$B$5");

  TDrwChart* line = data.Charts->Items(1);
  line->Series.Items(0)->SetValues(u"Vals");
  EXPECT_EQ(Values(line), "Vals");
  data.InsertRows(0, 2);
  EXPECT_EQ(Values(data.Charts->Items(0)), "Data!$B$4:$B$7");
  TInternalNames& names = wb.FormulaHandler()->InternalNames();
  names.Delete(names.IndexOf(u"Unused"));
  EXPECT_EQ(Values(line), "Vals");
  TDrwChart* added = data.Charts->Add();
  EXPECT_EQ(added->PlotArea.GetChartType(), xctColumn);
  EXPECT_EQ(Values(added), "Data!$A$1:$A$10");
  for (int s = 0; s < wb.Sheets.Count(); ++s) wb.Sheets[s]->RecalcFormulas = false;
  SaveFile(wb, out);

  const std::string listing = ChartsListing("'" + src + "' '" + out + "'");
  EXPECT_EQ(ChartsOf(listing, "changed.xls"),
            "lo chart:bar Data.B4:Data.B7\n"
            "lo chart:line Data.C4:Data.C7\n"
            "lo chart:circle Data.B4:Data.B7\n"
            "lo chart:area Data.B4:Data.B7\n"
            "lo chart:scatter Data.B4:Data.B7\n"
            "lo chart:bar Data.A1:Data.A10\n"
            // The complaint about the button's text box is one about the original too.
            "gnumeric-says WARNING File is most likely corrupted.\n"
            "gnumeric-says (Condition \"txo_len >= 16\" failed in ms_container_read_markup.)\n"
            "gnumeric GogBarColPlot Data!$B$4:$B$7\n"
            "gnumeric GogLinePlot Vals\n"
            "gnumeric GogPiePlot Data!$B$4:$B$7\n"
            "gnumeric GogAreaPlot Data!$B$4:$B$7\n"
            "gnumeric GogXYPlot Data!$B$4:$B$7\n"
            "gnumeric GogBarColPlot Data!$A$1:$A$10\n")
      << listing;
  std::string verdict = XlrdVerdict(out, Listing(wb));
  EXPECT_EQ(verdict.substr(0, 3), "OK ") << verdict.substr(0, 1000);
}

// The button LibreOffice wrote calls its macro name; new buttons and text
// boxes get theirs; deleting a defined name leaves every macro calling the
// name it called, and a macro whose name was deleted is taken away.
TEST(LoadedMacros, ShapesAndControlsCallTheWorkbooksNames) {
  coretest::TempDir dir;
  const std::string out = dir / "macros.xls";
  TXLSWorkbook wb;
  LoadFile(wb, DrawingFixture("lo-charts.xls"));
  TSheet& form = *wb.Sheets[1];
  TInternalNames& names = wb.FormulaHandler()->InternalNames();
  ASSERT_EQ(form.ControlsObjects->Buttons.Count(), 1);
  TControlButton* loaded = form.ControlsObjects->Buttons.Items(0);
  EXPECT_EQ(Utf8(loaded->GetMacroName()), "Module1.RunMe");

  TControlButton* added = form.ControlsObjects->Buttons.Add();
  added->SetMacroName(u"Module1.Other");
  TControlButton* again = form.ControlsObjects->Buttons.Add();
  const int count = names.Count();
  again->SetMacroName(u"module1.runme");  // the macro's name is called again, not made twice
  EXPECT_EQ(names.Count(), count);
  EXPECT_EQ(testsupport::ErrorOf([&] { again->SetMacroName(u"Vals"); }), "Name Vals exists already");
  EXPECT_EQ(Utf8(again->GetMacroName()), "Module1.RunMe");
  TDrwText* text = form.DrawingObjects->Texts.Add();
  text->SetText(u"Click");
  text->SetMacro(u"Module1.Third");
  TDrwBasic* gone = form.DrawingObjects->Basics.Add();
  gone->SetMacro(u"Module1.Gone");

  names.Delete(names.IndexOf(u"Unused"));
  names.Delete(names.IndexOf(u"Module1.Gone"));
  EXPECT_EQ(Utf8(loaded->GetMacroName()), "Module1.RunMe");
  EXPECT_EQ(Utf8(added->GetMacroName()), "Module1.Other");
  SaveFile(wb, out);

  // Object types 7 button, 6 text box; the basic shape has no macro left.
  EXPECT_EQ(RunShell("/usr/bin/python3 " + coretest::SourceDir() + "/engine/tests/MacroNames.py '" + out + "'"),
            "1 7 Module1.RunMe 65534\n"
            "1 7 Module1.Other 65534\n"
            "1 7 Module1.RunMe 65534\n"
            "1 6 Module1.Third 65534\n");
  // LibreOffice gives each of the three buttons its macro event.
  RunShell("cd '" + dir.path + "' && soffice --headless --norestore -env:UserInstallation=file://" + dir.path +
           "/profile --convert-to fods macros.xls >/dev/null 2>&1");
  EXPECT_EQ(RunShell("grep -c 'script:event-name=\"form:performaction\"' '" + (dir / "macros.fods") + "'"), "3\n");
  TXLSWorkbook back;
  LoadFile(back, out);
  std::vector<std::string> called;
  for (TControlButton* b : back.Sheets[1]->ControlsObjects->Buttons) called.push_back(Utf8(b->GetMacroName()));
  EXPECT_EQ(called, (std::vector<std::string>{"Module1.RunMe", "Module1.Other", "Module1.RunMe"}));
}

}  // namespace
