// The data module: the component's starting values in their stored order.
#include "qevxls/dataXLS.h"

#include "qevxls/ErrorLog.h"

#include "platform/ui/MessageBox.h"

namespace qev {

// Fills a new workbook component with a fixed set of starting values, and gives the data module
// its constructor and its message methods. The constructor first runs ApplyStoredDefaults on its
// own workbook member and only then hands itself over as the receiver of the component's notices.
// The values go in by group: window and calculation options, the font, workbook flags, and last a
// single sheet, added after the sheet list has been emptied. The error box and the log line are
// passed on to the free functions of the error log unit.
void ApplyStoredDefaults(xls::TXLSWorkbook& wb) {
  using namespace xls;
  wb.SetVersion(xvExcel97);
  wb.Workbook.SetLeft(100);
  wb.Workbook.SetTop(100);
  wb.Workbook.SetWidth(10000);
  wb.Workbook.SetHeight(7000);
  wb.Workbook.SetSelectedTab(0);
  wb.Workbook.SetOptions(woHScroll | woVScroll | woTabs);
  wb.OptionsDialog.SetSaveExtLinkVal(false);
  wb.OptionsDialog.SetCalcCount(100);
  wb.OptionsDialog.CalcMode = cmAutomatic;
  wb.OptionsDialog.Delta = 0.001;
  wb.OptionsDialog.SetShowObjects(soShowAll);
  wb.OptionsDialog.Iteration = false;
  wb.OptionsDialog.SetPrecisionAsDisplayed(true);
  wb.OptionsDialog.R1C1Mode = false;
  wb.OptionsDialog.RecalcBeforeSave = false;
  wb.OptionsDialog.Uncalced = false;
  wb.OptionsDialog.SaveRecalc = true;
  {
    TXFont font;
    font.Name = u"Arial";
    font.Attr.Charset = 0;  // ANSI_CHARSET
    font.Attr.Family = 2;
    font.Attr.Color = xcBlack;
    // Size20 counts twentieths of a point, so 200 gives 10 points.
    font.Attr.Size20 = 200;
    font.Attr.Style = 0;
    font.Attr.SubSuperScript = xssNone;
    font.Attr.Underline = xulNone;
    wb.SetFont(font);
  }
  wb.SetBookProtected(false);
  wb.SetBackup(false);
  wb.SetRefreshAll(false);
  wb.SetStrTRUE(u"TRUE");
  wb.SetStrFALSE(u"FALSE");
  wb.ShowFormulas = false;
  wb.IsMac = false;
  wb.PreserveMacros = true;
  wb.SetComponentVersion("3.00.00");
  wb.SetRecomendReadOnly(false);
  // The stored collection replaces the sheets the component made for itself.
  wb.Sheets.Clear();
  TSheet* sheet = wb.Sheets.Add(0);
  sheet->SetNameUnchecked(u"Sheet1");
  sheet->SetDefaultColWidth(8);
  sheet->SetDefaultRowHeight(255);
  TPrintSettings& print = sheet->PrintSettings;
  print.SetCopies(0);
  print.SetFooterMargin(0.5);
  print.SetHeaderMargin(0.5);
  print.MarginBottom = -1;
  print.MarginLeft = -1;
  print.MarginRight = -1;
  print.MarginTop = -1;
  // At 2.54 cm to the inch, -2.54 cm is -1 inch, the same figure the four plain margins received
  // just above.
  print.SetMarginBottomCm(-2.54);
  print.SetMarginLeftCm(-2.54);
  print.SetMarginRightCm(-2.54);
  print.SetMarginTopCm(-2.54);
  print.SetOptions(psoPortrait);
  print.SetPaperSize(psA4);
  print.SetScalingFactor(100);
  print.SetStartingPage(1);
  print.SetResolution(600);
  print.SetFitWidth(1);
  print.SetFitHeight(1);
  sheet->SetOptions(soGridlines | soRowColHeadings | soShowZeros);
  sheet->SetWorkspaceOptions(woShowAutoBreaks | woRowSumsBelow | woColSumsRight | woOutlineSymbols);
  sheet->SheetProtection = AllSheetProtections;
  sheet->SetZoom(0);
  sheet->SetZoomPreview(0);
  sheet->RecalcFormulas = true;
  sheet->Hidden = hsVisible;
}

TDataModule1::TDataModule1() {
  // Inside the class xls means the workbook member, which hides the namespace of that name.
  ApplyStoredDefaults(xls);
  // IUiServices is a private base, so only code inside the class can pass this as one.
  xls.SetUiServices(this);
}

// OK is the only button, so there is no answer to return to the component.
void TDataModule1::MessageBox(const std::string& text) { ui::MessageBox(text, "", ui::MB_OK); }

void TDataModule1::ShowError(const std::string& message) { ShowErrorBox(message); }

void TDataModule1::LogError(const std::string& logFile, const std::string& message) { LogErrorLine(logFile, message); }

}  // namespace qev
