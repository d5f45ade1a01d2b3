// Charts and macros of loaded workbooks: series formulas as text through the
// sheets' chart collections, following inserted rows and deleted defined
// names, new charts; macros of shapes and controls through the workbook's
// defined names; saved and checked with LibreOffice, Gnumeric, xlrd and the
// records themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "engine/book/Sheet.h"
#include "engine/book/XLSWorkbook.h"
#include "engine/book/tests/BookTestSupport.h"
#include "platform/cfb/CompoundFile.h"

namespace {

using namespace xls;
using namespace booktest;
using coretest::RunShell;

std::string DrawingFixture(const std::string& name) {
  return coretest::SourceDir() + "/engine/drawing/tests/data/" + name;
}

// A drawing fixture copied into the folder as original.xls and loaded.
std::string LoadCopy(const coretest::TempDir& dir, const std::string& fixture, TXLSWorkbook& wb) {
  const std::string src = dir / "original.xls";
  RunShell("cp '" + DrawingFixture(fixture) + "' '" + src + "'");
  LoadFile(wb, src);
  return src;
}

std::string ChartsListing(const std::string& files) {
  return RunShell("/usr/bin/python3 " + coretest::SourceDir() + "/engine/book/tests/ChartsListing.py " + files);
}

std::string Values(TDrwChart* chart, int serie = 0) { return Utf8(chart->Series.Items(serie)->GetValues()); }

// A LibreOffice workbook with a column, a line, a pie, an area and a scatter
// chart: each is an item of its sheet's chart collection; a series set to a
// defined name, rows inserted above the data, a defined name before it
// deleted and a chart added show LibreOffice and Gnumeric, after a save, the
// chart kinds and series ranges a spreadsheet shows after the same changes.
TEST(LoadedCharts, SeriesFollowRowsAndNamesAndNewChartsAreSaved) {
  coretest::TempDir dir;
  TXLSWorkbook wb;
  const std::string src = LoadCopy(dir, "lo-charts.xls", wb), out = dir / "changed.xls";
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
  EXPECT_EQ(ListingOf(listing, "changed.xls"),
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

// A chart added to a new workbook is saved with its chart substream: both
// programs read it without a word, as a column chart of A1:A10 of its sheet.
TEST(LoadedCharts, ANewWorkbooksChartIsReadByBothPrograms) {
  coretest::TempDir dir;
  TXLSWorkbook wb;
  TSheet& sheet = *wb.Sheets[0];
  for (int row = 0; row < 10; ++row) sheet.SetCellFloat(0, row, row * row);
  TDrwChart* chart = sheet.Charts->Add();
  EXPECT_EQ(Values(chart), "Sheet1!$A$1:$A$10");
  SaveFile(wb, dir / "new.xls");
  EXPECT_EQ(ListingOf(ChartsListing("'" + (dir / "new.xls") + "'"), "new.xls"),
            "lo chart:bar Sheet1.A1:Sheet1.A10\n"
            "gnumeric GogBarColPlot Sheet1!$A$1:$A$10\n");
}

// The records of the top-level chart substreams (chart sheets) of a file.
std::vector<std::vector<uint8_t>> ChartSheetRecords(const std::string& path) {
  auto cf = cfb::CompoundFile::OpenFile(path);
  const std::vector<uint8_t> bytes = cf->Root().OpenStream(u"Workbook")->Data();
  std::vector<std::vector<uint8_t>> out;
  int depth = 0;
  bool chart = false;
  for (size_t p = 0; p + 4 <= bytes.size();) {
    const uint16_t id = GetU16(&bytes[p]), len = GetU16(&bytes[p + 2]);
    if (id == 0x0809 && depth++ == 0) chart = len >= 4 && GetU16(&bytes[p + 6]) == 0x20;
    if (chart) out.emplace_back(bytes.begin() + long(p), bytes.begin() + long(p + 4 + std::min<size_t>(len, bytes.size() - p - 4)));
    if (id == 0x000A && --depth == 0) chart = false;
    p += 4 + len;
  }
  return out;
}

// A chart sheet (the records of a LibreOffice chart in a chart substream of
// its own) is read into a live chart tree: its font records refer to the
// workbook's fonts, its series follow rows inserted on the sheet they show
// and defined names deleted, and it survives saves, for LibreOffice, Gnumeric
// and xlrd alike.
TEST(LoadedChartSheets, TheirTreesFollowTheirDataThroughSaves) {
  coretest::TempDir dir;
  TXLSWorkbook wb;
  LoadCopy(dir, "chartsheet-generated.xls", wb);
  const std::string out = dir / "moved.xls", again = dir / "again.xls";
  ASSERT_EQ(wb.ChartSheets.Count(), 1);
  TSheetChart& graph = wb.ChartSheets.GetItem(0);
  EXPECT_EQ(Utf8(graph.Name), "Graph");
  EXPECT_EQ(graph.SheetIndex, 1);  // the second sheet of the file
  ASSERT_FALSE(graph.Root->Children.empty());
  EXPECT_EQ(graph.Root->Children.front()->RecId, 0x0809);
  EXPECT_EQ(graph.Root->Children.back()->RecId, 0x000A);
  int fontRecords = 0;
  std::function<void(TChartRecord&)> fonts = [&](TChartRecord& node) {
    if (node.RecId == CHREC_FONTX) {
      ++fontRecords;
      EXPECT_EQ(node.Font, wb.Fonts[node.FontIndex]);
    }
    for (auto& c : node.Children) fonts(*c);
  };
  fonts(*graph.Root);
  EXPECT_GT(fontRecords, 0);

  // The chart sheet's series, through a series object on its tree, set to a
  // defined name that a deletion moves.
  TChartRecord* chart = graph.Root->Children[size_t(graph.Root->FindRecord(0x1002))].get();
  TXLSChartSerie serie(wb.FormulaHandler());
  serie.Map(chart->Children[size_t(chart->FindRecord(0x1003))].get());
  EXPECT_EQ(Utf8(serie.GetValues()), "Data!$B$2:$B$5");
  serie.SetValues(u"Vals");
  TInternalNames& names = wb.FormulaHandler()->InternalNames();
  names.Delete(names.IndexOf(u"Unused"));
  EXPECT_EQ(Utf8(serie.GetValues()), "Vals");
  wb.Sheets[0]->InsertRows(0, 2);
  SaveFile(wb, out);
  const std::string listing = ChartsListing("'" + out + "'");
  const std::string charts = ListingOf(listing, "moved.xls");
  // The sixth chart of either program is the chart sheet's.
  for (const char* seen : {"lo chart:bar Data.B4:Data.B7\nlo chart:line Data.B4:Data.B7\nlo chart:circle Data.B4:Data.B7\n"
                           "lo chart:area Data.B4:Data.B7\nlo chart:scatter Data.B4:Data.B7\nlo chart:bar Data.C4:Data.C7\n",
                           "gnumeric GogXYPlot Data!$B$4:$B$7\ngnumeric GogBarColPlot Vals\n"})
    EXPECT_NE(charts.find(seen), std::string::npos) << listing;
  std::string verdict = XlrdVerdict(out, Listing(wb));
  EXPECT_EQ(verdict.substr(0, 3), "OK ") << verdict.substr(0, 1000);

  TXLSWorkbook back;
  LoadFile(back, out);
  SaveFile(back, again);
  const auto saved = ChartSheetRecords(out);
  EXPECT_GT(saved.size(), 50u);
  EXPECT_EQ(ChartSheetRecords(again), saved);
}

// A chart sheet with a picture in its drawing: after the load its picture
// frame is renumbered with those of the worksheets (the drawing group's empty
// first slot is not kept), so that after a save both name the same picture
// again, for the records and for LibreOffice.
TEST(LoadedChartSheets, TheirPicturesAreRenumberedWithTheRest) {
  coretest::TempDir dir;
  TXLSWorkbook wb;
  const std::string src = LoadCopy(dir, "chartsheet-picture.xls", wb), out = dir / "saved.xls";
  ASSERT_EQ(wb.ChartSheets.Count(), 1);
  TEscherDrawing* drawing = wb.ChartSheets.GetItem(0).Drawing();
  ASSERT_NE(drawing, nullptr);
  ASSERT_EQ(drawing->GetShapeCount(), 1);
  EXPECT_EQ(drawing->GetShape(0)->Properties.GetValue(260), 1);
  for (int s = 0; s < wb.Sheets.Count(); ++s) wb.Sheets[s]->RecalcFormulas = false;
  SaveFile(wb, out);

  const std::string refs = "/usr/bin/python3 " + coretest::SourceDir() + "/engine/book/tests/PictureRefs.py ";
  const std::string png = "f0d27af5786bb95e48f86f0592066032";
  EXPECT_EQ(RunShell(refs + "'" + src + "'"),
            "sheet 0: \nsheet 1: 2 " + png + "\nsheet 2: \nsheet 3: \nchart sheet 4: 2 " + png + "\n");
  EXPECT_EQ(RunShell(refs + "'" + out + "'"),
            "sheet 0: \nsheet 1: 1 " + png + "\nsheet 2: \nsheet 3: \nchart sheet 4: 1 " + png + "\n");
  RunShell("cd '" + dir.path + "' && soffice --headless --norestore -env:UserInstallation=file://" + dir.path +
           "/profile --convert-to fods original.xls saved.xls >/dev/null 2>&1");
  // The picture frames LibreOffice shows with an image: the MD5 digest of the image.
  const std::string pictures =
      "/usr/bin/python3 -c \"import base64, hashlib, re, sys\n"
      "s = open(sys.argv[1]).read()\n"
      "for m in re.finditer(r'<draw:frame[^>]*draw:name=.Picture [^>]*>\\\\s*<draw:image[^>]*>\\\\s*"
      "<office:binary-data>([^<]*)', s):\n"
      "  print(hashlib.md5(base64.b64decode(m.group(1))).hexdigest())\" ";
  EXPECT_EQ(RunShell(pictures + "'" + (dir / "original.fods") + "'"), png + "\n" + png + "\n");
  EXPECT_EQ(RunShell(pictures + "'" + (dir / "saved.fods") + "'"), png + "\n" + png + "\n");
  // A workbook with a chart sheet's drawing is emptied and loads again.
  EXPECT_NO_THROW(wb.Clear());
  EXPECT_EQ(wb.ChartSheets.Count(), 0);
  LoadFile(wb, out);
  ASSERT_EQ(wb.ChartSheets.Count(), 1);
  EXPECT_EQ(wb.ChartSheets.GetItem(0).Drawing()->GetShapeCount(), 1);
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
  EXPECT_EQ(RunShell("/usr/bin/python3 " + coretest::SourceDir() + "/engine/book/tests/MacroNames.py '" + out + "'"),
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
